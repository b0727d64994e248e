#include "outbound/domain_table.h"

#include <gtest/gtest.h>

TEST(DomainTable, Placeholder) { EXPECT_TRUE(true); }
