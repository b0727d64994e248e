/*
 * Keeps a set of names in a hash table with linear probing, whose slots hold offsets into one
 * shared text and so survive its reallocation.
 */
#include "outbound/name_set.h"

#include <functional>

// Needs a table with slots; the search ends because insert() keeps at least half of them free.
std::size_t NameSet::find(std::string_view name) const {
  std::size_t mask = slots_.size() - 1;
  std::size_t i = std::hash<std::string_view>()(name) & mask;
  for (;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.offset == free_slot ||
        std::string_view(text_.data() + s.offset, s.length) == name)
      return i;
  }
}

bool NameSet::contains(std::string_view name) const {
  return !slots_.empty() && slots_[find(name)].offset != free_slot;
}

void NameSet::insert(std::string_view name) {
  if (contains(name)) return;
  // With 64 slots the 33rd name doubles the table.
  if (2 * (count_ + 1) > slots_.size()) grow();
  Slot& s = slots_[find(name)];
  s.offset = static_cast<std::uint32_t>(text_.size());
  s.length = static_cast<std::uint32_t>(name.size());
  text_.append(name);
  ++count_;
}

void NameSet::grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  // The size stays a power of two, as find()'s mask requires.
  slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot{free_slot, 0});
  for (const Slot& s : old)
    if (s.offset != free_slot)
      slots_[find(std::string_view(text_.data() + s.offset, s.length))] = s;
}
