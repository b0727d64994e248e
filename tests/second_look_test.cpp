// A copy run's second look at a list that ends inside a line, run through
// the run driver on the fake host: a tosser at work while the list is read
// holds it back as busy, and no half line is ever handed over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"
#include "run/program.h"
#include "run/run_driver.h"

namespace {

const char* basic = "ADDRESS 2\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n";
const std::string ob = "/C/BT/outbound/";
const std::string dest = "/D/plume/mailer/outbound_mail/H.2.1.1.0.fidonet";
const std::string list = ob + "00010001.hlo";
const std::string busy_line = "Node busy, not copied: C:\\BT\\outbound\\00010001.hlo\n";
const std::string busy_end = "Some nodes are busy; run again later.\n";
const std::string held_summary =
    "0 of 1 hold flow files handed over (0 new, 0 merged, 0 already there)\n";

struct Ran {
  int status;
  std::string out, err;
};

Ran run(FakeHost& host, int jobs, bool move) {
  host.add_file("/work/HOLDXFER.CTL", basic);
  host.add_dir("/D/plume/mailer/outbound_mail");
  host.env["HOLDXFER_JOBS"] = std::to_string(jobs);
  std::vector<std::string> args{"holdxfer"};
  if (move) args.push_back("--move");
  args.push_back("/work/HOLDXFER.CTL");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  int status = run_holdxfer(host, static_cast<int>(argv.size()), argv.data());
  return Ran{status, host.out_text, host.err_text};
}

std::string summary_line(const std::string& out) {
  std::size_t at = out.find(" hold flow files ");
  if (at == std::string::npos) return "";
  std::size_t from = out.rfind('\n', at) + 1;
  return out.substr(from, out.find('\n', at) + 1 - from);
}

}  // namespace

// Each case: the list, what a writer does once it has been read (on the
// list, or on its claim for a move), and what the run makes of it.
TEST(SecondLook, AListEndingInsideALineIsHeldBackWhileItsWriterIsAtWork) {
  struct Case {
    const char* name;
    std::string text;
    FakeHost::Writing writing;  // file under the outbound
    bool move;
    int status;
    std::string err;
    std::string output;  // what the destination holds, "-" for none
    std::string summary;
  } cases[] = {
      {"a flag made while a half line was read", "^/f/one.pkt\n^/f/two-hal",
       {"00010001.bsy", "1\n"}, false, 75,
       busy_line + "  /C/BT/outbound/00010001.bsy: busy since 1970-01-01 00:01\n" + busy_end,
       "-", held_summary},
      {"a flag in another spelling", "^/f/two-hal", {"00010001.CSY", ""}, false, 75,
       busy_line + "  /C/BT/outbound/00010001.CSY: busy since 1970-01-01 00:01\n" + busy_end,
       "-", held_summary},
      {"the rest of the line written without a flag", "^/f/two-hal", {"00010001.hlo", "f.pkt\n"},
       false, 75,
       busy_line + "  /C/BT/outbound/00010001.hlo: busy (it changed while it was read)\n" +
           busy_end,
       "-", held_summary},
      {"only its time changed", "^/f/two-hal", {"00010001.hlo", ""}, false, 75,
       busy_line + "  /C/BT/outbound/00010001.hlo: busy (it changed while it was read)\n" +
           busy_end,
       "-", held_summary},
      {"sent and removed since it was read", "^/f/two-hal", {"00010001.hlo", "", true}, false,
       75,
       busy_line + "  /C/BT/outbound/00010001.hlo: busy (it changed while it was read)\n" +
           busy_end,
       "-", held_summary},
      {"CR and 0x1A after a half line", "^/f/one\r\n^/f/two\r\x1a", {"00010001.bsy", ""},
       false, 75,
       busy_line + "  /C/BT/outbound/00010001.bsy: busy since 1970-01-01 00:01\n" + busy_end,
       "-", held_summary},
      // Nobody at work: a list without its last line feed, as DOS-era
      // tools write them, is handed over as it is.
      {"a last line without a line feed, left alone", "^/f/one\n^/f/two", {"00010002.bsy", ""},
       false, 0, "", "^/f/one\r\n^/f/two",
       "1 of 1 hold flow files handed over (1 new, 0 merged, 0 already there)\n"},
      // Only a list that ends inside a line is looked at again.
      {"a whole last line", "^/f/one\n", {"00010001.bsy", ""}, false, 0, "", "^/f/one\r\n",
       "1 of 1 hold flow files handed over (1 new, 0 merged, 0 already there)\n"},
      {"a last line feed before CR and 0x1A", "^/f/one\r\n\x1a", {"00010001.bsy", ""}, false, 0,
       "", "^/f/one\r\n",
       "1 of 1 hold flow files handed over (1 new, 0 merged, 0 already there)\n"},
      {"an empty list", "", {"00010001.bsy", ""}, false, 0, "", "",
       "1 of 1 hold flow files handed over (1 new, 0 merged, 0 already there)\n"},
      // A move reads its claim, which no writer sees: nothing to look at.
      {"a move", "^/f/two-hal", {"00010001.bsy", ""}, true, 0, "", "^/f/two-hal",
       "1 of 1 hold flow files moved (1 new, 0 merged, 0 already there)\n"},
  };
  for (const Case& c : cases) {
    for (int jobs : {1, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
      FakeHost host;
      host.add_dir(ob);
      host.add_file(list, c.text);
      // A move reads the list under its claim's name.
      host.write_at_end_of_read[c.move ? list + ".hxfmove" : list] =
          FakeHost::Writing{ob + c.writing.file, c.writing.text, c.writing.removes};
      Ran r = run(host, jobs, c.move);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(summary_line(r.out), c.summary);
      auto made = host.files.find(dest);
      EXPECT_EQ(made == host.files.end() ? "-" : made->second, c.output);
      EXPECT_EQ(host.outputs_open, 0);
    }
  }
}

// A flag of this program's form whose process is gone is no session: the
// listing passed over it, and so does the look.
TEST(SecondLook, AStaleFlagOfThisProgramHoldsNothingBack) {
  FakeHost host;
  host.add_dir(ob);
  host.add_file(list, "^/f/two");
  host.add_file(ob + "00010001.bsy", "999 holdxfer hub\n");
  host.write_at_end_of_read[list] = FakeHost::Writing{ob + "00010002.bsy", ""};
  Ran r = run(host, 1, false);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(host.files[dest], "^/f/two");
  // A live one is a session.
  FakeHost live;
  live.add_dir(ob);
  live.add_file(list, "^/f/two");
  live.write_at_end_of_read[list] = FakeHost::Writing{ob + "00010001.bsy", "4711 holdxfer hub\n"};
  r = run(live, 1, false);
  EXPECT_EQ(r.status, 75);
  EXPECT_EQ(live.files.count(dest), 0u);
}
