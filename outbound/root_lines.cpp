/*
 * Folds the root once into the prefix that lines are compared with, and keeps its first bytes for
 * the sixteen-byte test.
 */
#include "outbound/root_lines.h"

RootLineTest::RootLineTest(std::string_view root) {
  if (root.empty()) return;
  while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.remove_suffix(1);
  prefix_.reserve(root.size() + 1);
  for (char c : root) prefix_ += fold(c);
  prefix_ += '/';
  std::size_t head = prefix_.size() < sizeof head_ ? prefix_.size() : sizeof head_;
  prefix_.copy(head_, head);
  // Root "C:\BT\" gives "c:/bt/": six bytes, mask 0x3f.
  head_mask_ = (1u << head) - 1;
}
