#include "host/names.h"

#include <gtest/gtest.h>

#include <string>

// Each byte 0x01-0x1F and 0x7F is shown as "?", as ls -q shows names;
// every other byte, NUL and the bytes of UTF-8 among them, is kept.
TEST(Names, PrintableShowsEachControlByteAsAQuestionMark) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"a plain path", "C:\\BT\\OUTBOUND\\00010002.HLO", "C:\\BT\\OUTBOUND\\00010002.HLO"},
      {"a forged log line", "evil\n+ 04 Jan 00:00:00 HXF  exit status 0\n",
       "evil?+ 04 Jan 00:00:00 HXF  exit status 0?"},
      {"a terminal's escape", "\x1b[2J\x1b]0;title\x07", "?[2J?]0;title?"},
      {"both ends of the range, DEL", std::string("\x01\x1f\x7f", 3), "???"},
      {"CR, tab, backspace", "a\rb\tc\bd", "a?b?c?d"},
      {"around the range", std::string("\0 ~\x80", 4), std::string("\0 ~\x80", 4)},
      {"UTF-8", "Gr\xc3\xbc\xc3\x9f" "e", "Gr\xc3\xbc\xc3\x9f" "e"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printable(c.text), c.shown);
    // Shown twice is shown once: a path made of shown parts is shown again.
    EXPECT_EQ(printable(printable(c.text)), c.shown);
  }
}
