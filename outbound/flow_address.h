// The full address of a hold flow file's destination, and the two texts
// made from it: the output file's "H." name and the address as the log
// shows it.
#ifndef HOLDXFER_OUTBOUND_FLOW_ADDRESS_H
#define HOLDXFER_OUTBOUND_FLOW_ADDRESS_H

#include <cstdint>
#include <string>
#include <string_view>

struct FlowAddress {
  std::int32_t zone = 0;
  std::int32_t net = 0;
  std::int32_t node = 0;
  std::int32_t point = 0;
  std::string_view domain;  // owned by the domain table

  // "H.zone.net.node.point.domain", the four numbers in decimal.
  std::string hold_name() const;
  // "domain#zone:net/node.point".
  std::string text() const;
  // "domain#zone:net/node", the node without its point.
  std::string node_text() const;
};

// The control file's separator, which messages show between a directory
// and a name.
constexpr char path_separator = '\\';

// A path as messages show it: dir, one backslash, name.
std::string shown_path(std::string_view dir, std::string_view name);

#endif
