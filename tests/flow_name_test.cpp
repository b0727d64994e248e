#include "outbound/flow_name.h"

#include <gtest/gtest.h>

#include <string>

TEST(FlowName, Classifies) {
  struct Case {
    const char* path;
    FlowKind want;
    std::size_t name_pos;
  } cases[] = {
      {"C:\\BT\\OUTBOUND\\00A1000F.HLO", HoldFile, 15},
      {"00a1000f.Pnt", PointDir, 0},
      {"00A1000F.OUT", NotFlow, 0},
      {"00A1000G.HLO", NotFlow, 0},
      {"00A1.HLO", NotFlow, 0},
      {"00A1000F1.HLO", HoldFile, 0},
      {"00a1000fXYZ.hLo", HoldFile, 0},
      {"00A1000F.HLO.BAK", NotFlow, 0},
      {"00A1000F", NotFlow, 0},
      {"00A1000F.HL", NotFlow, 0},
      {"C:\\BT\\", NotFlow, 6},
      {"ab", NotFlow, 0},
      {"", NotFlow, 0},
      {"x\\00A1000F.HLO\\y", NotFlow, 15},
      {"OUTBOUND.002\\ffffffff.pnt", PointDir, 13},
      {"+0A1000F.HLO", NotFlow, 0},
      {" 0A1000F.HLO", NotFlow, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::size_t pos = 999;
    EXPECT_EQ(classify_flow_name(c.path, &pos), c.want);
    EXPECT_EQ(pos, c.name_pos);
  }
  std::string long_name(100000, 'a');
  EXPECT_EQ(classify_flow_name(long_name + ".hlo", nullptr), HoldFile);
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
  EXPECT_EQ(scan_point("80000000.HLO"), INT32_MIN);
  EXPECT_EQ(scan_point("FFFFFFFE.HLO"), -2);
}

TEST(FlowName, ZoneFromTheOutboundName) {
  struct Case {
    const char* name;
    bool walked;
    std::int32_t zone;
  } cases[] = {
      {"OUTBOUND", true, 7},     {"OUTBOUND.002", true, 2},
      {"OUTBOUND.0A2", true, 162}, {"outbound.fff", true, 4095},
      {"OUTBOUND.1", false, 0},  {"OUTBOUND.OLD", false, 0},
      {"OUTBOUND.BAK", false, 0}, {"OUTBOUND.0AZ", false, 0},
      {"OUTBOUND.0002", false, 0}, {"OUTBOUND.", false, 0},
      {"A.B.003", true, 3},      {"OUTBOUND.+02", false, 0},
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
