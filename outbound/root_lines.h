// Whether a hold flow list names files under the Binkley root. A list names
// the files to send where they stand, often in the old outbound itself: a
// run says how many handed-over lists do, so that nobody removes those
// files before the other mailer has sent them. The test follows the copy's
// text as it passes, a line's start in one piece of text and its rest,
// maybe, in the next, so that no list is read twice for it. Without
// TRANSLATE lines it also keeps the first line that names its file by a
// drive letter, which no file of this host is named by.
#ifndef HOLDXFER_OUTBOUND_ROOT_LINES_H
#define HOLDXFER_OUTBOUND_ROOT_LINES_H

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

class RootLineTest {
 public:
  // root: BINKLEYPATH as written. A line names a file under it when its
  // text, less a first character that is one of "#^~-!@", begins with the
  // root less its trailing separators and then a separator, ASCII letters
  // in any case and "\" and "/" alike.
  explicit RootLineTest(std::string_view root);

  // Without a root, and without drives watched, no line is tested.
  bool active() const { return !prefix_.empty() || watch_drives_; }
  // A new list: none of its lines seen yet.
  void reset() {
    found_ = false;
    pos_ = decided;
    drive_ = Drive::idle;
    drive_text_.clear();
  }
  // Whether a line of the list names a file under the root.
  bool found() const { return found_; }

  // Lines that name their file by a drive letter ("C:\FILES\A.ZIP") name
  // nothing this host can open: without TRANSLATE lines, which see to
  // those themselves, the test looks for them too, and keeps the first
  // such file text of the list (the line less its first character when
  // that is one of "#^~-!@", and less its line feed).
  void watch_drives(bool on) { watch_drives_ = on; }
  bool drive_found() const { return drive_ == Drive::found || drive_ == Drive::text; }
  const std::string& drive_text() const { return drive_text_; }  // when found

  // A line starts at p, before end: the copy meets every line's start.
  void line_start(const char* p, const char* end) {
    if (watch_drives_ && drive_ < Drive::text) {
      drive_ = Drive::mark;
      drive_scan(p, end);
    }
    if (found_ || prefix_.empty()) return;
    if (is_mark(*p)) ++p;
#ifdef __SSE2__
    // Mostly the first sixteen bytes of the line are at hand and decide.
    if (end - p >= 16) {
      unsigned got = folded_equal16(p);
      if ((got & head_mask_) != head_mask_) return;
      if (prefix_.size() <= 16) {
        found_ = true;
        return;
      }
      match(p + 16, end, 16);
      return;
    }
#endif
    match(p, end, 0);
  }
  // The text at p goes on with the line the last text ended in.
  void line_goes_on(const char* p, const char* end) {
    if (drive_ > Drive::idle && drive_ < Drive::found) drive_scan(p, end);
    if (pos_ == decided) return;
    std::size_t pos = pos_;
    pos_ = decided;
    match(p, end, pos);
  }

 private:
  static constexpr std::size_t decided = static_cast<std::size_t>(-1);

  // Where the look for a drive letter stands in the line: passed over (or
  // not begun), before the first character or a letter, before the ":",
  // keeping the text up to the line feed, or done for the list.
  enum class Drive : unsigned char { idle, mark, letter, colon, text, found };

  void drive_scan(const char* p, const char* end) {
    while (p < end) {
      switch (drive_) {
        case Drive::mark:
          if (is_mark(*p)) ++p;
          drive_ = Drive::letter;
          break;
        case Drive::letter:
          if (static_cast<unsigned char>((*p | 0x20) - 'a') >= 26) {
            drive_ = Drive::idle;
            return;
          }
          drive_text_.assign(1, *p++);
          drive_ = Drive::colon;
          break;
        case Drive::colon:
          if (*p != ':') {
            drive_ = Drive::idle;
            return;
          }
          drive_text_ += *p++;
          drive_ = Drive::text;
          break;
        case Drive::text: {
          const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
          drive_text_.append(p, lf ? lf : end);
          if (lf) drive_ = Drive::found;
          return;
        }
        default: return;
      }
    }
  }

  static char fold(char c) {
    if (c == '\\') return '/';
    return static_cast<unsigned char>(c - 'A') < 26 ? static_cast<char>(c | 0x20) : c;
  }
  static bool is_mark(char c) {
    return c == '#' || c == '^' || c == '~' || c == '-' || c == '!' || c == '@';
  }
#ifdef __SSE2__
  // Bit i is set where p[i], folded, equals the prefix's character i.
  unsigned folded_equal16(const char* p) const {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
    __m128i folded = _mm_or_si128(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
    const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    folded = _mm_or_si128(_mm_andnot_si128(backslash, folded),
                          _mm_and_si128(backslash, _mm_set1_epi8('/')));
    const __m128i want = _mm_loadu_si128(reinterpret_cast<const __m128i*>(head_));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, want)));
  }
#endif
  // Compares the line from p, where pos characters of the prefix matched
  // already, as far as end. Works on copies of the members: the copy's
  // writes through a char pointer would make the compiler reload them.
  void match(const char* p, const char* end, std::size_t pos) {
    const char* want = prefix_.data() + pos;
    std::size_t left = prefix_.size() - pos;
    std::size_t have = static_cast<std::size_t>(end - p);
    std::size_t n = left < have ? left : have;
    // A line feed matches no character of the prefix: the line ends.
    for (std::size_t i = 0; i < n; ++i)
      if (fold(p[i]) != want[i]) return;
    if (n == left)
      found_ = true;
    else
      pos_ = pos + n;
  }

  std::string prefix_;  // folded, ending in "/"; empty without a root
  // Its first sixteen characters, and a bit for each of them.
  char head_[16] = {};
  unsigned head_mask_ = 0;
  // Of prefix_ matched by the line the last text ended in, if undecided.
  std::size_t pos_ = decided;
  bool found_ = false;
  bool watch_drives_ = false;
  Drive drive_ = Drive::idle;
  std::string drive_text_;
};

#endif
