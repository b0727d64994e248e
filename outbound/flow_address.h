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
  // "domain#zone:net/node.point", as messages show a domain (printable).
  std::string text() const;
  // "domain#zone:net/node", the node without its point.
  std::string node_text() const;
};

// What messages put between a directory and a name under base, a path of
// the control file: a path written as the host writes its own (no drive
// letter, no backslash) takes "/", so that what is shown can be pasted into
// a shell; any other takes the control file's backslash. Decided once per
// base, never from a name found under it.
char shown_separator(std::string_view base);

// A path as messages show it: dir, separator, name. A backslash is always
// put, even after a dir that ends in one, as the messages have always
// shown it; a "/" is not doubled. A control byte of either is shown as "?"
// (printable): a name found in the tree cannot forge a line.
std::string shown_path(std::string_view dir, char separator, std::string_view name);

#endif
