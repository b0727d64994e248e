// A set of texts that only grows, kept compact: the destination names that
// stood in the output directory, or the lines a destination holds.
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
    std::uint32_t offset;  // into text_; free_slot when unused
    std::uint32_t length;
  };
  static constexpr std::uint32_t free_slot = UINT32_MAX;
  std::size_t find(std::string_view name) const;  // its slot, or a free one
  void grow();

  std::string text_;         // every name, one after the other
  std::vector<Slot> slots_;  // open addressing, at most half full
  std::size_t count_ = 0;
};

#endif
