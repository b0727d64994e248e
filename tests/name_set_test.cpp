/*
 * Checks that a string set answers membership exactly after growing to tens of thousands of names,
 * and counts duplicates and the empty string correctly.
 */
#include "outbound/name_set.h"

#include <gtest/gtest.h>

#include <string>

TEST(NameSet, HoldsWhatWasInsertedAcrossGrowth) {
  NameSet set;
  EXPECT_FALSE(set.contains("H.2.1.1.0.fidonet"));
  for (int i = 0; i < 50000; ++i) set.insert("H.2.1." + std::to_string(i) + ".0.fidonet");
  // The loop already inserted this name at i = 7, so the size stays 50000.
  set.insert("H.2.1.7.0.fidonet");
  EXPECT_EQ(set.size(), 50000u);
  for (int i = 0; i < 50000; i += 997) {
    EXPECT_TRUE(set.contains("H.2.1." + std::to_string(i) + ".0.fidonet"));
    EXPECT_FALSE(set.contains("H.2.1." + std::to_string(i) + ".0.fidonet2"));
    EXPECT_FALSE(set.contains("H.2.1." + std::to_string(i) + ".0.fidone"));
  }
  EXPECT_FALSE(set.contains(""));
}

TEST(NameSet, TheEmptyTextIsATextToo) {
  NameSet set;
  set.insert("");
  EXPECT_TRUE(set.contains(""));
  EXPECT_FALSE(set.contains("x"));
  EXPECT_EQ(set.size(), 1u);
}
