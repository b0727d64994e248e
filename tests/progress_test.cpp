/*
 * Checks the text of a progress line and when it is drawn, using a fake host whose clock and
 * output the test controls.
 */
#include "run/progress.h"

#include <gtest/gtest.h>

#include "fake_host.h"

TEST(Progress, LineFitsTheWidthAndKeepsThePathsEnd) {
  EXPECT_EQ(progress_line(3, 10, "C:\\BT\\OUTBOUND"),
            "3 of 10 hold files copied, C:\\BT\\OUTBOUND                  ");
  std::string deep = "C:\\" + std::string(100, 'x') + "\\OUTBOUND.002";
  std::string line = progress_line(123456, 1234567, deep);
  EXPECT_EQ(line.size(), progress_width);
  EXPECT_EQ(line.substr(line.size() - 13), "\\OUTBOUND.002");
  EXPECT_NE(line.find("..."), std::string::npos);
  std::string wide = "C:\\" + std::string(30, 'x');
  // The cut must not split a character, so the byte after the dots may not be a continuation byte
  // (10xxxxxx).
  for (int i = 0; i < 20; ++i) wide += "\xc3\xa9";  // two bytes each
  line = progress_line(1, 2, wide);
  EXPECT_LE(line.size(), progress_width);
  std::size_t dots = line.find("...");
  ASSERT_NE(dots, std::string::npos);
  EXPECT_NE(static_cast<unsigned char>(line[dots + 3]) & 0xC0, 0x80);
}

TEST(Progress, DrawsOnlyWhenEnabledAndAtMostEveryQuarterSecond) {
  FakeHost host;
  Progress p;
  p.update(host, 1, 3, "C:\\BT");
  p.hide(host);
  EXPECT_EQ(host.out_text, "");
  p.enable(true);
  p.update(host, 1, 3, "C:\\BT");
  std::size_t once = host.out_text.size();
  EXPECT_EQ(host.out_text, "\r" + progress_line(1, 3, "C:\\BT") + "\r");
  p.update(host, 2, 3, "C:\\BT");
  EXPECT_EQ(host.out_text.size(), once);
  // The second update came at the same clock reading and drew nothing; moving the clock lets the
  // third through.
  host.clock = 1;
  p.update(host, 3, 3, "C:\\BT");
  EXPECT_GT(host.out_text.size(), once);
  p.hide(host);
  // 61 is the 59 columns of blanks plus the two carriage returns.
  EXPECT_EQ(host.out_text.substr(host.out_text.size() - 61),
            "\r" + std::string(progress_width, ' ') + "\r");
}
