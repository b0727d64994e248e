// Arbitrary names through the classification and the number scans, held
// against a plain restatement of the naming rules.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "outbound/flow_name.h"

namespace {

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Folds ASCII letters only, whatever the locale; other bytes stay as they are.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Whatever stands between the eight digits and the extension is ignored: 00640002x00001.hlo is a
// HoldFile, while 0064000.hlo fails because its eighth character is the dot.
FlowKind expected_kind(const std::string& name) {
  if (name.size() < 8) return NotFlow;
  for (int i = 0; i < 8; ++i)
    if (!is_hex(name[i])) return NotFlow;
  std::string l = lower(name);
  if (ends_with(l, ".hlo")) return HoldFile;
  if (ends_with(l, ".pnt")) return PointDir;
  return NotFlow;
}

unsigned long hex(const std::string& s) { return std::strtoul(s.c_str(), nullptr, 16); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  FlowKind kind = classify_flow_name(name);
  if (kind != expected_kind(name)) std::abort();
  if (kind != NotFlow) {
    // The scans run only on names already known to start with eight hex digits. 00640002.hlo must
    // give net 100 and node 2.
    std::int32_t net = -1, node = -1;
    scan_net_node(name, net, node);
    if (net != static_cast<std::int32_t>(hex(name.substr(0, 4))) ||
        node != static_cast<std::int32_t>(hex(name.substr(4, 4))))
      std::abort();
    std::uint32_t u = static_cast<std::uint32_t>(hex(name.substr(0, 8)));
    // Points are read as signed 32-bit values: FFFFFFFF becomes 4294967295 - 4294967296 = -1.
    std::int64_t want = u >= 0x80000000u ? static_cast<std::int64_t>(u) - 0x100000000LL
                                         : static_cast<std::int64_t>(u);
    if (scan_point(name) != want) std::abort();
  }

  // Neither -77 nor the default 42 can come from hex digits by accident of sign or of a missing
  // write: a zone left unset shows up as -77.
  std::int32_t zone = -77;
  bool walked = outbound_zone(name, 42, zone);
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    if (!walked || zone != 42) std::abort();
  } else {
    std::string ext = name.substr(dot + 1);
    bool digits = (ext.size() == 3 || ext.size() == 4);
    for (char c : ext) digits = digits && is_hex(c);
    // Four digits only for the zones that three cannot write.
    bool zoned = digits && (ext.size() == 3 || hex(ext) > 0xFFF);
    // So .FFF gives zone 4095 and .1000 gives 4096, but .0FFF must be refused. On refusal the
    // value left in zone is not checked.
    if (walked != zoned) std::abort();
    if (zoned && zone != static_cast<std::int32_t>(hex(ext))) std::abort();
  }
  return 0;
}
