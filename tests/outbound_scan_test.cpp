/*
 * Runs the outbound scan over directory trees held in a fake host and compares the resulting
 * transfer plan with what is expected. Most tests replay the plan as text: the notes due before a
 * step, the step's preamble, then an S line written here, so one comparison covers order, wording
 * and lines that must not appear. The others read the plan's counters, its steps or the causes
 * recorded with its errors. A domain table has to be filled before the scan, because its first
 * entry supplies the zone and domain of a plain OUTBOUND directory.
 */
#include "outbound/outbound_scan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>

#include "fake_host.h"
#include "recording_report.h"

namespace {

// The plan as the run would tell it: notes, then per step its preamble and
// "S source -> name", marked when an earlier step has the destination.
std::string render(const TransferPlan& plan, bool diagnostics) {
  RecordingReport r;
  // One cursor serves the whole replay: it remembers how far it has told the notes, so each call
  // adds only those due before step i. A new cursor per step would tell the earlier notes again.
  NoteCursor notes;
  const std::vector<PlanStep>& steps = plan.steps();
  for (std::uint32_t i = 0; i < steps.size(); ++i) {
    notes.emit_until(plan, i, r);
    emit_step_preamble(steps[i], diagnostics, r);
    // A step whose earlier index is set shares its destination with a previous step. With
    // 00010001.hlo and 00010001x.hlo both going to H.2.1.1.0.fidonet, the second line ends in
    // "(appended)".
    r.seen += "S " + plan.paths(steps[i]).flow_shown() + " -> " +
              plan.address(steps[i]).hold_name() +
              (steps[i].earlier != PlanStep::none ? " (appended)" : "") + "\n";
  }
  // Notes made after the last step have no step to precede, so they are told here. For a plan
  // without steps, as with a missing root, this call yields the whole text.
  notes.emit_until(plan, static_cast<std::uint32_t>(steps.size()), r);
  return r.seen;
}

// A directory tree for one scan, given relative to /C/BT, the host path where the helper builds
// it.
struct Tree {
  std::vector<std::string> files;  // under /C/BT; a trailing "/" makes a directory
  // Directories whose listing is made to fail, written without a trailing slash because they must
  // match the host path. The default lets a case leave them out.
  std::vector<std::string> unlistable = {};
};

// Builds the tree in a fresh host, scans it and returns the rendered plan. root_shown changes only
// how paths are written in messages; the disk is always read at /C/BT. When listed is given, it
// receives the directories the scan listed, in order.
std::string scan(const Tree& tree, const std::vector<std::string>& addresses,
                 bool diagnostics, std::vector<std::string>* listed = nullptr,
                 const std::string& root_shown = "C:\\BT") {
  FakeHost host;
  host.add_dir("/C/BT");
  for (const std::string& f : tree.files) {
    // back() needs a non-empty name. The trailing slash only marks a directory and is cut off
    // before the path reaches the host.
    if (f.back() == '/')
      host.add_dir("/C/BT/" + f.substr(0, f.size() - 1));
    else
      host.add_file("/C/BT/" + f, "x\n");
  }
  for (const std::string& d : tree.unlistable) host.fail_list.insert("/C/BT/" + d);
  DomainTable domains;
  // Each entry is a zone, a backslash and a domain, such as 2\fidonet. Checking the answer here
  // makes a refused entry show up as such, not as a puzzling difference in the plan.
  for (const std::string& a : addresses) EXPECT_EQ(domains.add_domain(a), 1);
  ScanRequest request;
  request.domains = &domains;
  request.root_shown = root_shown;
  request.root_host = "/C/BT";
  request.diagnostics = diagnostics;
  TransferPlan plan = scan_outbound_tree(host, request);
  if (listed) *listed = host.listed;
  return render(plan, diagnostics);
}

}  // namespace

