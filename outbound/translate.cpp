#include "outbound/translate.h"

#include <algorithm>
#include <cerrno>

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// A character as from is compared with it: ASCII case and the two
// separators alike.
char folded(char c) { return c == '\\' ? '/' : ascii_lower(c); }

// path with each run of "/" read as one and each "." component dropped:
// "/home/sysop/./bt" is the directory a relative "./bt" names.
std::string collapsed(std::string_view path) {
  std::string plain;
  plain.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    bool at_component = plain.empty() || plain.back() == '/';
    if (c == '/' && !plain.empty() && plain.back() == '/') continue;
    if (c == '.' && at_component && !plain.empty() &&
        (i + 1 == path.size() || path[i + 1] == '/'))
      continue;
    plain += c;
  }
  return plain;
}

// What the host's answer says of whether a path names a file: 1 yes, 0 no
// (nothing there, or a file where a directory should be), -1 not known.
int names_file(HostStatus st) {
  if (st == HostStatus::ok) return 1;
  if (st == HostStatus::not_found || st.error == ENOENT || st.error == ENOTDIR) return 0;
  return -1;
}

}  // namespace

void TranslateTable::add(std::string from, std::string to) {
  lines_.push_back(TranslateLine{std::move(from), std::move(to)});
  longest_first_.push_back(lines_.size() - 1);
  std::stable_sort(longest_first_.begin(), longest_first_.end(),
                   [this](std::size_t a, std::size_t b) {
                     return lines_[a].from.size() > lines_[b].from.size();
                   });
}

const TranslateLine* TranslateTable::match(std::string_view text, std::size_t& rest) const {
  for (std::size_t k : longest_first_) {
    const std::string& from = lines_[k].from;
    std::size_t n = from.size();
    if (n == 0 || text.size() < n) continue;
    std::size_t i = 0;
    while (i < n && folded(text[i]) == folded(from[i])) ++i;
    if (i < n) continue;
    // C:\BT is not the start of C:\BTX\A.ZIP.
    if (text.size() > n && !is_separator(text[n]) && !is_separator(from.back())) continue;
    rest = n;
    while (rest < text.size() && is_separator(text[rest])) ++rest;
    return &lines_[k];
  }
  return nullptr;
}

PathTranslation::PathTranslation(Host& host, const TranslateTable& table,
                                 const std::string& root_host)
    : host_(host), table_(table), names_(host) {
  // A relative root names no place a path of this host can be compared with.
  if (root_host.empty() || root_host[0] != '/') return;
  root_ = collapsed(root_host);
  while (!root_.empty() && root_.back() == '/') root_.pop_back();
  root_ += '/';
}

bool PathTranslation::under_root(std::string_view path) const {
  if (root_.empty()) return false;
  // path is compared as collapsed() would give it, without making it.
  std::size_t k = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/' && i > 0 && path[i - 1] == '/') continue;
    if (k == root_.size()) return true;  // something after the root's "/"
    if (path[i] != root_[k++]) return false;
  }
  return false;
}

void LineTranslator::translate(std::string_view text, std::string& out) {
  std::size_t rest_at = 0;
  const TranslateLine* line = shared_.table().match(text, rest_at);
  if (!line) {
    out.append(text);
    // The old system's drive: no file of this host is named so.
    if (!paths_.unmapped_drive && text.size() >= 2 &&
        ascii_lower(text[0]) != ascii_upper(text[0]) && text[1] == ':') {
      paths_.unmapped_drive = true;
      paths_.unmapped_text.assign(text);
    }
    return;
  }
  std::string_view rest = text.substr(rest_at);
  const std::string& to = line->to;
  std::size_t start = out.size();
  out += to;
  bool on_host = to[0] == '/';
  if (!rest.empty() && !is_separator(to.back())) out += on_host ? '/' : '\\';
  if (!on_host) {
    out.append(rest);
    return;
  }
  int names = rest.empty() ? -1 : find_rest(to, rest, out);
  std::string_view path(out.data() + start, out.size() - start);
  if (names < 0) {
    EntryType type;
    names = names_file(shared_.host().named_type(std::string(path), type));
  }
  if (names == 0 && !paths_.missing_file) {
    paths_.missing_file = true;
    paths_.missing_text.assign(path);
  }
  if (!paths_.under_root && shared_.under_root(path)) paths_.under_root = true;
}

int LineTranslator::find_rest(const std::string& to, std::string_view rest, std::string& out) {
  std::string& dir = dir_;
  dir = to;
  bool found_all = true, found_any = false;
  bool last_dir = false, last_link = false, ends_empty = false;
  int names = -1;
  for (std::size_t i = 0;;) {
    std::size_t sep = rest.find_first_of("\\/", i);
    std::size_t stop = sep == std::string_view::npos ? rest.size() : sep;
    std::string_view part = rest.substr(i, stop - i);
    // An empty part is kept and not looked up: the host reads "a//b" as
    // "a/b", so the next part is looked up where this one would have been.
    if (!part.empty() && !found_all) {
      out.append(part);
    } else if (!part.empty()) {
      NameLookup::Found f = shared_.names().find(dir, part);
      if (f.kind == NameLookup::Found::found) {
        out += f.name;
        if (!dir.empty() && dir.back() != '/') dir += '/';
        dir += f.name;
        found_any = true;
        last_dir = f.is_dir;
        last_link = f.is_link;
      } else {
        // From here on nothing can be found: the rest stays as written.
        found_all = false;
        out.append(part);
        names = f.kind == NameLookup::Found::absent ? 0 : names_file(f.listing);
      }
    }
    if (sep == std::string_view::npos) {
      ends_empty = part.empty();
      break;
    }
    out += '/';
    i = sep + 1;
  }
  if (!found_all) return names;
  if (!found_any) return -1;
  // "file/" names nothing; "dir/" names the directory.
  if (ends_empty) return last_dir ? 1 : 0;
  // Only a link may lead nowhere: a look tells.
  return last_link ? -1 : 1;
}
