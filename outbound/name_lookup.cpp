#include "outbound/name_lookup.h"

namespace {

// Compares two names as the listing's sort does first: lower-cased ASCII.
int compare_folded(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(ascii_lower(a[i]));
    unsigned char y = static_cast<unsigned char>(ascii_lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

NameLookup::Found NameLookup::find(const std::string& dir, std::string_view name) {
  const Dir* d = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    std::unique_ptr<Dir>& slot = dirs_[dir];
    if (!slot) {
      // Listed under the lock: a second worker wanting the same directory
      // waits for this listing rather than making its own.
      slot = std::make_unique<Dir>();
      slot->status = host_.list_named_dir(dir, slot->entries);
    }
    d = slot.get();
  }
  Found f;
  if (d->status != HostStatus::ok) {
    f.kind = Found::unlisted;
    f.listing = d->status;
    return f;
  }
  // Names that differ only in case stand together in the sorted listing;
  // the first of them is the first case-blind match.
  const DirListing& entries = d->entries;
  std::size_t lo = 0, hi = entries.size();
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (compare_folded(entries[mid].name, name) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  std::size_t pick = entries.size();
  for (std::size_t i = lo; i < entries.size() && compare_folded(entries[i].name, name) == 0;
       ++i) {
    if (pick == entries.size()) pick = i;
    if (entries[i].name == name) {
      pick = i;
      break;
    }
  }
  if (pick == entries.size()) return f;
  DirEntry e = entries[pick];
  f.kind = Found::found;
  f.name.assign(e.name);
  f.is_dir = e.is_dir;
  f.is_link = e.type == EntryType::symlink;
  return f;
}
