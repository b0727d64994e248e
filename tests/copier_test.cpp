/*
 * Runs whole transfers on a fake host and compares the files it then holds, the messages and the
 * totals. The lists lie under /C/BT and the destinations under /D/out; the fixture's run scans the
 * tree, lists the output directory, decides the destinations and carries the plan out. Files and
 * failures set on the host outlast a run, so a test that runs more than once puts back what it
 * needs fresh. Many tests repeat with several jobs, as the results must not depend on the number
 * of threads. In the expected messages D begins diagnostic text, W a warning and E an error or a
 * busy node.
 */
#include "outbound/copier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "fake_host.h"
#include "outbound/outbound_scan.h"
#include "recording_report.h"

namespace {

// Host paths and shown paths are separate: files are placed and looked up as /C/BT and /D/out,
// while messages use root_shown and output_shown, which a test may change without moving a file.
// Each run replaces totals; the tests clear the report themselves.
struct CopierFixture : ::testing::Test {
  FakeHost host;
  DomainTable domains;
  RecordingReport report;
  CopyTotals totals;
  // The two paths as the control file writes them.
  std::string root_shown = "C:\\BT", output_shown = "D:\\out";
  // Called by the test framework before each test, and again by tests that run several cases on
  // one fixture. It puts the domain and the two directories in place but removes nothing, so those
  // tests clear files, failures and messages themselves.
  void SetUp() override {
    domains.add_domain("2\\fidonet");
    host.add_dir("/C/BT");
    host.add_dir("/D/out");
  }
  void source(const std::string& rel, const std::string& text) {
    host.add_file("/C/BT/" + rel, text);
  }
  // Gives a reference, so a test can also plant a destination with it. The map makes an empty file
  // for a name it does not have; to tell an empty copy from none, look at host.published.
  std::string& output(const std::string& name) { return host.files["/D/out/" + name]; }
  // The root that the lines of the lists are matched against, apart from the root that is scanned
  // and the one that is shown.
  std::string binkley_root = "C:\\BT";
  void run(int jobs = 1, bool diagnostics = false) {
    ScanRequest request;
    request.domains = &domains;
    request.root_shown = root_shown;
    request.root_host = "/C/BT";
    request.diagnostics = diagnostics;
    TransferPlan plan = scan_outbound_tree(host, request);
    CopySettings settings;
    settings.output_shown = output_shown;
    settings.output_host = "/D/out";
    settings.diagnostics = diagnostics;
    settings.jobs = jobs;
    settings.binkley_root = binkley_root;
    OutputListing listing;
    // Taken once, after the scan and before the copying: a destination that appears later is free
    // in this listing and is met when its copy is named.
    listing.take(host, settings.output_host);
    totals = carry_out_plan(host, plan, decide_destinations(plan, listing), settings, report);
  }
};

}  // namespace

TEST_F(CopierFixture, PublishesEachCopyOnceUnderItsName) {
  // The destination's name comes from the list's own: 0001 and 0005 are net and node in
  // hexadecimal, the H is from HLO, 2 and fidonet are the domain given in SetUp, and the 0 before
  // fidonet is the point.
  source("outbound/00010005.HLO", "#a\n");
  source("outbound/00010006.HLO", "");
  run();
  EXPECT_EQ(host.published, (std::vector<std::string>{"/D/out/H.2.1.5.0.fidonet",
                                                      "/D/out/H.2.1.6.0.fidonet"}));
  // The line is converted on the way: # becomes ~ and the line feed CR LF. An empty list is a copy
  // too, published and counted.
  EXPECT_EQ(output("H.2.1.5.0.fidonet"), "~a\r\n");
  EXPECT_EQ(output("H.2.1.6.0.fidonet"), "");
  EXPECT_EQ(host.files["/C/BT/outbound/00010005.HLO"], "#a\n");
  EXPECT_EQ(totals.copied, 2);
  EXPECT_EQ(report.seen, "");
  EXPECT_EQ(report.last_copied, 2);
  EXPECT_EQ(report.last_total, 2);
  EXPECT_EQ(host.outputs_open, 0);
}

TEST_F(CopierFixture, FailuresNameThePathAndPublishNothing) {
  source("outbound/00010001.HLO", "line one\nline two\n");
  host.fail_read["/C/BT/outbound/00010001.HLO"] = 10;
  source("outbound/00010002.HLO", "x\n");
  host.fail_open.insert("/C/BT/outbound/00010002.HLO");
  source("outbound/00010003.HLO", std::string(100000, 'x'));
  source("outbound/00010004.HLO", "x\n");
  host.fail_publish.insert("/D/out/H.2.1.4.0.fidonet");
  host.special["/C/BT/outbound/00010005.HLO"] = EntryType::other;  // a FIFO
  host.dirs.insert("/D/out/H.2.1.6.0.fidonet");
  source("outbound/00010006.HLO", "x\n");
  // Set for the whole output directory, but it is the list of 100000 characters that meets it; the
  // other lists hold fewer than 20.
  host.fail_write["/D/out"] = 5000;
  run();
  EXPECT_EQ(report.seen,
            "E Error reading C:\\BT\\outbound\\00010001.HLO\n"
            "E Error opening C:\\BT\\outbound\\00010002.HLO for reading\n"
            "E Error writing D:\\out\\H.2.1.3.0.fidonet\n"
            "E Error writing D:\\out\\H.2.1.4.0.fidonet\n"
            "E Error opening C:\\BT\\outbound\\00010005.HLO for reading\n"
            "E Error writing D:\\out\\H.2.1.6.0.fidonet\n");
  // Lists 1, 2 and 5 fail on the reading side, the last because it is no regular file; 3, 4 and 6
  // on the writing side, by a write that fails, a name that cannot be given and a directory in the
  // way. The messages come in the order of the lists, not by kind.
  EXPECT_EQ(totals.read_failures, 3);
  EXPECT_EQ(totals.write_failures, 3);
  EXPECT_EQ(totals.copied, 0);
  EXPECT_TRUE(host.published.empty());
  EXPECT_EQ(host.outputs_open, 0);

  host.dirs.erase("/D/out");
  report.seen.clear();
  // With the read failure gone, the first list gets as far as its destination, whose directory is
  // missing; its message is then about opening, not about writing.
  host.fail_read.clear();
  run();
  EXPECT_EQ(report.seen.substr(0, report.seen.find('\n') + 1),
            "E Error opening D:\\out\\H.2.1.1.0.fidonet for writing\n");
}

