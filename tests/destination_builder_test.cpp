#include "outbound/destination_builder.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "fake_host.h"

namespace {

// A call the builder's state does not allow is a fault of the program:
// refused before anything changes, never a dereference of what is not
// there, and the builder goes on from the state it was in.
TEST(DestinationBuilder, RefusesEveryCallItsStateDoesNotAllow) {
  FakeHost host;
  host.add_dir("/D/out");
  TransferPlan plan("C:\\BT", "/C/BT");
  DestinationBuilder builder(host, plan, "/D/out");
  PreparedCopy copy;
  copy.in_memory = true;
  copy.text = "a\r\n";
  bool adds = false;

  EXPECT_THROW(builder.finish("H.2.1.1.0.fidonet"), std::logic_error);
  EXPECT_THROW(builder.merge_standing(copy, "H.2.1.1.0.fidonet", adds), std::logic_error);
  EXPECT_EQ(builder.state(), BuildState::idle);

  // Opened for a merge: only its merge, or its drop, may follow.
  Opening opened = builder.open(DestinationAction::merges, copy);
  ASSERT_EQ(opened.failed, Opening::Failed::none);
  ASSERT_EQ(builder.state(), BuildState::opened);
  EXPECT_THROW(builder.open(DestinationAction::merges, copy), std::logic_error);
  EXPECT_THROW(builder.name_or_join(0, DestinationAction::merges, copy, "H.2.1.1.0.fidonet",
                                    false, true),
               std::logic_error);
  EXPECT_THROW(builder.finish("H.2.1.1.0.fidonet"), std::logic_error);
  EXPECT_EQ(builder.state(), BuildState::opened);
  builder.drop();
  EXPECT_EQ(builder.state(), BuildState::idle);
  EXPECT_EQ(host.outputs_open, 0);
  EXPECT_TRUE(host.published.empty());
}

}  // namespace