// Destinations read H.zone.net.node.point.domain, with the numbers taken from hexadecimal names:
// 00640002.HLO in OUTBOUND.003 gives zone 3, net 0x0064 = 100, node 2 and point 0. Likewise
// outbound.1000 is zone 0x1000 = 4096. The expected lines follow the names sorted without regard
// to case, not the order in which a case lists its files. A bad extension is warned of on OUTBOUND
// or a known domain's name, as in three.old, while old.bak and OTHER.1 draw no line.
TEST(OutboundScan, TreesMapToTheirPlans) {
  struct Case {
    const char* name;
    Tree tree;
    // Order matters: the first entry is the primary one, used for OUTBOUND and as the fallback
    // domain that the "Fudging" warning speaks of.
    std::vector<std::string> addresses;
    std::string want;
  } cases[] = {
      {"zones from the extensions; other directories passed over",
       {{"outbound/00010002.hlo", "OUTBOUND.003/00640002.HLO", "outbound.1000/00010001.hlo",
         "outbound.0fff/00010001.hlo", "outbound.old/00010001.hlo", "outbound/00010002.out"}},
       {"2\\fidonet", "3\\three", "4096\\big"},
       "S C:\\BT\\outbound\\00010002.hlo -> H.2.1.2.0.fidonet\n"
       "S C:\\BT\\OUTBOUND.003\\00640002.HLO -> H.3.100.2.0.three\n"
       "W WARNING: C:\\BT\\outbound.0fff is not an outbound; passed over\n"
       "S C:\\BT\\outbound.1000\\00010001.hlo -> H.4096.1.1.0.big\n"
       "W WARNING: C:\\BT\\outbound.old is not an outbound; passed over\n"},
      {"a directory named after no domain is not handed over from, said once",
       {{"mail/00010001.hlo", "mail/00010002.hlo", "notes/readme.txt", "notes/00010001.hut",
         "points/00010003.pnt/00000001.hlo", "three/00010004.hlo", "Outbound/00010005.hlo",
         "old.bak/00010006.hlo", "three.old/00010007.hlo", "OTHER.1/00010008.hlo",
         "foonet.027/00010009.hlo", "foonet.027/0001000a.hlo", "THREE.005/0001000b.hlo",
         "Fidonet.004/0001000c.hlo"}},
       {"2\\fidonet", "3\\three"},
       "W WARNING: Fudging default domain for 4:1\n"
       "S C:\\BT\\Fidonet.004\\0001000c.hlo -> H.4.1.12.0.fidonet\n"
       "W WARNING: C:\\BT\\foonet.027 is not handed over: its domain is not known; name it "
       "in an AKA line\n"
       "W WARNING: C:\\BT\\mail is not handed over: its domain is not known; name it in an "
       "AKA line\n"
       "W WARNING: C:\\BT\\notes\\00010001.hut is not handed over\n"
       "S C:\\BT\\Outbound\\00010005.hlo -> H.2.1.5.0.fidonet\n"
       "W WARNING: C:\\BT\\points is not handed over: its domain is not known; name it in "
       "an AKA line\n"
       "S C:\\BT\\three\\00010004.hlo -> H.3.1.4.0.three\n"
       "S C:\\BT\\THREE.005\\0001000b.hlo -> H.5.1.11.0.three\n"
       "W WARNING: C:\\BT\\three.old is not an outbound; passed over\n"},
      {"hidden directories are never entered",
       {{".hidden/00010001.hlo", "outbound/.x.pnt/00000001.hlo", "outbound/00010001.hlo"}},
       {"2\\fidonet"},
       "S C:\\BT\\outbound\\00010001.hlo -> H.2.1.1.0.fidonet\n"},
      {"point directories, the fallback warned once for them",
       {{"outbound.005/00A1000F.PNT/0000000A.HLO", "outbound.005/00A1000F.PNT/0000000b.hlo",
         "outbound.005/00A1000F.PNT/sub/", "outbound.005/00A1000F.HLO"}},
       {"2\\fidonet"},
       "W WARNING: Fudging default domain for 5:161\n"
       "S C:\\BT\\outbound.005\\00A1000F.HLO -> H.5.161.15.0.fidonet\n"
       "W WARNING: Fudging default domain for 5:161\n"
       "S C:\\BT\\outbound.005\\00A1000F.PNT\\0000000A.HLO -> H.5.161.15.10.fidonet\n"
       "S C:\\BT\\outbound.005\\00A1000F.PNT\\0000000b.hlo -> H.5.161.15.11.fidonet\n"},
      {"domain outbounds take their domain and zone",
       {{"othernet/00640002.hlo", "othernet.00b/00c80005.hlo", "fidonet.003/00010001.hlo"}},
       {"2\\fidonet", "10\\othernet", "11\\othernet"},
       "W WARNING: Fudging default domain for 3:1\n"
       "S C:\\BT\\fidonet.003\\00010001.hlo -> H.3.1.1.0.fidonet\n"
       "S C:\\BT\\othernet\\00640002.hlo -> H.10.100.2.0.othernet\n"
       "S C:\\BT\\othernet.00b\\00c80005.hlo -> H.11.200.5.0.othernet\n"},
      {"two sources for one destination",
       {{"outbound/00010001.hlo", "outbound/00010001x.hlo", "outbound.002/00010001.HLO"}},
       {"2\\fidonet"},
       "S C:\\BT\\outbound\\00010001.hlo -> H.2.1.1.0.fidonet\n"
       "S C:\\BT\\outbound\\00010001x.hlo -> H.2.1.1.0.fidonet (appended)\n"
       "S C:\\BT\\outbound.002\\00010001.HLO -> H.2.1.1.0.fidonet (appended)\n"},
      {"directories that cannot be listed are reported, the walk goes on",
       {{"outbound/00010001.hlo", "outbound/00010002.pnt/00000001.hlo",
         "outbound.003/00010001.hlo"},
        {"outbound/00010002.pnt", "outbound.003"}},
       {"2\\fidonet", "3\\three"},
       "S C:\\BT\\outbound\\00010001.hlo -> H.2.1.1.0.fidonet\n"
       "E Error reading C:\\BT\\outbound\\00010002.pnt\n"
       "E Error reading C:\\BT\\outbound.003\n"},
      {"busy nodes and points are kept back; a node's flag spares its points",
       {{"outbound/00010001.hlo", "outbound/00010001.BSY", "outbound/00010002.hlo",
         "outbound/00010002.csy", "outbound/00010001.pnt/00000001.hlo",
         "outbound/00010001.pnt/00000002.hlo", "outbound/00010001.pnt/00000002.bsy",
         "outbound/00010003.hlo"}},
       {"2\\fidonet"},
       "E Node busy, not copied: C:\\BT\\outbound\\00010001.hlo\n"
       "S C:\\BT\\outbound\\00010001.pnt\\00000001.hlo -> H.2.1.1.1.fidonet\n"
       "E Node busy, not copied: C:\\BT\\outbound\\00010001.pnt\\00000002.hlo\n"
       "E Node busy, not copied: C:\\BT\\outbound\\00010002.hlo\n"
       "S C:\\BT\\outbound\\00010003.hlo -> H.2.1.3.0.fidonet\n"},
      {"mail that is not handed over is named",
       {{"outbound/00010001.hut", "outbound/00010001.REQ", "outbound/00010001.pnt/00000001.Hut",
         "outbound/00010001.hlo", "outbound/0001.hut"}},
       {"2\\fidonet"},
       "S C:\\BT\\outbound\\00010001.hlo -> H.2.1.1.0.fidonet\n"
       "W WARNING: C:\\BT\\outbound\\00010001.hut is not handed over\n"
       "W WARNING: C:\\BT\\outbound\\00010001.pnt\\00000001.Hut is not handed over\n"
       "W WARNING: C:\\BT\\outbound\\00010001.REQ is not handed over\n"},
      {"hold files in the root itself",
       {{"00010001.hlo", "00010002.HLO", "outbound/00010003.hlo"}},
       {"2\\fidonet"},
       "E BINKLEYPATH C:\\BT is itself an outbound directory; name the directory above it\n"
       "S C:\\BT\\outbound\\00010003.hlo -> H.2.1.3.0.fidonet\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Diagnostics are off, so the expected texts hold no D lines; warnings and errors are told
    // regardless.
    EXPECT_EQ(scan(c.tree, c.addresses, false), c.want);
  }
}

// With diagnostics on, each "found" line stands directly before the step or point directory it
// belongs to. The busy 00A1000E.hlo gets its error and no "found" line. The numbers are shown in
// decimal: 00A1000F is net 161, node 15, and 0000000A is point 10.
TEST(OutboundScan, DiagnosticsInWalkOrder) {
  // The files are given out of walk order on purpose: othernet.00b sorts before outbound, and
  // 00A1000E before 00A1000F.
  Tree tree{{"outbound/00A1000F.PNT/0000000A.HLO", "outbound/00A1000F.HLO",
             "othernet.00b/00c80005.hlo", "outbound/00A1000E.bsy", "outbound/00A1000E.hlo"}};
  EXPECT_EQ(scan(tree, {"2\\fidonet", "11\\othernet"}, true),
            "D domain outbound C:\\BT\\othernet.00b is othernet zone 11\n"
            "D found .HLO for net = 200, node = 5\n"
            "S C:\\BT\\othernet.00b\\00c80005.hlo -> H.11.200.5.0.othernet\n"
            "E Node busy, not copied: C:\\BT\\outbound\\00A1000E.hlo\n"
            "D found .HLO for net = 161, node = 15\n"
            "S C:\\BT\\outbound\\00A1000F.HLO -> H.2.161.15.0.fidonet\n"
            "D found .PNT for net = 161, node = 15\n"
            "D fidonet#2:161/15.? .. processing PNT directory C:\\BT\\outbound\\00A1000F.PNT\n"
            "D found .HLO for net = 161, node = 15, point = 10\n"
            "S C:\\BT\\outbound\\00A1000F.PNT\\0000000A.HLO -> H.2.161.15.10.fidonet\n");
}

// Every message that names a path joins it as BINKLEYPATH was written, down
// to the deepest name: a backslash in a name found on the disk does not
// turn a host path's joins into backslashes.
TEST(OutboundScan, NamesJoinAsTheRootWasWritten) {
  // The point directory has a backslash within its own name. Its first eight digits still give net
  // 1, node 10, and the characters between them and .pnt do not matter.
  Tree tree{{"othernet/00010002.hlo", "outbound/00010001.hut", "outbound/00010003.bsy",
             "outbound/00010003.hlo", "outbound/0001000a\\x.pnt/00000001.hlo",
             "outbound/0001000a\\x.pnt/00000002.req"}};
  struct Case {
    const char* root;
    const char* sep;  // between the root and what follows
    const char* join;  // below that
  } cases[] = {
      {"/C/BT", "/", "/"},
      {"/C/BT/", "", "/"},
      {"bt", "/", "/"},
      {"C:/BT", "\\", "\\"},
      {"c:", "\\", "\\"},
      {"\\C\\BT", "\\", "\\"},
      {"C:\\BT\\", "\\", "\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    // A root that already ends in a separator gets none added, hence the empty sep for "/C/BT/"
    // and "C:\BT\". A drive letter decides for backslashes even where the root was written with a
    // slash, as in "C:/BT".
    std::string r = std::string(c.root) + c.sep, j = c.join;
    // The backslash before x.pnt is part of the name and stays the same for every root; only the
    // joins around it vary. Under /C/BT this is /C/BT/outbound/0001000a\x.pnt.
    std::string point = r + "outbound" + j + "0001000a\\x.pnt";
    EXPECT_EQ(scan(tree, {"2\\fidonet", "3\\othernet"}, true, nullptr, c.root),
              "D domain outbound " + r + "othernet is othernet zone 3\n"
              "D found .HLO for net = 1, node = 2\n"
              "S " + r + "othernet" + j + "00010002.hlo -> H.3.1.2.0.othernet\n"
              "W WARNING: " + r + "outbound" + j + "00010001.hut is not handed over\n"
              "E Node busy, not copied: " + r + "outbound" + j + "00010003.hlo\n"
              "D found .PNT for net = 1, node = 10\n"
              "D fidonet#2:1/10.? .. processing PNT directory " + point + "\n"
              "D found .HLO for net = 1, node = 10, point = 1\n"
              "S " + point + j + "00000001.hlo -> H.2.1.10.1.fidonet\n"
              "W WARNING: " + point + j + "00000002.req is not handed over\n");
  }
}

// The causes the walk's errors carry, which their detail lines show: a
// busy node names its first busy flag in listing order and when it was
// made; an unlistable directory its host path and the system's error; a
// root that holds hold files names nothing on the host.
TEST(OutboundScan, ErrorsCarryWhatTheirDetailLinesShow) {
  // No hold file in this tree can be handed over: each is busy, lies in the root or sits in a
  // directory that cannot be listed. The plan therefore has errors but no steps.
  FakeHost host;
  for (const char* f : {"/C/BT/00010009.hlo", "/C/BT/outbound/00010001.hlo",
                        "/C/BT/outbound/00010001.csy", "/C/BT/outbound/00010001.BSY",
                        "/C/BT/outbound/00010002.pnt/00000003.hlo",
                        "/C/BT/outbound/00010002.pnt/00000003.bsy",
                        "/C/BT/outbound/00010004.hlo", "/C/BT/outbound/00010004.bsy",
                        "/C/BT/outbound/00010005.hlo", "/C/BT/outbound/00010005.bsy",
                        "/C/BT/outbound.003/00010001.hlo"})
    host.add_file(f, "x\n");
  // Removed when the session ended, between the listing and the look at
  // its time; and a flag whose time cannot be read for another reason.
  host.fail_mtime["/C/BT/outbound/00010004.bsy"] = ENOENT;
  // A flag whose time cannot be read still holds its node back. Only the reason changes, giving
  // the system's error text in place of a time.
  host.fail_mtime["/C/BT/outbound/00010005.bsy"] = EACCES;
  host.fail_list.insert("/C/BT/outbound.003");
  host.mtimes["/C/BT/outbound/00010001.BSY"] = 1772874300;  // 2026-03-07 09:05 UTC
  // Both flags belong to node 00010001, and .BSY sorts before .csy although it was added later.
  // The far earlier time given to .csy would show in the reason if the wrong flag were picked.
  host.mtimes["/C/BT/outbound/00010001.csy"] = 1;
  // This is 23:59:59 on the first day of 1970. The reason is expected to say 23:59, so seconds are
  // dropped and not rounded up to the next day.
  host.mtimes["/C/BT/outbound/00010002.pnt/00000003.bsy"] = 86399;
  DomainTable domains;
  domains.add_domain("2\\fidonet");
  domains.add_domain("3\\three");
  ScanRequest request;
  request.domains = &domains;
  request.root_shown = "C:\\BT";
  request.root_host = "/C/BT";
  TransferPlan plan = scan_outbound_tree(host, request);
  RecordingReport report;
  // Passing the number of steps asks for every note at once, so a temporary cursor is enough. Step
  // preambles are not replayed, which leaves only the causes of the walk's own errors in the
  // report.
  NoteCursor().emit_until(plan, static_cast<std::uint32_t>(plan.steps().size()), report);
  // The entries stand in walk order, starting with the error about hold files in the root, whose
  // cause is empty.
  struct Want {
    const char* path;
    int error;
    const char* reason;
  } want[] = {
      {"", 0, ""},
      {"/C/BT/outbound/00010001.BSY", 0, "busy since 2026-03-07 09:05"},
      {"/C/BT/outbound/00010002.pnt/00000003.bsy", 0, "busy since 1970-01-01 23:59"},
      {"/C/BT/outbound/00010004.bsy", 0, "busy (its flag was removed while it was looked at)"},
      {"/C/BT/outbound/00010005.bsy", 0, "busy (Permission denied)"},
      {"/C/BT/outbound.003", EACCES, ""},
  };
  // The count must match before the loop indexes into causes, so this check ends the test on a
  // mismatch; it prints the recorded text to show which error is extra or absent.
  ASSERT_EQ(report.causes.size(), std::size(want)) << report.seen;
  for (std::size_t k = 0; k < std::size(want); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(report.causes[k].host_path, want[k].path);
    // The error number is set only for the directory that could not be listed. For a busy node it
    // stays 0 even when reading the flag's time failed, because that failure is told in the
    // reason.
    EXPECT_EQ(report.causes[k].status.error, want[k].error);
    EXPECT_EQ(report.causes[k].reason, want[k].reason);
  }
}

// A root that cannot be listed gives exactly one error and no steps. In a tree that exists, the
// listings are the root, its outbound and the point directory, each once and a parent before its
// child.
TEST(OutboundScan, AMissingRootIsAnErrorAndNoFlowFileIsOpened) {
  FakeHost host;
  DomainTable domains;
  domains.add_domain("2\\fidonet");
  ScanRequest request;
  request.domains = &domains;
  request.root_shown = "C:\\NONE";
  request.root_host = "/C/NONE";
  EXPECT_EQ(render(scan_outbound_tree(host, request), false), "E Error reading C:\\NONE\n");
  std::vector<std::string> listed;
  // The rendered plan is not needed here; the call is made for the list of directories it fills
  // in.
  scan({{"outbound/00010001.hlo", "outbound/00010001.pnt/00000001.hlo"}}, {"2\\x"}, false,
       &listed);
  EXPECT_EQ(listed, (std::vector<std::string>{"/C/BT", "/C/BT/outbound",
                                              "/C/BT/outbound/00010001.pnt"}));
}

namespace {

// A tree under /C/BT as FakeHost holds it: a trailing "/" makes a
// directory, "=" gives a file its text.
TransferPlan walk(FakeHost& host, const std::vector<std::string>& files,
                  const std::vector<std::string>& addresses, DomainTable& domains, bool move,
                  bool diagnostics) {
  // Unlike the scan helper above, this one works on the caller's host and domain table and returns
  // the plan itself, so that a test can set up the host first and query the plan's counters
  // afterwards. The request holds the table by pointer, and the caller keeps it alive alongside
  // the plan.
  host.add_dir("/C/BT");
  for (const std::string& f : files) {
    // The first "=" ends the path and everything after it is the file's text, so the text may hold
    // further ones but the path may not. Without one, the file gets the same placeholder line as
    // in the scan helper.
    std::size_t eq = f.find('=');
    if (f.back() == '/')
      host.add_dir("/C/BT/" + f.substr(0, f.size() - 1));
    else if (eq != std::string::npos)
      host.add_file("/C/BT/" + f.substr(0, eq), f.substr(eq + 1));
    else
      host.add_file("/C/BT/" + f, "x\n");
  }
  for (const std::string& a : addresses) EXPECT_EQ(domains.add_domain(a), 1);
  ScanRequest request;
  request.domains = &domains;
  request.root_shown = "C:\\BT";
  request.root_host = "/C/BT";
  request.diagnostics = diagnostics;
  request.move = move;
  return scan_outbound_tree(host, request);
}

}  // namespace

// Nothing is taken from a directory whose domain is not known, in a copy as
// in a move: its flow files, its claim and its point's flow file are met
// and left, nothing is looked at for a session there, its stale flags and
// temporaries stay, and only the mail that is never handed over is still
// named and counted.
TEST(OutboundScan, ADirectoryWhoseDomainIsNotKnownIsLeftAlone) {
  // Four entries here would be handed over if the domain were known: 00010002.hlo, the claim
  // 00010003.hlo.hxfmove, 00010006.hlo and 00000001.hlo in the point directory 00010004.pnt. The
  // counters checked below rest on these four, so a change to this list must be carried over to
  // them.
  const std::vector<std::string> tree = {
      "mail/00010001.hut",
      "mail/00010002.hlo",
      "mail/00010002.bsy=12 holdxfer hub\n",  // this program's, stale
      "mail/00010003.hlo.hxfmove",
      "mail/.hxf.1.2.tmp",
      "mail/00010004.pnt/00000001.hlo",
      "mail/00010004.pnt/00000001.bsy=12 holdxfer hub\n",
      "mail/00010004.pnt/00000002.req",
      "mail/00010004.pnt/00000003.flo",
      "mail/00010005.pnt/",
      "mail/00010006.bsy",  // a session: no busy check is made here
      "mail/00010006.hlo",
      "mail/00010006.CUT",
      "outbound/00010001.hlo",
      "outbound/00010001.bsy=12 holdxfer hub\n",
  };
  // The warning about the directory comes once, however many files it holds back. It follows the
  // line for 00010001.hut because that name sorts before 00010002.hlo, the first flow file met.
  const std::string said =
      "W WARNING: C:\\BT\\mail\\00010001.hut is not handed over\n"
      "W WARNING: C:\\BT\\mail is not handed over: its domain is not known; name it in an "
      "AKA line\n"
      "W WARNING: C:\\BT\\mail\\00010004.pnt\\00000002.req is not handed over\n";
  for (bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "copy");
    FakeHost host;
    // This is the name in the text of the .bsy files, which makes those flags count as this
    // program's own and not as another host's.
    host.node = "hub";
    DomainTable domains;
    TransferPlan plan = walk(host, tree, {"2\\fidonet"}, domains, move, true);
    // The outbound's stale flag does not hold its node back in either mode, so the step is planned
    // both times. Only a move removes the flag, and says so.
    EXPECT_EQ(render(plan, true),
              said + (move ? "D removed stale flag C:\\BT\\outbound\\00010001.bsy\n" : "") +
                  "D found .HLO for net = 1, node = 1\n"
                  "S C:\\BT\\outbound\\00010001.hlo -> H.2.1.1.0.fidonet\n");
    // Met once each, not handed over, and a failure of the run each.
    EXPECT_EQ(plan.held_back(), 4);
    EXPECT_EQ(plan.left_in_place(), 4);
    EXPECT_EQ(plan.walk_errors(), 4);
    // 00010006.bsy stands beside a flow file, yet counts as no busy node, because the whole
    // directory is held back before flags matter.
    EXPECT_EQ(plan.walk_busy(), 0);
    // Counting goes on in the unknown directory and its points: the packet is 00010001.hut, the
    // request 00000002.req, and the two of other flavours are 00000003.flo and 00010006.CUT.
    EXPECT_EQ(plan.left_mail().packets, 1);
    EXPECT_EQ(plan.left_mail().requests, 1);
    EXPECT_EQ(plan.left_mail().other_flavours, 2);
    // The stale flags and the temporary stay: only the outbound's flag goes.
    ASSERT_EQ(plan.leftovers().size(), move ? 1u : 0u);
    // A copy leaves no leftovers, so the first element may be read only in a move.
    if (move) {
      EXPECT_EQ(plan.dir_host(plan.leftovers()[0].dir), "/C/BT/outbound");
    }
  }
  // An empty point directory is warned of, and nothing is left there.
  for (bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "copy");
    FakeHost host;
    DomainTable domains;
    // The empty point directory alone brings on the warning; neither readme.txt nor the .dlo file
    // is something to hand over.
    TransferPlan plan = walk(host, {"mail/00010005.pnt/", "mail/readme.txt", "mail/00010001.dlo"},
                             {"2\\fidonet"}, domains, move, false);
    EXPECT_EQ(render(plan, false),
              "W WARNING: C:\\BT\\mail is not handed over: its domain is not known; name it in "
              "an AKA line\n");
    // Nothing was held back, so the warning by itself does not count as an error of the walk.
    EXPECT_EQ(plan.held_back(), 0);
    EXPECT_EQ(plan.walk_errors(), 0);
    // The .dlo file is counted although nothing is named for it and its directory has no known
    // domain.
    EXPECT_EQ(plan.left_mail().other_flavours, 1);
  }
}

