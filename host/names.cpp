/*
 * Compares, joins and cleans up names, and stores directory listings compactly. A DirListing
 * appends each name to one shared string and keeps an offset and length per entry, so sorting
 * moves the small items and leaves the text in place. Case folding covers ASCII letters only and
 * ignores the locale.
 */
#include "host/names.h"

#include <algorithm>

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool listing_before(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
    unsigned char x = static_cast<unsigned char>(ascii_lower(a[i]));
    unsigned char y = static_cast<unsigned char>(ascii_lower(b[i]));
    if (x != y) return x < y;
  }
  // Names equal but for case fall back to byte order, README before Readme, so distinct names
  // never tie.
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::string join_host_path(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/') path += '/';
  path.append(name);
  return path;
}

void DirListing::clear() {
  names_.clear();
  items_.clear();
}

void DirListing::add(std::string_view name, bool is_dir, EntryType type) {
  // Names of a directory entry are at most a few hundred bytes.
  std::size_t length = std::min<std::size_t>(name.size(), UINT16_MAX);
  // The offset is taken before the append, while names_.size() is still where this name will
  // start.
  items_.push_back(Item{static_cast<std::uint32_t>(names_.size()),
                        static_cast<std::uint16_t>(length), is_dir, type});
  names_.append(name.data(), length);
}

// The view points into names_, so a later add or clear may invalidate it.
std::string_view DirListing::name_of(const Item& item) const {
  return std::string_view(names_.data() + item.offset, item.length);
}

void DirListing::sort() {
  std::sort(items_.begin(), items_.end(), [this](const Item& a, const Item& b) {
    return listing_before(name_of(a), name_of(b));
  });
}

DirEntry DirListing::operator[](std::size_t i) const {
  const Item& item = items_[i];
  return DirEntry{name_of(item), item.is_dir, item.type};
}

bool is_temporary_name(std::string_view name) {
  const std::string_view head = ".hxf.", tail = ".tmp";
  // The length test keeps head and tail from sharing a dot: ".hxf.tmp" matches both but has 8
  // characters, and more than 9 are needed.
  if (name.size() <= head.size() + tail.size() || name.substr(0, head.size()) != head ||
      name.substr(name.size() - tail.size()) != tail)
    return false;
  std::string_view middle = name.substr(head.size(), name.size() - head.size() - tail.size());
  // Splits at the first dot: "12.7" passes, while "1.2.3" fails on "2.3" and "12." on its empty
  // second part.
  std::size_t dot = middle.find('.');
  return dot != std::string_view::npos && all_digits(middle.substr(0, dot)) &&
         all_digits(middle.substr(dot + 1));
}

std::string printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    unsigned char u = static_cast<unsigned char>(c);
    // NUL and bytes from 0x80 up stay as they are, so UTF-8 text survives.
    if ((u >= 0x01 && u <= 0x1F) || u == 0x7F) c = '?';
  }
  return shown;
}
