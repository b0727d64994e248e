// Whether a hold flow list names files under the Binkley root. A list names
// the files to send where they stand, often in the old outbound itself: a
// run says how many handed-over lists do, so that nobody removes those
// files before the other mailer has sent them. The test follows the copy's
// text as it passes, a line's start in one piece of text and its rest,
// maybe, in the next, so that no list is read twice for it.
#ifndef HOLDXFER_OUTBOUND_ROOT_LINES_H
#define HOLDXFER_OUTBOUND_ROOT_LINES_H

#include <cstddef>
#include <string>
#include <string_view>

class RootLineTest {
 public:
  // root: BINKLEYPATH as written. A line names a file under it when its
  // text, less a first character that is one of "#^~-!@", begins with the
  // root less its trailing separators and then a separator, ASCII letters
  // in any case and "\" and "/" alike.
  explicit RootLineTest(std::string_view root);

  // Without a root no line is tested.
  bool active() const { return !prefix_.empty(); }
  // A new list: none of its lines seen yet.
  void reset() {
    found_ = false;
    pos_ = decided;
  }
  // Whether a line of the list names a file under the root.
  bool found() const { return found_; }

  // A line starts at p, in text that runs to end; what follows its line
  // feed is not looked at.
  void line_start(const char* p, const char* end) {
    if (found_) return;
    first_ = true;
    pos_ = 0;
    scan(p, end);
  }
  // The text at p goes on with the line the last text ended in.
  void line_goes_on(const char* p, const char* end) {
    if (pos_ != decided) scan(p, end);
  }

 private:
  static constexpr std::size_t decided = static_cast<std::size_t>(-1);

  static char fold(char c) {
    if (c == '\\') return '/';
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  static bool is_mark(char c) {
    return c == '#' || c == '^' || c == '~' || c == '-' || c == '!' || c == '@';
  }
  // Takes the line on from p, as far as end or as soon as it is decided.
  void scan(const char* p, const char* end) {
    if (first_) {
      if (p == end) return;
      first_ = false;
      if (is_mark(*p)) ++p;
    }
    const std::size_t n = prefix_.size();
    while (pos_ < n) {
      if (p == end) return;
      // A line feed matches no character of the prefix: the line ends.
      if (fold(*p) != prefix_[pos_]) {
        pos_ = decided;
        return;
      }
      ++p;
      ++pos_;
    }
    pos_ = decided;
    found_ = true;
  }

  std::string prefix_;  // folded, ending in "/"; empty without a root
  std::size_t pos_ = decided;  // of prefix_ matched so far on this line
  bool first_ = false;         // the line's first character is still to come
  bool found_ = false;
};

#endif