// The mail that stays for the old mailer is counted in every directory
// walked, by kind, whether or not each .hut and .req file is also named:
// other flavours' flow files and packets by their names alone, never a
// directory, never a name without eight hexadecimal digits first.
TEST(OutboundScan, MailLeftForTheOldMailerIsCountedByKind) {
  // The nine of other flavours are the .CLO, .dlo, .Flo, .ilo, .cut, .dut, .OUT and .iut files in
  // outbound and the .flo file in the point directory. Left out are the directory 00010003.flo,
  // the names 0001000x.flo and 0001.out with too few digits, the .flo.bak file, and what lies in
  // outbound.old or in the root, neither of which is walked as an outbound.
  const std::vector<std::string> tree = {
      "outbound/00010001.hut",    "outbound/00010001.REQ", "outbound/00010001.hlo",
      "outbound/00010001.CLO",    "outbound/00a1000f1.dlo", "outbound/00010002.Flo",
      "outbound/00010002.ilo",    "outbound/00010002.cut", "outbound/00010002.dut",
      "outbound/00010002.OUT",    "outbound/00010002.iut", "outbound/00010003.flo/",
      "outbound/0001000x.flo",    "outbound/0001.out",     "outbound/00010003.bsy",
      "outbound/00010003.hlo",    "outbound/00010003.flo.bak",
      "outbound/00010004.pnt/00000001.hut", "outbound/00010004.pnt/00000001.flo",
      "outbound.003/00010001.req", "outbound.old/00010001.hut", "outbound.old/00010001.flo",
      "00010001.flo",
  };
  for (bool named : {true, false}) {
    SCOPED_TRACE(named ? "named" : "counted only");
    FakeHost host;
    for (const std::string& f : tree) {
      if (f.back() == '/')
        host.add_dir("/C/BT/" + f.substr(0, f.size() - 1));
      else
        host.add_file("/C/BT/" + f, "x\n");
    }
    DomainTable domains;
    domains.add_domain("2\\fidonet");
    ScanRequest request;
    request.domains = &domains;
    request.root_shown = "C:\\BT";
    request.root_host = "/C/BT";
    // This switch decides only whether .hut and .req files get a line each; the counts below must
    // be the same either way.
    request.name_left_behind = named;
    TransferPlan plan = scan_outbound_tree(host, request);
    EXPECT_EQ(plan.left_mail().packets, 2);
    EXPECT_EQ(plan.left_mail().requests, 2);
    EXPECT_EQ(plan.left_mail().other_flavours, 9);
    std::string lines = render(plan, false);
    EXPECT_EQ(lines.find("is not handed over") != std::string::npos, named) << lines;
    // The busy error has to appear in both rounds: switching off the naming of left mail must not
    // silence mail that was held back.
    EXPECT_NE(lines.find("Node busy, not copied: C:\\BT\\outbound\\00010003.hlo"),
              std::string::npos);
  }
}

