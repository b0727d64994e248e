// The destination names a run has written: a set that only grows, kept
// compact because a hub's outbound gives it one name per node and point.
#ifndef HOLDXFER_OUTBOUND_NAME_SET_H
#define HOLDXFER_OUTBOUND_NAME_SET_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class NameSet {
 public:
  bool contains(std::string_view name) const;
  void insert(std::string_view name);
  std::size_t size() const { return count_; }

 private:
  struct Slot {
    std::uint32_t offset;  // into text_
    std::uint32_t length;  // 0: empty slot (names are never empty)
  };
  std::size_t find(std::string_view name) const;  // its slot, or an empty one
  void grow();

  std::string text_;         // every name, one after the other
  std::vector<Slot> slots_;  // open addressing, at most half full
  std::size_t count_ = 0;
};

#endif
