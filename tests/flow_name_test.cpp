/*
 * Checks that names from an outbound tree are sorted by their form alone and that their hex digits
 * give the right numbers. Each test feeds literal names to the functions of outbound/flow_name.h,
 * with no host or file behind them, and sets near misses beside the names that match. Letter case
 * makes no difference in these tables.
 */
#include "outbound/flow_name.h"

#include <gtest/gtest.h>

#include <string>

// Eight hex digits come first and the extension last; HLO allows more characters between them, as
// in 00A1000F1.HLO. A leading sign or space is refused, although strtol would take both.
TEST(FlowName, Classifies) {
  struct Case {
    const char* name;
    FlowKind want;
  } cases[] = {
      {"00A1000F.HLO", HoldFile},    {"00a1000f.Pnt", PointDir},
      {"00A1000F.OUT", NotFlow},     {"00A1000G.HLO", NotFlow},
      {"00A1.HLO", NotFlow},         {"00A1000F1.HLO", HoldFile},
      {"00a1000fXYZ.hLo", HoldFile}, {"00A1000F.HLO.BAK", NotFlow},
      {"00A1000F", NotFlow},         {"00A1000F.HL", NotFlow},
      {"ab", NotFlow},               {"", NotFlow},
      {"+0A1000F.HLO", NotFlow},     {" 0A1000F.HLO", NotFlow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify_flow_name(c.name), c.want);
  }
  std::string long_name(100000, 'a');
  EXPECT_EQ(classify_flow_name(long_name + ".hlo"), HoldFile);
}

TEST(FlowName, BusyFlagsAndMailLeftBehind) {
  struct Case {
    const char* name;
    bool busy, left_behind;
  } cases[] = {
      {"00A1000F.BSY", true, false},  {"00a1000f.csy", true, false},
      {"00A1000F.bSy", true, false},  {"00A1000F1.BSY", false, false},
      {"00A1000G.BSY", false, false}, {"00A1000F.HUT", false, true},
      {"00a1000f.req", false, true},  {"00A1000Fx.Req", false, true},
      {"00A1.HUT", false, false},     {"00A1000F.HLO", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_busy_flag(c.name), c.busy);
    EXPECT_EQ(is_left_behind(c.name), c.left_behind);
  }
  // The key covers the first eight digits without regard to case, so a flag also holds for a flow
  // file whose name goes on after them.
  EXPECT_EQ(scan_node_key("00A1000F.BSY"), scan_node_key("00a1000fzz.hlo"));
  EXPECT_NE(scan_node_key("00A1000F.BSY"), scan_node_key("00A1000E.HLO"));
}

TEST(FlowName, ReadsNetNodeAndPoint) {
  std::int32_t net = 0, node = 0;
  scan_net_node("00A1000F.HLO", net, node);
  EXPECT_EQ(net, 161);
  EXPECT_EQ(node, 15);
  scan_net_node("ffffFFFF.pnt", net, node);
  EXPECT_EQ(net, 65535);
  EXPECT_EQ(node, 65535);
  EXPECT_EQ(scan_point("0000000A.HLO"), 10);
  EXPECT_EQ(scan_point("7FFFFFFF.HLO"), 2147483647);
  // From 80000000 up the 32-bit pattern is read as signed: FFFFFFFE gives -2.
  EXPECT_EQ(scan_point("80000000.HLO"), INT32_MIN);
  EXPECT_EQ(scan_point("FFFFFFFE.HLO"), -2);
}

TEST(FlowName, ZoneFromTheOutboundName) {
  // A bare name takes the default zone, 7 here. A fourth digit is accepted when the first is not
  // 0: 1000 gives 4096, but 0fff and 0002 are refused.
  struct Case {
    const char* name;
    bool walked;
    std::int32_t zone;
  } cases[] = {
      {"OUTBOUND", true, 7},         {"OUTBOUND.002", true, 2},
      {"OUTBOUND.0A2", true, 162},   {"outbound.fff", true, 4095},
      {"OUTBOUND.1", false, 0},      {"OUTBOUND.OLD", false, 0},
      {"OUTBOUND.BAK", false, 0},    {"OUTBOUND.0AZ", false, 0},
      {"OUTBOUND.0002", false, 0},   {"OUTBOUND.", false, 0},
      {"A.B.003", true, 3},          {"OUTBOUND.+02", false, 0},
      {"outbound.1000", true, 4096}, {"outbound.ffff", true, 65535},
      {"outbound.0fff", false, 0},   {"outbound.10000", false, 0},
      {"othernet.1001", true, 4097}, {"outbound.100g", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int32_t zone = -99;
    ASSERT_EQ(outbound_zone(c.name, 7, zone), c.walked);
    if (c.walked) {
      EXPECT_EQ(zone, c.zone);
    }
  }
}