// Why each outbound has its zone, which the dry run names: the extension
// wherever there is one, else the domain table's entry the name finds
// (the primary entry for OUTBOUND and the primary domain's name); a
// directory named after no domain has no zone, for nothing is planned
// from it.
TEST(OutboundScan, EachOutboundKnowsWhyItHasItsZone) {
  // Six of the eight directories appear in the result. The table holds othernet twice, with zones
  // 10 and 11, to show that a name without an extension takes the first entry.
  FakeHost host;
  DomainTable domains;
  TransferPlan plan =
      walk(host,
           {"outbound/00010001.hlo", "OUTBOUND.003/00010001.hlo", "Fidonet/00010001.hlo",
            "fidonet.004/00010001.hlo", "othernet/00010001.hlo", "OTHERNET.00b/00010001.hlo",
            "mail/00010001.pnt/00000001.hlo", "empty.005/00010001.hut"},
           {"2\\fidonet", "10\\OtherNet", "11\\othernet"}, domains, false, false);
  std::string seen;
  // A value that is no outbound's index, so the first step always starts a new line.
  std::uint32_t last = TransferPlan::no_parent;
  for (const PlanStep& step : plan.steps()) {
    std::uint32_t outbound = plan.outbound_of(step);
    // Steps of one outbound follow each other in the plan, so comparing with the previous one is
    // enough to write each outbound once.
    if (outbound == last) continue;
    last = outbound;
    seen += plan.dir_shown(outbound) + " " + std::to_string(step.zone) + ": " +
            plan.zone_reason(outbound) + "\n";
  }
  // The reason quotes the table's spelling, OtherNet, while the path keeps the disk's. The mail
  // and empty.005 directories are absent because they yield no steps: one has no known domain, the
  // other holds only a .hut file.
  EXPECT_EQ(seen,
            "C:\\BT\\Fidonet 2: the first ADDRESS\n"
            "C:\\BT\\fidonet.004 4: its extension\n"
            "C:\\BT\\othernet 10: the first entry for OtherNet\n"
            "C:\\BT\\OTHERNET.00b 11: its extension\n"
            "C:\\BT\\outbound 2: the first ADDRESS\n"
            "C:\\BT\\OUTBOUND.003 3: its extension\n");
}
