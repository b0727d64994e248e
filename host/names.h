// Names and listings: a directory's entries as the host lists them, and
// the rules that join, sort and compare names, the program's temporary
// names among them. The functions keep no state: any thread may call
// them. A listing belongs to the one thread that fills it.
#ifndef HOLDXFER_HOST_NAMES_H
#define HOLDXFER_HOST_NAMES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/files.h"

struct DirEntry {
  std::string_view name;
  bool is_dir;     // symbolic links followed
  EntryType type;  // the entry itself
};

// A directory's entries, names kept one after the other: a hub's outbound
// holds a hundred thousand of them.
class DirListing {
 public:
  void clear();
  void add(std::string_view name, bool is_dir, EntryType type);
  // By ASCII-lower-cased name, then by the name itself.
  void sort();
  std::size_t size() const { return items_.size(); }
  DirEntry operator[](std::size_t i) const;

 private:
  struct Item {
    std::uint32_t offset;
    std::uint16_t length;
    bool is_dir;
    EntryType type;
  };
  std::string_view name_of(const Item& item) const;
  std::string names_;
  std::vector<Item> items_;
};

// Whether name has the form of the program's own temporary files,
// ".hxf.<digits>.<digits>.tmp".
bool is_temporary_name(std::string_view name);

// A host path for name inside dir, with one "/" between them.
std::string join_host_path(std::string_view dir, std::string_view name);

// Sort order of listings and of case-blind name matching.
bool listing_before(std::string_view a, std::string_view b);
bool same_ignoring_case(std::string_view a, std::string_view b);
char ascii_lower(char c);
char ascii_upper(char c);

// text as messages show it: each byte 0x01-0x1F or 0x7F written as "?",
// as ls -q shows names, so that a name cannot forge a line of the log
// or move the terminal.
std::string printable(std::string_view text);

#endif
