/*
 * Checks how text of the form zone, optional :net, backslash and domain is scanned, and how a
 * table of such entries is filled and searched. The first test feeds parse_domain_value directly;
 * the others go through add_domain, then walk the list from primary() or ask find_domain.
 */
#include "outbound/domain_table.h"

#include <gtest/gtest.h>

// The accepted rows fix the edges: a missing net and an explicit -1 both read as AnyNet, signs are
// allowed, and both ends of the int range fit while one step beyond is refused.
TEST(DomainTable, ScansValuesAsTheControlFileWritesThem) {
  struct Case {
    const char* value;
    bool accepted;
    int zone, net;
    const char* domain;
  } cases[] = {
      {"2\\fidonet", true, 2, AnyNet, "fidonet"},
      {"2:257\\fidonet", true, 2, 257, "fidonet"},
      {"0:-1\\x", true, 0, AnyNet, "x"},
      {"-5:+7\\neg", true, -5, 7, "neg"},
      {"2147483647:-2147483648\\edge", true, 2147483647, INT32_MIN, "edge"},
      {"2:257\\", false, 0, 0, ""},
      {"2", false, 0, 0, ""},
      {"2:257/100\\x", false, 0, 0, ""},
      {"2:\\x", false, 0, 0, ""},
      {"x\\y", false, 0, 0, ""},
      {"\\y", false, 0, 0, ""},
      {"2147483648\\big", false, 0, 0, ""},
      {"1:-2147483649\\small", false, 0, 0, ""},
      {"99999999999999999999\\big", false, 0, 0, ""},
      {"2\\a/b", false, 0, 0, ""},
      {"2\\a:b", false, 0, 0, ""},
      {"2:1\\a\\b", false, 0, 0, ""},
      {"2\\..", true, 2, AnyNet, ".."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    DomainValue v{};
    ASSERT_EQ(parse_domain_value(c.value, v), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(v.zone, c.zone);
    EXPECT_EQ(v.net, c.net);
    EXPECT_EQ(v.domain, c.domain);
  }
  DomainValue v{};
  // The explicit length 5 carries the string past its embedded NUL; built from the bare literal it
  // would end at 2\a, which has an accepted form.
  EXPECT_FALSE(parse_domain_value(std::string("2\\a\0b", 5), v));
}

TEST(DomainTable, AppendsInOrderAndRefusesWhatDoesNotScan) {
  DomainTable t;
  EXPECT_EQ(t.primary(), nullptr);
  EXPECT_EQ(t.add_domain("2\\first"), 1);
  // A refused value returns 0 and leaves no node, so "second" follows "first" directly.
  EXPECT_EQ(t.add_domain("2:257\\"), 0);
  EXPECT_EQ(t.add_domain("1:105\\second"), 1);
  ASSERT_NE(t.primary(), nullptr);
  EXPECT_EQ(t.primary()->domain, "first");
  ASSERT_NE(t.primary()->next, nullptr);
  EXPECT_EQ(t.primary()->next->domain, "second");
  EXPECT_EQ(t.primary()->next->next, nullptr);
}

// For 2:257, b beats the earlier zone-wide a, and c loses to b by position. Net 440 has no exact
// entry, so the first zone-wide one, a, is taken over d.
TEST(DomainTable, ExactNetWinsWhereverItStandsAndEarlierWinsAmongEquals) {
  DomainTable t;
  t.add_domain("2\\a");
  t.add_domain("2:257\\b");
  t.add_domain("2:257\\c");
  t.add_domain("2\\d");
  EXPECT_EQ(t.find_domain(2, 257)->domain, "b");
  EXPECT_EQ(t.find_domain(2, 440)->domain, "a");
  EXPECT_EQ(t.find_domain(3, 257), nullptr);
  EXPECT_EQ(t.find_domain(2, AnyNet)->domain, "a");
}

// Destroying 200000 linked nodes by nested destructors would need a stack frame for each; reset()
// makes that release happen inside the test.
TEST(DomainTable, ALongTableIsReleasedWithoutRecursion) {
  auto t = std::make_unique<DomainTable>();
  for (int i = 0; i < 200000; ++i) t->add_domain("1:" + std::to_string(i) + "\\n");
  EXPECT_EQ(t->find_domain(1, 199999)->net, 199999);
  t.reset();
}
