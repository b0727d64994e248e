/*
 * Reads what a name in an outbound tree stands for, and makes the claim and flag names that belong
 * to a flow file. The scan functions take eight hexadecimal digits for granted, so a name must
 * have been accepted by one of the checks here before it is handed to them. Nothing here touches
 * the disk or keeps state.
 */
#include "outbound/flow_name.h"

#include "host/host.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The digits must have been checked: a -1 from hex_value would be added as 4294967295. Eight
// digits fill the 32 bits exactly; a ninth would push the first one out.
std::uint32_t hex_number(std::string_view digits) {
  std::uint32_t value = 0;
  for (char c : digits) value = value * 16 + static_cast<std::uint32_t>(hex_value(c));
  return value;
}

// True for an empty text as well, so callers test the length themselves.
bool all_hex(std::string_view s) {
  for (char c : s)
    if (hex_value(c) < 0) return false;
  return true;
}

bool ends_with_ignoring_case(std::string_view name, std::string_view ext) {
  // The size test comes first because substr throws when the start, wrapped round below zero, lies
  // past the end.
  return name.size() >= ext.size() &&
         same_ignoring_case(name.substr(name.size() - ext.size()), ext);
}

bool node_named(std::string_view name) {
  return name.size() >= 8 && all_hex(name.substr(0, 8));
}

}  // namespace

FlowKind classify_flow_name(std::string_view name) {
  if (!node_named(name)) return NotFlow;
  if (ends_with_ignoring_case(name, ".hlo")) return HoldFile;
  if (ends_with_ignoring_case(name, ".pnt")) return PointDir;
  return NotFlow;
}

void scan_net_node(std::string_view name, std::int32_t& net, std::int32_t& node) {
  // "00010a0b.hlo" gives net 1 and node 2571.
  net = static_cast<std::int32_t>(hex_number(name.substr(0, 4)));
  node = static_cast<std::int32_t>(hex_number(name.substr(4, 4)));
}

std::int32_t scan_point(std::string_view name) {
  // Two's complement, as the mailers read it into a signed integer.
  std::uint32_t value = hex_number(name.substr(0, 8));
  // Subtracting first keeps the cast in range: ffffffff becomes 2147483647, and adding INT32_MIN
  // gives -1; 80000000 gives INT32_MIN itself.
  return value > 0x7FFFFFFFu
             ? static_cast<std::int32_t>(value - 0x80000000u) + INT32_MIN
             : static_cast<std::int32_t>(value);
}

std::uint32_t scan_node_key(std::string_view name) { return hex_number(name.substr(0, 8)); }

bool is_busy_flag(std::string_view name) {
  // Twelve characters are the eight digits and the extension, so unlike a flow file's name nothing
  // may stand between them.
  return name.size() == 12 && node_named(name) &&
         (ends_with_ignoring_case(name, ".bsy") || ends_with_ignoring_case(name, ".csy"));
}

namespace {
constexpr std::string_view claim_suffix = ".hxfmove";
}  // namespace

bool is_claim(std::string_view name, std::string_view& flow) {
  if (name.size() <= claim_suffix.size() ||
      name.substr(name.size() - claim_suffix.size()) != claim_suffix)
    return false;
  // flow is a view into name and lives no longer than its bytes. It is set even when the rest
  // turns out not to be a hold flow file, so it counts only when the result is true.
  flow = name.substr(0, name.size() - claim_suffix.size());
  return classify_flow_name(flow) == HoldFile;
}

std::string claim_name(std::string_view flow) {
  return std::string(flow) + std::string(claim_suffix);
}

std::string own_flag_name(std::string_view flow) {
  std::string name(flow.substr(0, 8));
  for (char& c : name) c = ascii_lower(c);
  return name + ".bsy";
}

std::array<std::string, 3> other_flag_names(std::string_view flow) {
  std::string upper(flow.substr(0, 8)), lower(flow.substr(0, 8));
  for (char& c : upper) c = ascii_upper(c);
  for (char& c : lower) c = ascii_lower(c);
  return {upper + ".BSY", lower + ".csy", upper + ".CSY"};
}

std::array<std::string, 4> node_flag_names(std::string_view flow) {
  std::array<std::string, 3> others = other_flag_names(flow);
  return {own_flag_name(flow), others[0], others[1], others[2]};
}

bool is_own_flag_name(std::string_view name) {
  // The case matters here: "00010A0B.bsy" is a busy flag but not in the form own_flag_name makes.
  if (name.size() != 12 || name.substr(8) != ".bsy") return false;
  for (char c : name.substr(0, 8))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool is_left_behind(std::string_view name) {
  LeftMail kind = left_mail_kind(name);
  // Flow files and packets of another flavour are known to left_mail_kind but do not count here.
  return kind == LeftMail::packet || kind == LeftMail::request;
}

LeftMail left_mail_kind(std::string_view name) {
  if (!node_named(name)) return LeftMail::none;
  if (ends_with_ignoring_case(name, ".hut")) return LeftMail::packet;
  if (ends_with_ignoring_case(name, ".req")) return LeftMail::request;
  // Crash, direct, normal and immediate lists, and the packets beside them.
  for (std::string_view ext : {".clo", ".dlo", ".flo", ".ilo", ".cut", ".dut", ".out", ".iut"})
    if (ends_with_ignoring_case(name, ext)) return LeftMail::other_flavour;
  return LeftMail::none;
}

bool outbound_zone(std::string_view dir_name, std::int32_t default_zone,
                   std::int32_t& zone) {
  // Only the last dot counts, and a name that ends in one has an empty extension, which the length
  // test below refuses.
  std::size_t dot = dir_name.rfind('.');
  if (dot == std::string_view::npos) {
    zone = default_zone;
    return true;
  }
  std::string_view ext = dir_name.substr(dot + 1);
  if ((ext.size() != 3 && ext.size() != 4) || !all_hex(ext)) return false;
  std::uint32_t value = hex_number(ext);
  // Zones up to 4095 are written with three digits; four only above them.
  if (ext.size() == 4 && value <= 0xFFF) return false;
  zone = static_cast<std::int32_t>(value);
  return true;
}
