// What a name in a Binkley outbound tree says: hold flow file, point
// directory or neither, and the zone, net, node and point it encodes.
#ifndef HOLDXFER_OUTBOUND_FLOW_NAME_H
#define HOLDXFER_OUTBOUND_FLOW_NAME_H

#include <cstddef>
#include <cstdint>
#include <string_view>

enum FlowKind { NotFlow = 0, HoldFile = 1, PointDir = 2 };

constexpr char path_separator = '\\';

// Classifies the last component of path (after its last backslash): eight
// hexadecimal digits first, ".hlo" or ".pnt" at the end, letter case
// ignored. When name_pos is given it receives where that component starts.
FlowKind classify_flow_name(std::string_view path, std::size_t* name_pos);

// Net and node from the first eight hexadecimal digits of a classified
// name, four each.
void scan_net_node(std::string_view name, std::int32_t& net, std::int32_t& node);
// The point from the first eight hexadecimal digits, read into a signed
// 32-bit number: 80000000 and above give negative points.
std::int32_t scan_point(std::string_view name);

// The zone of an outbound directory from its own name: no extension gives
// default_zone, exactly three hexadecimal digits after the last dot give
// that zone, anything else means the directory is no outbound (false).
bool outbound_zone(std::string_view dir_name, std::int32_t default_zone,
                   std::int32_t& zone);

#endif