// Each path a message names is joined as its own base was written: the
// destinations as the output directory, the sources as BINKLEYPATH.
TEST_F(CopierFixture, MessagesJoinEachPathAsItsBaseWasWritten) {
  source("outbound/00010001.hlo", "#a\n");
  source("outbound.002/00010001.hlo", "#b\n");
  source("outbound/00010002.hlo", "#c\n");
  output("H.2.1.2.0.fidonet") = "old\r\n";
  source("outbound/00010003.hlo", "#d\n");
  host.dirs.insert("/D/out/H.2.1.3.0.fidonet");
  struct Case {
    const char* root;
    const char* out;
    const char* src;  // the root and outbound as shown, then the separator
    const char* dst;  // the output directory as shown, then the separator
  } cases[] = {
      {"/C/BT", "/D/out", "/C/BT/outbound/", "/D/out/"},
      {"/C/BT", "D:\\out", "/C/BT/outbound/", "D:\\out\\"},
      {"C:\\BT", "/D/out/", "C:\\BT\\outbound\\", "/D/out/"},
      {"C:\\BT", "D:", "C:\\BT\\outbound\\", "D:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.root) + " " + c.out);
    root_shown = c.root;
    output_shown = c.out;
    // The first destination must be new and the second hold a foreign line again, or from the
    // second case on the runs would find the results of the case before and give other messages.
    host.files.erase("/D/out/H.2.1.1.0.fidonet");
    output("H.2.1.2.0.fidonet") = "old\r\n";
    report.seen.clear();
    run(1, true);
    std::string src = c.src, dst = c.dst;
    std::string other = src.substr(0, src.size() - 9) + "outbound.002" + src.back();
    EXPECT_EQ(report.seen,
              "D found .HLO for net = 1, node = 1\n"
              "D fidonet#2:1/1.0 ... copy HLO file\n"
              "D " + src + "00010001.hlo to .. Plume outbound " + dst + "H.2.1.1.0.fidonet\n"
              "D containing ~a\n"
              "D found .HLO for net = 1, node = 2\n"
              "D fidonet#2:1/2.0 ... copy HLO file\n"
              "D " + src + "00010002.hlo to .. Plume outbound " + dst + "H.2.1.2.0.fidonet\n"
              "W WARNING: " + dst + "H.2.1.2.0.fidonet existed before this run; merged\n"
              "D containing ~c\n"
              "D found .HLO for net = 1, node = 3\n"
              "D fidonet#2:1/3.0 ... copy HLO file\n"
              "D " + src + "00010003.hlo to .. Plume outbound " + dst + "H.2.1.3.0.fidonet\n"
              "D containing ~d\n"
              "E Error writing " + dst + "H.2.1.3.0.fidonet\n"
              "D found .HLO for net = 1, node = 1\n"
              "D fidonet#2:1/1.0 ... copy HLO file\n"
              "D " + other + "00010001.hlo to .. Plume outbound " + dst + "H.2.1.1.0.fidonet\n"
              "W WARNING: " + other + "00010001.hlo also maps to " + dst +
                  "H.2.1.1.0.fidonet; appended\n"
              "D containing ~b\n");
  }
}

TEST_F(CopierFixture, AnExistingDestinationIsMergedNeverReplaced) {
  struct Case {
    // How the merge compares: lines are matched as they will be written, so ~a already holds #a,
    // and without their line ends. The list is compared with what stood there before it, not with
    // its own lines, so y is added twice and x is left out. A last line without an end gets CR LF
    // when something follows: ~b is completed before ~c is added, and ~c stays without an end, as
    // in its list.
    const char* name;
    std::string before, list, after, warning;
  } cases[] = {
      {"new lines follow, held ones are not added", "~a\r\n^b\r\n", "#a\n#c\n^b\n",
       "~a\r\n^b\r\n~c\r\n", "W WARNING: D:\\out\\H.2.1.1.0.fidonet existed before this run; merged\n"},
      {"whatever ended the held line", "~a\n~b", "#a\n#b\n#c", "~a\n~b\r\n~c",
       "W WARNING: D:\\out\\H.2.1.1.0.fidonet existed before this run; merged\n"},
      {"a list's own repeats are kept", "x\r\n", "y\ny\nx\n", "x\r\ny\r\ny\r\n",
       "W WARNING: D:\\out\\H.2.1.1.0.fidonet existed before this run; merged\n"},
      {"an empty line is a line too", "\r\n", "\n\nz\n", "\r\nz\r\n",
       "W WARNING: D:\\out\\H.2.1.1.0.fidonet existed before this run; merged\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    host.files.clear();
    host.published.clear();
    report.seen.clear();
    source("outbound/00010001.hlo", c.list);
    output("H.2.1.1.0.fidonet") = c.before;
    run();
    EXPECT_EQ(output("H.2.1.1.0.fidonet"), c.after);
    EXPECT_EQ(report.seen, c.warning);
    EXPECT_EQ(totals.copied, 1);
    EXPECT_EQ(host.outputs_open, 0);
  }
  // A merge that adds nothing changes nothing.
  host.published.clear();
  // The last case left each line of its list at the destination, so this run names no new file;
  // the list is still counted as handed over.
  run();
  EXPECT_TRUE(host.published.empty());
  EXPECT_EQ(totals.copied, 1);
}

// The other mailer may rewrite a list while it sends it: a merge result
// keeps the owner and mode of the list it replaces, a new copy has its own.
TEST_F(CopierFixture, AMergeResultKeepsTheReplacedFilesAttributes) {
  source("outbound/00010001.hlo", "#new\n");
  source("outbound/00010002.hlo", "#a\n");
  source("outbound.002/00010002.hlo", "#b\n");
  output("H.2.1.1.0.fidonet") = "old\r\n";
  host.attributes["/D/out/H.2.1.1.0.fidonet"] = FileAttributes{0600, 1000, 1001};
  for (int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    host.files.erase("/D/out/H.2.1.2.0.fidonet");
    output("H.2.1.1.0.fidonet") = "old\r\n";
    run(jobs);
    EXPECT_EQ(output("H.2.1.1.0.fidonet"), "old\r\n~new\r\n");
    // Checked before the lookup below, which would make an entry of its own for a missing path.
    ASSERT_EQ(host.attributes.count("/D/out/H.2.1.1.0.fidonet"), 1u);
    const FileAttributes& kept = host.attributes["/D/out/H.2.1.1.0.fidonet"];
    EXPECT_EQ(kept.permissions, 0600u);
    EXPECT_EQ(kept.user, 1000u);
    EXPECT_EQ(kept.group, 1001u);
    EXPECT_EQ(output("H.2.1.2.0.fidonet"), "~a\r\n~b\r\n");
    EXPECT_EQ(host.attributes.count("/D/out/H.2.1.2.0.fidonet"), 0u);
  }
  // Attributes that cannot be given fail the merge, which changes nothing.
  host.fail_attributes.insert("/D/out");
  output("H.2.1.1.0.fidonet") = "old\r\n";
  host.files.erase("/D/out/H.2.1.2.0.fidonet");
  report.seen.clear();
  run();
  EXPECT_EQ(report.seen,
            "W WARNING: D:\\out\\H.2.1.1.0.fidonet existed before this run; merged\n"
            "E Error writing D:\\out\\H.2.1.1.0.fidonet\n"
            "W WARNING: C:\\BT\\outbound.002\\00010002.hlo also maps to "
            "D:\\out\\H.2.1.2.0.fidonet; appended\n");
  EXPECT_EQ(output("H.2.1.1.0.fidonet"), "old\r\n");
  EXPECT_EQ(totals.write_failures, 1);
  // These are the two lists of the other destination. The failure is set for the whole directory,
  // but that destination is new in this run and has no recorded attributes to be kept, so neither
  // its copy nor the append to it is stopped.
  EXPECT_EQ(totals.copied, 2);
  EXPECT_EQ(host.outputs_open, 0);
}

// A list names its files where they stand; one that names a file under
// the Binkley root keeps that file in the old outbound until it is sent.
TEST_F(CopierFixture, ListsNamingFilesUnderTheRootAreCounted) {
  struct Case {
    const char* root;
    std::string list;
    bool counted;
  } cases[] = {
      {"C:\\BT", "#C:\\BT\\OUTBOUND\\7F3E0001.PKT\n", true},
      {"C:\\BT", "^c:/bt/outbound/7f3e0001.pkt\n", true},
      {"C:\\BT", "C:/Bt\\x\n", true},
      // A line the old mailer has sent is not handed over.
      {"C:\\BT", "~C:\\BT\\x\n", false},
      {"C:\\BT", "-C:\\BT\\x\n", true},
      {"C:\\BT", "!C:\\BT\\x\n", true},
      {"C:\\BT", "@C:\\BT\\x\n", true},
      {"C:\\BT", "C:\\BT\\\n", true},
      {"C:\\BT", "elsewhere\r\n#C:\\FILES\\A.ZIP\n^C:\\BT\\OUTBOUND\\A.TIC", true},
      {"C:\\BT", std::string(100, 'x') + "\n" + std::string(70, '#') + "\n#C:\\BT\\y\n", true},
      {"C:\\B\\", "#C:\\B\\x\n", true},
      {"C:\\BT\\//", "#C:\\BT\\x\n", true},
      {"C:\\BT", "#C:\\B\rT\\x\n", true},  // a carriage return is dropped
      {"/var/spool/ftn", "^/var/spool/ftn/outbound/7f3e0001.pkt\n", true},
      {"/var/spool/ftn", "/VAR/SPOOL/FTN\\outbound\\x\n", true},
      {"/var/spool/ftn", "^/var/spool/ftnx/outbound/x\n", false},
      {"/var/spool/ftn", "^/var/spool/ft/x\n", false},
      {"C:\\BT", "##C:\\BT\\x\n", false},
      {"C:\\BT", "$C:\\BT\\x\n", false},
      {"C:\\BT", " C:\\BT\\x\n", false},
      {"C:\\BT", "C:\\BTX\\x\n", false},
      {"C:\\BT", "C:\\BT\n", false},
      {"C:\\BT", "#C:\\BT", false},
      {"C:\\BT", "D:\\BT\\x\n", false},
      {"C:\\BT", "#C:\\FILES\\OUT\\A.ZIP\n^C:\\FILES\\B.ZIP\n", false},
      {"C:\\BT", "#C:\\B\x1aT\\x\n", true},  // a 0x1A is dropped where it stands
      {"C:\\BT", "\x1a#C:\\BT\\x\n", true},
      {"C:\\BT", "\n\n", false},
      {"C:\\BT", "", false},
  };
  for (const Case& c : cases) {
    for (int jobs : {1, 2}) {
      SCOPED_TRACE(std::string(c.root) + " " + c.list + " jobs " + std::to_string(jobs));
      SetUp();
      host.files.clear();
      binkley_root = c.root;
      source("outbound/00010001.hlo", c.list);
      source("outbound/00010002.hlo", "#C:\\FILES\\A.ZIP\n");
      run(jobs);
      EXPECT_EQ(totals.copied, 2);
      EXPECT_EQ(totals.root_lists, c.counted ? 1 : 0);
    }
  }
}

// Every list handed over counts, merged or not and whether its destination
// held the line already; a list not handed over does not.
TEST_F(CopierFixture, OnlyListsHandedOverAreCounted) {
  const std::string root_line = "^C:\\BT\\OUTBOUND\\7F3E0001.PKT\n";
  std::string big;
  // Some 1.4 million characters of other lines, put before the one that names a file under the
  // root, so that line has to be found at the very end of a large list.
  for (int i = 0; i < 60000; ++i) big += "#C:\\FILES\\SOME" + std::to_string(i) + ".ZIP\n";
  for (int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    SetUp();
    host.files.clear();
    host.fail_read.clear();
    host.fail_publish.clear();
    source("outbound/00010001.hlo", root_line);                    // copied
    source("outbound/00010002.hlo", root_line);                    // cannot be read
    host.fail_read["/C/BT/outbound/00010002.hlo"] = 3;
    source("outbound/00010003.hlo", root_line);                    // merged, held already
    output("H.2.1.3.0.fidonet") = root_line;
    source("outbound/00010004.hlo", root_line);                    // two lists, one name
    source("outbound.002/00010004.hlo", "x\n" + root_line);
    source("outbound/00010005.hlo", root_line);                    // cannot be named
    host.fail_publish.insert("/D/out/H.2.1.5.0.fidonet");
    source("outbound/00010006.hlo", "#C:\\FILES\\A.ZIP\n");        // no file under the root
    source("outbound/00010007.hlo", big + root_line);              // merged through a file
    output("H.2.1.7.0.fidonet") = "old\r\n";
    run(jobs);
    // Eight lists are met. 00010002 fails to be read and 00010005 to be named, which leaves 6; of
    // these 00010006 names no file under the root, which leaves 5. The two lists of 00010004 count
    // one each.
    EXPECT_EQ(totals.copied, 6);
    EXPECT_EQ(totals.root_lists, 5);
  }
}

TEST_F(CopierFixture, SourcesOfOneDestinationAddOnlyLinesNotHeld) {
  source("outbound/00010001.hlo", "#first\nshared\nno line feed");
  source("outbound/00010001x.hlo", "#second\nshared\n#second\n");
  source("outbound/00010001y.hlo", "");
  source("outbound.002/00010001.hlo", "^third\nshared\n");
  // This list is still announced as appended before its read fails, so it gives a warning and an
  // error, and adds nothing.
  host.fail_read["/C/BT/outbound/00010001y.hlo"] = 0;
  for (int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    report.seen.clear();
    host.files.erase("/D/out/H.2.1.1.0.fidonet");
    run(jobs);
    // The second list leaves out shared, already held, and keeps its own #second twice; the third
    // cannot be read; the fourth adds ^third alone. The line that came without a line feed gets CR
    // LF because something is put after it.
    EXPECT_EQ(output("H.2.1.1.0.fidonet"),
              "~first\r\nshared\r\nno line feed\r\n~second\r\n~second\r\n^third\r\n");
    EXPECT_EQ(report.seen,
              "W WARNING: C:\\BT\\outbound\\00010001x.hlo also maps to "
              "D:\\out\\H.2.1.1.0.fidonet; appended\n"
              "W WARNING: C:\\BT\\outbound\\00010001y.hlo also maps to "
              "D:\\out\\H.2.1.1.0.fidonet; appended\n"
              "E Error reading C:\\BT\\outbound\\00010001y.hlo\n"
              "W WARNING: C:\\BT\\outbound.002\\00010001.hlo also maps to "
              "D:\\out\\H.2.1.1.0.fidonet; appended\n");
    EXPECT_EQ(totals.copied, 3);
    EXPECT_EQ(totals.read_failures, 1);
    EXPECT_EQ(host.outputs_open, 0);
  }
}

TEST_F(CopierFixture, ALinkAtTheDestinationIsReplaced) {
  source("outbound/00010001.hlo", "new\n");
  // A link is not merged with what it points to; the copy takes its name, and there is no warning,
  // as for a new destination.
  host.special["/D/out/H.2.1.1.0.fidonet"] = EntryType::symlink;
  run();
  EXPECT_EQ(output("H.2.1.1.0.fidonet"), "new\r\n");
  EXPECT_EQ(host.special.count("/D/out/H.2.1.1.0.fidonet"), 0u);
  EXPECT_EQ(report.seen, "");
}

TEST_F(CopierFixture, DiagnosticsLogTheCopyAndEveryLine) {
  source("outbound/00010001.hlo", "#a\nb");
  output("H.2.1.1.0.fidonet") = "b\r\n";
  // The log names the lines handed over, not the lines added: b is logged as contained although
  // the destination held it and gains just ~a.
  run(1, true);
  EXPECT_EQ(report.seen,
            "D found .HLO for net = 1, node = 1\n"
            "D fidonet#2:1/1.0 ... copy HLO file\n"
            "D C:\\BT\\outbound\\00010001.hlo to .. Plume outbound D:\\out\\H.2.1.1.0.fidonet\n"
            "W WARNING: D:\\out\\H.2.1.1.0.fidonet existed before this run; merged\n"
            "D containing ~a\n"
            "D containing b\n");
  EXPECT_EQ(output("H.2.1.1.0.fidonet"), "b\r\n~a\r\n");
}

// The committer names the copies slowly: the workers fill the ring of
// copies in flight, wait for room again and again, and every copy is still
// named, in plan order.
TEST_F(CopierFixture, WorkersThatWaitForRoomGetItBack) {
  std::vector<std::string> want;
  for (int i = 0; i < 400; ++i) {
    char name[32];
    // Eight hexadecimal digits with leading zeros put the names in the order of i, which is also
    // the order of want. The high half of the number is the net, 0 for these 400, and the low half
    // the node: 000000ff gives H.2.0.255.0.fidonet.
    std::snprintf(name, sizeof name, "outbound/%08x.hlo", static_cast<unsigned>(i));
    source(name, "#" + std::to_string(i) + "\n");
    want.push_back("/D/out/H.2." + std::to_string(i >> 16) + "." + std::to_string(i & 0xFFFF) +
                   ".0.fidonet");
  }
  host.publish_pause_us = 200;
  run(4);
  EXPECT_EQ(host.published, want);
  EXPECT_EQ(totals.copied, 400);
  EXPECT_EQ(host.outputs_open, 0);
}

TEST_F(CopierFixture, ThreadsGiveWhatOneThreadGives) {
  for (int i = 0; i < 300; ++i) {
    char name[32];
    // i / 2 gives each number to two neighbours, spread over two outbounds and names with and
    // without an x, so that lists share destinations: 10 and 11 both go to net 0, node 5, from
    // 00000005x.hlo and 00000005.hlo. The failures set below fall among them.
    std::snprintf(name, sizeof name, "outbound%s/%08x%s.hlo", i % 3 ? "" : ".002",
                  static_cast<unsigned>(i / 2), i % 5 ? "" : "x");
    source(name, "#" + std::to_string(i) + "\nline\n");
    if (i % 17 == 0) host.fail_read["/C/BT/" + std::string(name)] = 2;
  }
  run(1, true);
  std::string one = report.seen;
  std::map<std::string, std::string> files = host.files;
  CopyTotals one_totals = totals;
  // Takes away the results of the first run and leaves the sources; /D/out/ is the 7 characters
  // compared. If the results stayed, the second run would merge into them and its messages would
  // differ. erase gives the next entry, so the loop moves on without a step of its own.
  for (auto it = host.files.begin(); it != host.files.end();)
    it = it->first.compare(0, 7, "/D/out/") == 0 ? host.files.erase(it) : std::next(it);
  report.seen.clear();
  run(4, true);
  EXPECT_EQ(report.seen, one);
  EXPECT_EQ(host.files, files);
  EXPECT_EQ(totals.copied, one_totals.copied);
  EXPECT_EQ(totals.read_failures, one_totals.read_failures);
  EXPECT_EQ(host.outputs_open, 0);
}

TEST_F(CopierFixture, ALargeListIsMergedThroughAFile) {
  std::string big, want = "old\r\n";
  for (int i = 0; i < 60000; ++i) {
    std::string line = "#C:\\FILES\\SOME" + std::to_string(i) + ".ZIP";
    big += line + "\n";
    // The expected line is the source line with its # turned into ~, and want begins with the old
    // content, which a merge keeps in front.
    line[0] = '~';
    want += line + "\r\n";
  }
  source("outbound/00010001.hlo", big);
  output("H.2.1.1.0.fidonet") = "old\r\n";
  for (int jobs : {1, 2}) {
    SCOPED_TRACE(jobs);
    output("H.2.1.1.0.fidonet") = "old\r\n";
    run(jobs);
    EXPECT_EQ(output("H.2.1.1.0.fidonet"), want);
    EXPECT_EQ(totals.copied, 1);
    EXPECT_EQ(host.outputs_open, 0);
  }
}

TEST_F(CopierFixture, FailuresKeepTheCauseOfTheCallThatFailed) {
  source("outbound/00010001.HLO", "line one\nline two\n");
  host.fail_read["/C/BT/outbound/00010001.HLO"] = 10;
  source("outbound/00010002.HLO", "x\n");
  host.fail_open.insert("/C/BT/outbound/00010002.HLO");
  host.special["/C/BT/outbound/00010003.HLO"] = EntryType::other;  // a FIFO
  source("outbound/00010004.HLO", std::string(100000, 'x'));
  host.dirs.insert("/D/out/H.2.1.5.0.fidonet");
  source("outbound/00010005.HLO", "x\n");
  host.fail_write["/D/out"] = 5000;
  for (int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    report.causes.clear();
    run(jobs);
    // Causes carry host paths, where the messages carry shown ones. A FIFO and a directory in the
    // way are refused for what they are, so their status is not_regular with error number 0, while
    // the other three keep an error number, such as ENOSPC for the write that passes its limit.
    struct Want {
      const char* path;
      HostStatus::Kind kind;
      int error;
    } want[] = {
        {"/C/BT/outbound/00010001.HLO", HostStatus::other_error, EIO},
        {"/C/BT/outbound/00010002.HLO", HostStatus::other_error, EACCES},
        {"/C/BT/outbound/00010003.HLO", HostStatus::not_regular, 0},
        {"/D/out/H.2.1.4.0.fidonet", HostStatus::other_error, ENOSPC},
        {"/D/out/H.2.1.5.0.fidonet", HostStatus::not_regular, 0},
    };
    ASSERT_EQ(report.causes.size(), std::size(want));
    for (std::size_t k = 0; k < std::size(want); ++k) {
      SCOPED_TRACE(want[k].path);
      EXPECT_EQ(report.causes[k].host_path, want[k].path);
      EXPECT_EQ(report.causes[k].status.kind, want[k].kind);
      EXPECT_EQ(report.causes[k].status.error, want[k].error);
    }
  }
  // Without the output directory every copy fails to be created, and says why.
  host.dirs.erase("/D/out");
  report.causes.clear();
  run();
  ASSERT_FALSE(report.causes.empty());
  // The last list in plan order. Its destination is still set up as a directory, but the missing
  // output directory decides, so the cause is ENOENT and not not_regular.
  EXPECT_EQ(report.causes.back().host_path, "/D/out/H.2.1.5.0.fidonet");
  EXPECT_EQ(report.causes.back().status.error, ENOENT);
}

// A copy whose destination cannot be opened logs none of its lines: the
// second list of a destination, kept in memory to be appended, is not
// echoed when the first could not be written and its own file cannot be
// made either.
TEST_F(CopierFixture, NoLinesAreLoggedForACopyWhoseDestinationCannotBeOpened) {
  source("outbound/00010002.HLO", "#first\n");
  source("outbound.002/00010002.HLO", "#second\n");
  host.dirs.erase("/D/out");
  for (int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    report.seen.clear();
    run(jobs, true);
    // Neither list has a containing line, and the second has no warning that it also maps there,
    // although it shares the destination: the first left nothing to append to.
    EXPECT_EQ(report.seen,
              "D found .HLO for net = 1, node = 2\n"
              "D fidonet#2:1/2.0 ... copy HLO file\n"
              "D C:\\BT\\outbound\\00010002.HLO to .. Plume outbound "
              "D:\\out\\H.2.1.2.0.fidonet\n"
              "E Error opening D:\\out\\H.2.1.2.0.fidonet for writing\n"
              "D found .HLO for net = 1, node = 2\n"
              "D fidonet#2:1/2.0 ... copy HLO file\n"
              "D C:\\BT\\outbound.002\\00010002.HLO to .. Plume outbound "
              "D:\\out\\H.2.1.2.0.fidonet\n"
              "E Error opening D:\\out\\H.2.1.2.0.fidonet for writing\n");
    EXPECT_EQ(totals.write_failures, 2);
  }
}

// The name was free when the output directory was listed and another
// program takes it before the copy is named: what it put there decides.
TEST_F(CopierFixture, ANameTakenAfterTheListingIsSettledByWhatStandsThere) {
  struct Case {
    const char* name;
    EntryType type;
    std::string seen, after;
    // The second list goes to a free name and succeeds in each row, so 2 copied means both, and 1
    // means the first failed.
    long copied, write_failures;
  } cases[] = {
      {"a regular file is merged", EntryType::regular,
       "W WARNING: D:\\out\\H.2.1.1.0.fidonet existed before this run; merged\n",
       "theirs\r\n~a\r\n", 2, 0},
      {"a link is replaced", EntryType::symlink, "", "~a\r\n", 2, 0},
      {"a directory is a write failure", EntryType::directory,
       "E Error writing D:\\out\\H.2.1.1.0.fidonet\n", "", 1, 1},
  };
  for (const Case& c : cases) {
    for (int jobs : {1, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
      SetUp();
      host.files.clear();
      // The directory row leaves its directory behind, which the listing of the next pass would
      // find before the name could be taken.
      host.dirs.erase("/D/out/H.2.1.1.0.fidonet");
      host.special.clear();
      report.seen.clear();
      source("outbound/00010001.hlo", "#a\n");
      source("outbound/00010002.hlo", "#b\n");
      host.appear_at_publish["/D/out/H.2.1.1.0.fidonet"] = {c.type, "theirs\r\n"};
      run(jobs);
      EXPECT_EQ(report.seen, c.seen);
      EXPECT_EQ(totals.copied, c.copied);
      EXPECT_EQ(totals.write_failures, c.write_failures);
      EXPECT_EQ(output("H.2.1.2.0.fidonet"), "~b\r\n");
      // Asked through host.dirs, since output() would make an empty file under the directory's
      // name.
      if (c.type == EntryType::directory) {
        EXPECT_TRUE(host.dirs.count("/D/out/H.2.1.1.0.fidonet"));
      } else {
        EXPECT_EQ(output("H.2.1.1.0.fidonet"), c.after);
        EXPECT_EQ(host.special.count("/D/out/H.2.1.1.0.fidonet"), 0u);
      }
      EXPECT_EQ(host.outputs_open, 0);
    }
  }
}

// What each handed-over list did at its destination, and the warning only
// for a destination that stood before the run and gained a line.
TEST_F(CopierFixture, TotalsSayWhatEachListDidAtItsDestination) {
  source("outbound/00010001.hlo", "#a\n");                       // new
  source("outbound/00010002.hlo", "#b\nc\n");                    // merged
  output("H.2.1.2.0.fidonet") = "~b\r\n";
  source("outbound/00010003.hlo", "#d\n");                       // already there
  output("H.2.1.3.0.fidonet") = "x\r\n~d\r\n";
  source("outbound/00010004.hlo", "e\n");                        // new
  source("outbound/00010004x.hlo", "e\n");                       // already there, appended
  source("outbound/00010004y.hlo", "f\n");                       // merged, appended
  source("outbound/00010005.hlo", "g\n");                        // failed
  host.fail_read["/C/BT/outbound/00010005.hlo"] = 0;
  source("outbound/00010006.hlo", "h\n");                        // busy
  source("outbound/00010006.bsy", "");
  source("outbound.002/00010003.hlo", "#d\n");                   // already there, appended
  for (int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    report.seen.clear();
    // Both standing destinations are put back and both new ones removed, or the second pass would
    // count 00010002 as unchanged, and 00010001 and 00010004 no longer as created.
    output("H.2.1.2.0.fidonet") = "~b\r\n";
    output("H.2.1.3.0.fidonet") = "x\r\n~d\r\n";
    host.files.erase("/D/out/H.2.1.1.0.fidonet");
    host.files.erase("/D/out/H.2.1.4.0.fidonet");
    run(jobs);
    // 00010003 gives no merged warning, because ~d was there already and the destination gains
    // nothing. The appended warning follows another rule: it is given for a further list of a
    // destination even when that list adds no line, as for 00010004x.
    EXPECT_EQ(report.seen,
              "W WARNING: D:\\out\\H.2.1.2.0.fidonet existed before this run; merged\n"
              "W WARNING: C:\\BT\\outbound\\00010004x.hlo also maps to "
              "D:\\out\\H.2.1.4.0.fidonet; appended\n"
              "W WARNING: C:\\BT\\outbound\\00010004y.hlo also maps to "
              "D:\\out\\H.2.1.4.0.fidonet; appended\n"
              "E Error reading C:\\BT\\outbound\\00010005.hlo\n"
              "E Node busy, not copied: C:\\BT\\outbound\\00010006.hlo\n"
              "W WARNING: C:\\BT\\outbound.002\\00010003.hlo also maps to "
              "D:\\out\\H.2.1.3.0.fidonet; appended\n");
    // Nine lists are met, the .bsy flag not among them. Without the unreadable and the busy one 7
    // are handed over, and these divide into 2 created (00010001, 00010004), 2 merged (00010002,
    // 00010004y) and 3 unchanged (both lists of 00010003, and 00010004x).
    EXPECT_EQ(totals.met, 9);
    EXPECT_EQ(totals.copied, 7);
    EXPECT_EQ(totals.created, 2);
    EXPECT_EQ(totals.merged, 2);
    EXPECT_EQ(totals.unchanged, 3);
    EXPECT_EQ(output("H.2.1.3.0.fidonet"), "x\r\n~d\r\n");
    EXPECT_EQ(output("H.2.1.4.0.fidonet"), "e\r\nf\r\n");
  }
}

// Lines the old mailer has sent are not handed over: the log shows them
// where they stood, as "already sent" lines, small copies and large alike.
TEST_F(CopierFixture, SentLinesAreLoggedWhereTheyStoodAndNotHandedOver) {
  // The ~ has two meanings here: in a source it marks a line as sent, which is left out, and in
  // these destinations it is what # became. So #a arrives as ~a and ~sent does not arrive. The
  // last line is a sent one without a line end, and b before it keeps its CR LF.
  source("outbound/00010001.hlo", "#a\n~sent\nb\n~last");
  std::string big;
  // Four of the 2000 lines are sent ones: 7, 507, 1007 and 1507. want_big below leaves out the
  // same numbers.
  for (int i = 0; i < 2000; ++i) big += (i % 500 == 7 ? "~gone" : "#keep") + std::to_string(i) + "\n";
  source("outbound/00010002.hlo", big);
  output("H.2.1.3.0.fidonet") = "old\r\n";
  source("outbound/00010003.hlo", "~x\nnew\n");
  for (int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    report.seen.clear();
    host.files.erase("/D/out/H.2.1.1.0.fidonet");
    host.files.erase("/D/out/H.2.1.2.0.fidonet");
    output("H.2.1.3.0.fidonet") = "old\r\n";
    run(jobs, true);
    EXPECT_EQ(output("H.2.1.1.0.fidonet"), "~a\r\nb\r\n");
    EXPECT_EQ(output("H.2.1.3.0.fidonet"), "old\r\nnew\r\n");
    std::string want_big;
    for (int i = 0; i < 2000; ++i)
      if (i % 500 != 7) want_big += "~keep" + std::to_string(i) + "\r\n";
    EXPECT_EQ(output("H.2.1.2.0.fidonet"), want_big);
    std::string log = report.seen;
    EXPECT_NE(log.find("D containing ~a\nD already sent ~sent\nD containing b\nD already sent ~last\n"),
              std::string::npos);
    // The sent line is looked for together with its neighbours, so sent lines logged apart from
    // the others would fail here.
    EXPECT_NE(log.find("D containing ~keep6\nD already sent ~gone7\nD containing ~keep8\n"),
              std::string::npos);
    EXPECT_NE(log.find("D already sent ~gone1507\nD containing ~keep1508\n"), std::string::npos);
    EXPECT_NE(log.find("merged\nD already sent ~x\nD containing new\n"), std::string::npos);
  }
}

// The other mailer rewrites a destination between a merge's read and its
// rename: the merge is made again from what stands there then, at most
// three times; one that never stands still is a write failure that leaves
// it as the other mailer wrote it. Every step that reads a destination
// standing already looks again; a fresh one is never looked at.
TEST_F(CopierFixture, ADestinationRewrittenWhileItIsMergedIsMergedAgain) {
  const std::string dest = "/D/out/H.2.1.1.0.fidonet";
  const std::string merged_warning =
      "W WARNING: D:\\out\\H.2.1.1.0.fidonet existed before this run; merged\n";
  const std::string appended_warning =
      "W WARNING: C:\\BT\\outbound.002\\00010001.hlo also maps to "
      "D:\\out\\H.2.1.1.0.fidonet; appended\n";
  const std::string failed = "E Error writing D:\\out\\H.2.1.1.0.fidonet\n";
  // What stood at the destination when the step came to it.
  enum Standing { before_run, this_runs, after_listing };
  struct Case {
    const char* name;
    Standing standing;
    FakeHost::Rewriting writer;
    std::string after, seen;
    // How often the destination is opened, and how often it is looked at again before the rename.
    // Rewritten three times, it has 4 of each: three looks find a change, the fourth does not, and
    // the result is named. With a writer that never stops the fourth look finds a change as well,
    // and the merge fails with four x lines in place. Where looks are fewer than reads, the last
    // try needed no look: it added no line, or the destination was gone.
    std::size_t reads, looks;  // of the destination
    long merged, unchanged, write_failures;
  } cases[] = {
      {"rewritten once: merged again", before_run, {"sent\r\n", 1}, "old\r\nsent\r\n~a\r\n",
       merged_warning, 2, 2, 1, 0, 0},
      {"rewritten in place", before_run, {"sent\r\n", 1, 0, false, true},
       "old\r\nsent\r\n~a\r\n", merged_warning, 2, 2, 1, 0, 0},
      {"rewritten three times: the fourth read holds", before_run, {"x\r\n", 3},
       "old\r\nx\r\nx\r\nx\r\n~a\r\n", merged_warning, 4, 4, 1, 0, 0},
      {"the line it brought was added meanwhile: already there", before_run, {"~a\r\n", 1},
       "old\r\n~a\r\n", merged_warning, 2, 1, 0, 1, 0},
      {"sent and removed meanwhile: merged again from nothing", before_run, {"", 1, 0, true},
       "~a\r\n", merged_warning, 2, 1, 1, 0, 0},
      // The link is never read through: it counts as absent, and the
      // result, made from nothing, replaces it once it stands still.
      {"swapped for a link meanwhile: merged again from nothing over it", before_run,
       {"", 1, 0, false, false, true}, "~a\r\n", merged_warning, 1, 2, 1, 0, 0},
      {"never stands still", before_run, {"x\r\n", -1}, "old\r\nx\r\nx\r\nx\r\nx\r\n",
       merged_warning + failed, 4, 4, 0, 0, 1},
      {"an append to a destination this run wrote", this_runs, {"sent\r\n", 1},
       "~b\r\nsent\r\n~a\r\n", appended_warning, 2, 2, 1, 0, 0},
      {"an append that never stands still", this_runs, {"x\r\n", -1},
       "~b\r\nx\r\nx\r\nx\r\nx\r\n", appended_warning + failed, 4, 4, 0, 0, 1},
      {"a name taken after the listing", after_listing, {"sent\r\n", 1},
       "theirs\r\nsent\r\n~a\r\n", merged_warning, 2, 2, 1, 0, 0},
      {"a name taken after the listing that never stands still", after_listing, {"x\r\n", -1},
       "theirs\r\nx\r\nx\r\nx\r\nx\r\n", merged_warning + failed, 4, 4, 0, 0, 1},
  };
  for (const Case& c : cases) {
    for (int jobs : {1, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
      // host.special is not emptied here: each pass checks at its end that no link is left at the
      // destination, so none is carried into the next.
      SetUp();
      host.files.clear();
      host.opened.clear();
      host.looked.clear();
      report.seen.clear();
      report.causes.clear();
      // For the append, #b goes first from this outbound and makes the destination, and #a follows
      // from the other; so ~b stands in front, and the one list counted as merged is the second.
      source("outbound/00010001.hlo", c.standing == this_runs ? "#b\n" : "#a\n");
      // The other outbound's list joins the destination after another step.
      if (c.standing == this_runs) source("outbound.002/00010001.hlo", "#a\n");
      if (c.standing == before_run) output("H.2.1.1.0.fidonet") = "old\r\n";
      if (c.standing == after_listing)
        host.appear_at_publish[dest] = {EntryType::regular, "theirs\r\n"};
      source("outbound/00010002.hlo", "#c\n");
      host.rewrite_at_look[dest] = c.writer;
      run(jobs);
      EXPECT_EQ(output("H.2.1.1.0.fidonet"), c.after);
      EXPECT_EQ(output("H.2.1.2.0.fidonet"), "~c\r\n");
      EXPECT_EQ(report.seen, c.seen);
      EXPECT_EQ(std::count(host.opened.begin(), host.opened.end(), dest),
                static_cast<std::ptrdiff_t>(c.reads));
      // Compared with the same path repeated, so this also shows that no other destination was
      // looked at, the fresh one of 00010002 included.
      EXPECT_EQ(host.looked, std::vector<std::string>(c.looks, dest));
      EXPECT_EQ(totals.merged, c.merged);
      EXPECT_EQ(totals.unchanged, c.unchanged);
      EXPECT_EQ(totals.write_failures, c.write_failures);
      if (c.write_failures) {
        ASSERT_EQ(report.causes.size(), 1u);
        EXPECT_EQ(report.causes[0].host_path, dest);
        EXPECT_EQ(describe(report.causes[0].status), "changed while it was merged");
      }
      EXPECT_EQ(host.special.count(dest), 0u);
      EXPECT_EQ(host.outputs_open, 0);
      EXPECT_EQ(host.special.count(dest), 0u);
    }
  }
}
