#include "outbound/flow_name.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint32_t hex_number(std::string_view digits) {
  std::uint32_t value = 0;
  for (char c : digits) value = value * 16 + static_cast<std::uint32_t>(hex_value(c));
  return value;
}

bool ends_with_ignoring_case(std::string_view name, std::string_view lower_ext) {
  if (name.size() < lower_ext.size()) return false;
  std::string_view tail = name.substr(name.size() - lower_ext.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_ext[i]) return false;
  }
  return true;
}

}  // namespace

FlowKind classify_flow_name(std::string_view path, std::size_t* name_pos) {
  std::size_t sep = path.rfind(path_separator);
  std::size_t pos = sep == std::string_view::npos ? 0 : sep + 1;
  if (name_pos) *name_pos = pos;
  std::string_view name = path.substr(pos);
  if (name.size() < 8) return NotFlow;
  for (std::size_t i = 0; i < 8; ++i)
    if (hex_value(name[i]) < 0) return NotFlow;
  if (ends_with_ignoring_case(name, ".hlo")) return HoldFile;
  if (ends_with_ignoring_case(name, ".pnt")) return PointDir;
  return NotFlow;
}

void scan_net_node(std::string_view name, std::int32_t& net, std::int32_t& node) {
  net = static_cast<std::int32_t>(hex_number(name.substr(0, 4)));
  node = static_cast<std::int32_t>(hex_number(name.substr(4, 4)));
}

std::int32_t scan_point(std::string_view name) {
  // Two's complement, as the mailers read it into a signed integer.
  std::uint32_t value = hex_number(name.substr(0, 8));
  return value > 0x7FFFFFFFu
             ? static_cast<std::int32_t>(value - 0x80000000u) + INT32_MIN
             : static_cast<std::int32_t>(value);
}

bool outbound_zone(std::string_view dir_name, std::int32_t default_zone,
                   std::int32_t& zone) {
  std::size_t dot = dir_name.rfind('.');
  if (dot == std::string_view::npos) {
    zone = default_zone;
    return true;
  }
  std::string_view ext = dir_name.substr(dot + 1);
  if (ext.size() != 3) return false;
  for (char c : ext)
    if (hex_value(c) < 0) return false;
  zone = static_cast<std::int32_t>(hex_number(ext));
  return true;
}
