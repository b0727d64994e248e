// What a name in a Binkley outbound tree says: hold flow file, point
// directory, busy flag, mail left behind or nothing, and the zone, net,
// node and point it encodes.
#ifndef HOLDXFER_OUTBOUND_FLOW_NAME_H
#define HOLDXFER_OUTBOUND_FLOW_NAME_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum FlowKind { NotFlow = 0, HoldFile = 1, PointDir = 2 };

// Eight hexadecimal digits first, ".hlo" or ".pnt" at the end, letter case
// ignored; anything may stand between them.
FlowKind classify_flow_name(std::string_view name);

// Net and node from the first eight hexadecimal digits of a classified
// name, four each.
void scan_net_node(std::string_view name, std::int32_t& net, std::int32_t& node);
// The point from the first eight hexadecimal digits, read into a signed
// 32-bit number: 80000000 and above give negative points.
std::int32_t scan_point(std::string_view name);
// The first eight hexadecimal digits as one number: the key that ties a
// flow file to its node's busy flag.
std::uint32_t scan_node_key(std::string_view name);

// A node in session: its eight digits with ".bsy", or ".csy" while a call
// is being made, in any letter case.
bool is_busy_flag(std::string_view name);
// A move claims a hold flow file by renaming it to its own name followed by
// ".hxfmove": then neither mailer nor tosser sees it. Whether name is a
// claim of a hold flow file; flow is that file's name.
bool is_claim(std::string_view name, std::string_view& flow);
std::string claim_name(std::string_view flow);
// The busy flag a move makes for a flow file's node: its first eight
// characters in lower case and ".bsy"; and whether name has that form.
std::string own_flag_name(std::string_view flow);
bool is_own_flag_name(std::string_view name);
// The node's flags as a mailer may spell them otherwise: its eight
// characters in upper case with ".BSY", and the ".csy" and ".CSY" of a
// call being made.
std::array<std::string, 3> other_flag_names(std::string_view flow);
// Every spelling of the node's flags that claiming looks for: this
// program's own first, then the others.
std::array<std::string, 4> node_flag_names(std::string_view flow);

// Hold netmail packets (".hut") and file requests (".req") named like hold
// flow files: mail of the node that is not handed over.
bool is_left_behind(std::string_view name);
// Of a node's mail the old mailer keeps, what a name is: a hold netmail
// packet, a file request, or a flow file or packet of another flavour
// (".clo", ".dlo", ".flo", ".ilo", ".cut", ".dut", ".out", ".iut"); eight
// hexadecimal digits first, letter case ignored.
enum class LeftMail : unsigned char { none, packet, request, other_flavour };
LeftMail left_mail_kind(std::string_view name);

// The zone of an outbound directory from its own name: no extension gives
// default_zone; three hexadecimal digits, or four above 4095, give that
// zone; anything else means the directory is no outbound (false).
bool outbound_zone(std::string_view dir_name, std::int32_t default_zone,
                   std::int32_t& zone);

#endif
