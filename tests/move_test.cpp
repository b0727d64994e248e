// The move on the fake host: claims, flags, what a move leaves and what it
// says, run through the run driver as a sysop runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_host.h"
#include "outbound/claim.h"
#include "outbound/move.h"
#include "outbound/outbound_scan.h"
#include "recording_report.h"
#include "run/program.h"
#include "run/run_driver.h"

namespace {

// Gives zone 2 and the name fidonet, which return in each output's name, as in H.2.1.1.0.fidonet;
// net and node come from the flow file's own name.
const char* basic = "ADDRESS 2\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n";
// Host forms of the directories that the control text leads to: D: becomes /D and C:\\BT becomes
// /C/BT. The closing slash lets a file name follow directly and keeps files_under from matching a
// sibling whose name merely starts the same way.
const std::string out = "/D/plume/mailer/outbound_mail/";
const std::string ob = "/C/BT/outbound/";

struct Moved {
  int status;
  std::string out, err;
};

Moved run(FakeHost& host, std::vector<std::string> args, int jobs = 1,
          const std::string& control = basic) {
  host.add_file("/work/HOLDXFER.CTL", control);
  host.add_dir("/D/plume/mailer/outbound_mail");
  host.env["HOLDXFER_JOBS"] = std::to_string(jobs);
  host.out_text.clear();
  host.err_text.clear();
  args.insert(args.begin(), "holdxfer");
  args.push_back("/work/HOLDXFER.CTL");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  int status = run_holdxfer(host, static_cast<int>(argv.size()), argv.data());
  return Moved{status, host.out_text, host.err_text};
}

// The files under a directory, one a line, sorted, with their bytes.
std::string files_under(const FakeHost& host, const std::string& dir) {
  // The map is ordered by path, which makes the result sorted without further work. Each entry
  // ends in "|" because the bytes may hold line feeds of their own.
  std::string all;
  for (const auto& f : host.files)
    if (f.first.compare(0, dir.size(), dir) == 0) all += f.first + "=" + f.second + "|";
  return all;
}

std::string summary_of(const std::string& out) {
  std::size_t at = out.find(" hold flow files moved");
  if (at == std::string::npos) return "";
  std::size_t from = out.rfind('\n', at) + 1;
  return out.substr(from, out.find('\n', at) - from);
}

}  // namespace

// Each case is a tree before the move and what stays in the outbound after
// it, with the outputs, the status and what standard error says.
TEST(Move, HandsOverWhatItCanAndLeavesTheRestForTheNextRun) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> tree;  // under /C/BT/outbound/
    void (*setup)(FakeHost&);
    int status;
    std::string stays;    // files left under the outbound
    std::string outputs;  // files in the output directory
    std::string err;
    std::string summary;
  } cases[] = {
      {"two nodes and a point are moved",
       {{"00010001.hlo", "#a\n"}, {"00010002.HLO", "b\n"}, {"00010003.pnt/00000001.hlo", "c\n"},
        {"00010001.pkt", "packet"}},
       nullptr, 0, ob + "00010001.pkt=packet|",
       out + "H.2.1.1.0.fidonet=~a\r\n|" + out + "H.2.1.2.0.fidonet=b\r\n|" + out +
           "H.2.1.3.1.fidonet=c\r\n|",
       "", "3 of 3 hold flow files moved (3 new, 0 merged, 0 already there)"},
      {"two flow files of one node are claimed one after another",
       {{"00A1000F.HLO", "a\n"}, {"00a1000f1.hlo", "b\n"}}, nullptr, 0, "",
       out + "H.2.161.15.0.fidonet=a\r\nb\r\n|", "",
       "2 of 2 hold flow files moved (1 new, 1 merged, 0 already there)"},
      {"a busy node stays; a flag in another spelling holds its node back",
       {{"00010001.hlo", "a\n"}, {"00010001.bsy", "77\n"}, {"00010002.hlo", "b\n"}},
       [](FakeHost& h) { h.special[ob + "00010002.CSY"] = EntryType::regular; }, 75,
       ob + "00010001.bsy=77\n|" + ob + "00010001.hlo=a\n|" + ob + "00010002.hlo=b\n|", "",
       "Node busy, not copied: C:\\BT\\outbound\\00010001.hlo\n"
       "  /C/BT/outbound/00010001.bsy: busy since 1970-01-01 00:00\n"
       "Node busy, not copied: C:\\BT\\outbound\\00010002.hlo\n"
       "  /C/BT/outbound/00010002.CSY: busy since 1970-01-01 00:00\n"
       "Some nodes are busy; run again later.\n",
       "0 of 2 hold flow files moved (0 new, 0 merged, 0 already there)"},
      {"no flag can be made: the flow file stays",
       {{"00010001.hlo", "a\n"}}, [](FakeHost& h) { h.fail_flag.insert("/C/BT/outbound"); }, 5,
       ob + "00010001.hlo=a\n|", "",
       "Error writing C:\\BT\\outbound\\00010001.bsy\n"
       "  /C/BT/outbound/00010001.bsy: Permission denied\n"
       "Unable to read the input files.\n",
       "0 of 1 hold flow files moved (0 new, 0 merged, 0 already there)"},
      {"a claim an interrupted move left is finished; a flow file beside its claim waits",
       {{"00010001.hlo.hxfmove", "#a\n"}, {"00010002.hlo", "new\n"},
        {"00010002.hlo.hxfmove", "old\n"}},
       [](FakeHost& h) { h.files[out + "H.2.1.1.0.fidonet"] = "~a\r\n"; }, 75,
       ob + "00010002.hlo=new\n|",
       out + "H.2.1.1.0.fidonet=~a\r\n|" + out + "H.2.1.2.0.fidonet=old\r\n|",
       "Node busy, not copied: C:\\BT\\outbound\\00010002.hlo\n"
       "  /C/BT/outbound/00010002.hlo.hxfmove: claimed by an interrupted move\n"
       "Some nodes are busy; run again later.\n",
       "2 of 3 hold flow files moved (1 new, 0 merged, 1 already there)"},
      {"this program's stale flags are removed, another's are kept",
       {{"00010001.hlo", "a\n"}, {"00010001.bsy", "999 holdxfer hub\n"},
        {"00010002.hlo", "b\n"}, {"00010002.bsy", ""}, {"00010003.hlo", "c\n"},
        {"00010003.bsy", "999 holdxfer otherhost\n"}, {"00010004.bsy", "4711 holdxfer hub\n"},
        {".hxf.12.3.tmp", "half"}},
       [](FakeHost& h) {
         h.booted = 100;
         h.mtimes[ob + "00010002.bsy"] = 50;
       },
       75,
       ob + "00010003.bsy=999 holdxfer otherhost\n|" + ob + "00010003.hlo=c\n|" + ob +
           "00010004.bsy=4711 holdxfer hub\n|",
       out + "H.2.1.1.0.fidonet=a\r\n|" + out + "H.2.1.2.0.fidonet=b\r\n|",
       "Node busy, not copied: C:\\BT\\outbound\\00010003.hlo\n"
       "  /C/BT/outbound/00010003.bsy: busy since 1970-01-01 00:00\n"
       "Some nodes are busy; run again later.\n",
       "2 of 3 hold flow files moved (2 new, 0 merged, 0 already there)"},
      {"a copy that fails renames its claim back",
       {{"00010001.hlo", "a\n"}, {"00010002.hlo", "b\n"}},
       [](FakeHost& h) { h.add_dir(out + "H.2.1.1.0.fidonet"); }, 6, ob + "00010001.hlo=a\n|",
       out + "H.2.1.2.0.fidonet=b\r\n|",
       "Error writing D:\\plume\\mailer\\outbound_mail\\H.2.1.1.0.fidonet\n"
       "  /D/plume/mailer/outbound_mail/H.2.1.1.0.fidonet: not a regular file\n"
       "Unable to write the output files.\n",
       "1 of 2 hold flow files moved (1 new, 0 merged, 0 already there)"},
      {"a claim a writer appended to is merged again",
       {{"00010001.hlo", "a\n"}},
       [](FakeHost& h) {
         h.append_at_naming[out + "H.2.1.1.0.fidonet"] = {ob + "00010001.hlo.hxfmove", "late\n"};
       },
       0, "", out + "H.2.1.1.0.fidonet=a\r\nlate\r\n|", "",
       "1 of 1 hold flow files moved (1 new, 0 merged, 0 already there)"},
      {"a 0x1A a writer appended is dropped when the claim is merged again",
       {{"00010001.hlo", "a\n"}},
       [](FakeHost& h) {
         h.append_at_naming[out + "H.2.1.1.0.fidonet"] = {ob + "00010001.hlo.hxfmove",
                                                           "\x1a#late\n"};
       },
       0, "", out + "H.2.1.1.0.fidonet=a\r\n~late\r\n|", "",
       "1 of 1 hold flow files moved (1 new, 0 merged, 0 already there)"},
      {"a claim that keeps changing is kept for the next run",
       {{"00010001.hlo", "a\n"}},
       [](FakeHost& h) { h.append_at_sync[ob + "00010001.hlo.hxfmove"] = "more\n"; }, 75,
       ob + "00010001.hlo.hxfmove=a\nmore\nmore\nmore\nmore\n|",
       out + "H.2.1.1.0.fidonet=a\r\nmore\r\n|",
       "C:\\BT\\outbound\\00010001.hlo changed while it was moved; kept for the next run\n"
       "Some nodes are busy; run again later.\n",
       "0 of 1 hold flow files moved (0 new, 0 merged, 0 already there)"},
  };
  for (const Case& c : cases) {
    for (int jobs : {1, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
      FakeHost host;
      host.add_dir("/C/BT/outbound");
      for (const auto& f : c.tree) host.add_file(ob + f.first, f.second);
      host.add_dir("/D/plume/mailer/outbound_mail");
      if (c.setup) c.setup(host);
      Moved m = run(host, {"--move"}, jobs);
      EXPECT_EQ(m.status, c.status);
      EXPECT_EQ(m.err, c.err);
      EXPECT_EQ(files_under(host, ob), c.stays);
      EXPECT_EQ(files_under(host, out), c.outputs);
      EXPECT_EQ(summary_of(m.out), c.summary);
    }
  }
}

namespace {

// A host on which some files cannot be removed.
class KeepingHost : public FakeHost {
 public:
  std::set<std::string> keep;
  HostStatus remove_file(const std::string& path) override {
    if (keep.count(path)) return HostStatus::from_errno(EACCES);
    return FakeHost::remove_file(path);
  }
};

// The log's lines that tell what a move removed and moved, and its errors,
// without their stamps.
std::string removals_and_moves(const std::string& log) {
  std::string lines;
  for (std::size_t at = 0, end; at < log.size(); at = end + 2) {
    end = log.find("\r\n", at);
    if (end == std::string::npos) break;
    std::string line = log.substr(at, end - at);
    std::size_t text = line.find(" HXF  ");
    if (text == std::string::npos) continue;
    line = line.substr(text + 6);
    bool wanted = line.find(" ... copy HLO file") != std::string::npos ||
                  line.find("processing PNT directory") != std::string::npos ||
                  line.find(" changed while it was moved") != std::string::npos;
    for (const char* head : {"removed ", "moved ", "Error "})
      wanted = wanted || line.compare(0, std::string(head).size(), head) == 0;
    if (wanted) lines += line + "\n";
  }
  return lines;
}

}  // namespace

// The leftovers a move removed are logged where the walk listed their
// directory, with DIAGNOSTICS or without, none for one that stays; with
// DIAGNOSTICS each claim removed is logged as moved, in plan order among
// the other claims' messages (one merged again, one that cannot be
// removed, one given back), after every copy's lines.
TEST(Move, LogsTheLeftoversItRemovedAndTheClaimsItMoved) {
  for (bool diagnostics : {false, true}) {
    SCOPED_TRACE(diagnostics ? "DIAGNOSTICS" : "no DIAGNOSTICS");
    KeepingHost host;
    host.add_file(ob + "00010001.hlo", "a\n");
    host.add_file(ob + "00010001.bsy", "999 holdxfer hub\n");
    host.add_file(ob + ".hxf.1.2.tmp", "");
    host.add_file(ob + ".hxf.3.4.tmp", "");
    host.keep.insert(ob + ".hxf.3.4.tmp");
    host.add_file(ob + "00010002.hlo", "b\n");
    host.append_at_sync[ob + "00010002.hlo.hxfmove"] = "more\n";
    host.add_file(ob + "00010006.hlo", "f\n");
    host.append_at_naming[out + "H.2.1.6.0.fidonet"] = {ob + "00010006.hlo.hxfmove", "late\n"};
    host.add_file(ob + "00010003.hlo", "c\n");
    host.keep.insert(ob + "00010003.hlo.hxfmove");
    host.add_file(ob + "00010004.hlo", "d\n");
    host.add_dir(out + "H.2.1.4.0.fidonet");
    host.add_file(ob + "00010005.pnt/00000001.hlo.hxfmove", "e\n");
    host.add_file(ob + "00010005.pnt/00000001.bsy", "998 holdxfer hub\n");
    host.add_file(out + ".hxf.5.6.tmp", "");
    std::string control = std::string(basic) + "LOGFILE C:\\hx.log\n";
    if (diagnostics) control += "DIAGNOSTICS\n";
    Moved m = run(host, {"--move"}, 1, control);
    EXPECT_EQ(m.status, 6);
    EXPECT_EQ(m.out.find("removed"), std::string::npos);
    std::string copies =
        diagnostics ? "fidonet#2:1/1.0 ... copy HLO file\n"
                      "fidonet#2:1/2.0 ... copy HLO file\n"
                      "fidonet#2:1/3.0 ... copy HLO file\n"
                      "fidonet#2:1/4.0 ... copy HLO file\n"
                    : "";
    EXPECT_EQ(removals_and_moves(host.files["/C/hx.log"]),
              "removed C:\\BT\\outbound\\.hxf.1.2.tmp, left by a killed run\n"
              "removed stale flag C:\\BT\\outbound\\00010001.bsy\n" +
                  copies +
                  "Error writing D:\\plume\\mailer\\outbound_mail\\H.2.1.4.0.fidonet\n" +
                  (diagnostics ? "fidonet#2:1/5.? .. processing PNT directory "
                                 "C:\\BT\\outbound\\00010005.pnt\n"
                               : "") +
                  "removed stale flag C:\\BT\\outbound\\00010005.pnt\\00000001.bsy\n" +
                  (diagnostics ? "fidonet#2:1/5.1 ... copy HLO file\n"
                                 "fidonet#2:1/6.0 ... copy HLO file\n"
                                 "moved C:\\BT\\outbound\\00010001.hlo\n"
                               : "") +
                  "C:\\BT\\outbound\\00010002.hlo changed while it was moved; kept for the "
                  "next run\n"
                  "Error writing C:\\BT\\outbound\\00010003.hlo.hxfmove\n" +
                  (diagnostics ? "moved C:\\BT\\outbound\\00010005.pnt\\00000001.hlo\n"
                                 "moved C:\\BT\\outbound\\00010006.hlo\n"
                               : ""));
    EXPECT_EQ(host.files[out + "H.2.1.6.0.fidonet"], "f\r\nlate\r\n");
    EXPECT_EQ(host.files.count(ob + ".hxf.3.4.tmp"), 1u);
    EXPECT_EQ(host.files.count(ob + "00010004.hlo"), 1u);
  }
}

// Every claim is on disk before the output's flush, and removed only after
// it; the tree is flushed again after the last removal. A failed output
// flush removes and renames nothing.
TEST(Move, FlushesTheTreeAroundTheOutputsFlush) {
  FakeHost host;
  host.add_file(ob + "00010001.hlo", "a\n");
  Moved m = run(host, {"-m"});
  EXPECT_EQ(m.status, 0);
  // One flush for the claims and one for the removals, on either side of the single output flush
  // counted below.
  EXPECT_EQ(host.tree_syncs, 2);
  EXPECT_EQ(host.syncs, 1);
  EXPECT_EQ(host.renamed, std::vector<std::string>{ob + "00010001.hlo -> " + ob +
                                                   "00010001.hlo.hxfmove"});
  // The order is part of the test: the busy flag made for the claim is given up before the claim
  // itself is removed.
  EXPECT_EQ(host.removed, (std::vector<std::string>{ob + "00010001.bsy",
                                                    ob + "00010001.hlo.hxfmove"}));

  FakeHost failing;
  failing.add_file(ob + "00010001.hlo", "a\n");
  failing.fail_sync = true;
  m = run(failing, {"-m"});
  EXPECT_EQ(m.status, 6);
  // The second tree flush belongs to the removals, which do not take place here.
  EXPECT_EQ(failing.tree_syncs, 1);
  // The flow file remains under its claim name with its bytes whole, for a later move to finish,
  // and no busy flag is left beside it.
  EXPECT_EQ(files_under(failing, ob), ob + "00010001.hlo.hxfmove=a\n|");
}

// A copy run copies a claim and says so, and leaves it; the dry run of a
// move holds back what the move would.
TEST(Move, ACopyRunAndADryRunSeeTheClaims) {
  FakeHost host;
  host.add_file(ob + "00010001.hlo.hxfmove", "a\n");
  host.add_file(ob + "00010002.hlo", "b\n");
  host.add_file(ob + "00010002.hlo.hxfmove", "c\n");
  Moved copy = run(host, {});
  EXPECT_EQ(copy.status, 0);
  EXPECT_NE(copy.out.find("WARNING: C:\\BT\\outbound\\00010001.hlo.hxfmove is left from an "
                          "interrupted move; run with --move to finish it\n"),
            std::string::npos);
  // Under the flow file's name in every other message.
  EXPECT_NE(copy.out.find("WARNING: C:\\BT\\outbound\\00010002.hlo also maps to "
                          "D:\\plume\\mailer\\outbound_mail\\H.2.1.2.0.fidonet; appended\n"),
            std::string::npos);
  EXPECT_EQ(host.files.count(ob + "00010001.hlo.hxfmove"), 1u);
  EXPECT_EQ(host.files[out + "H.2.1.2.0.fidonet"], "b\r\nc\r\n");

  FakeHost dry;
  dry.add_file(ob + "00010001.hlo.hxfmove", "a\n");
  dry.add_file(ob + "00010002.hlo", "b\n");
  dry.add_file(ob + "00010002.hlo.hxfmove", "c\n");
  dry.add_file(ob + "00010003.hlo", "d\n");
  dry.add_file(ob + "00010003.bsy", "12 holdxfer hub\n");  // stale: 12 is not running
  Moved plan = run(dry, {"-n", "-m"});
  EXPECT_EQ(plan.status, 75);
  EXPECT_EQ(plan.out.substr(plan.out.find('\n') + 2),
            "C:\\BT\\outbound is zone 2 (the first ADDRESS)\n"
            "C:\\BT\\outbound\\00010001.hlo -> H.2.1.1.0.fidonet\n"
            "C:\\BT\\outbound\\00010002.hlo -> H.2.1.2.0.fidonet\n"
            "C:\\BT\\outbound\\00010003.hlo -> H.2.1.3.0.fidonet\n"
            "3 hold flow files to move\n");
  EXPECT_EQ(plan.err,
            "Node busy, not copied: C:\\BT\\outbound\\00010002.hlo\n"
            "  /C/BT/outbound/00010002.hlo.hxfmove: claimed by an interrupted move\n"
            "Some nodes are busy; run again later.\n");
  EXPECT_TRUE(dry.renamed.empty());
  EXPECT_TRUE(dry.removed.empty());
  EXPECT_TRUE(dry.flags_made.empty());
}

namespace {

// A host that stands for a machine a move is killed on: at the kill point
// (a call of the kind named, on the path named, once it has returned) it
// keeps what stands on its disks, which is what the kill leaves. The run
// goes on, but nothing it does after the kill counts.
class KilledHost : public FakeHost {
 public:
  std::string kill_call, kill_path;  // "flag", "rename", "open", "changed", "remove", "tree sync"
  bool killed = false;
  std::map<std::string, std::string> left_files;
  std::set<std::string> left_dirs;

  HostStatus make_flag(const std::string& dir, const std::string& name,
                       std::string_view text) override {
    HostStatus st = FakeHost::make_flag(dir, name, text);
    at("flag", dir + "/" + name);
    return st;
  }
  HostStatus rename_no_replace(const std::string& from, const std::string& to) override {
    HostStatus st = FakeHost::rename_no_replace(from, to);
    at("rename", to);
    return st;
  }
  HostStatus open_regular(const std::string& path, std::unique_ptr<ByteSource>& file) override {
    HostStatus st = FakeHost::open_regular(path, file);
    at("open", path);
    return st;
  }
  HostStatus changed_at(const std::string& path, FileState& state) override {
    HostStatus st = FakeHost::changed_at(path, state);
    at("changed", path);
    return st;
  }
  HostStatus remove_file(const std::string& path) override {
    HostStatus st = FakeHost::remove_file(path);
    at("remove", path);
    return st;
  }
  HostStatus open_tree_root(const std::string& dir, std::unique_ptr<TreeRoot>& root) override {
    HostStatus st = FakeHost::open_tree_root(dir, root);
    if (st == HostStatus::ok) root = std::make_unique<Root>(*this, std::move(root));
    return st;
  }

 private:
  // The tree's flush: killed before it, every copy is handed over.
  class Root : public TreeRoot {
   public:
    Root(KilledHost& host, std::unique_ptr<TreeRoot> root) : host_(host), root_(std::move(root)) {}
    Lock try_lock(bool exclusive) override { return root_->try_lock(exclusive); }
    HostStatus lock(bool exclusive) override { return root_->lock(exclusive); }
    HostStatus sync() override {
      host_.at("tree sync", "");
      return root_->sync();
    }

   private:
    KilledHost& host_;
    std::unique_ptr<TreeRoot> root_;
  };

  void at(const char* call, const std::string& path) {
    std::lock_guard<std::mutex> lock(mu);
    if (killed || kill_call != call || kill_path != path) return;
    killed = true;
    left_files = files;
    left_dirs = dirs;
  }
};

std::string node_files(const std::map<std::string, std::string>& files,
                       const std::string& prefix) {
  std::string all;
  for (const auto& f : files)
    if (f.first.compare(0, prefix.size(), prefix) == 0) all += f.first + "=" + f.second + "|";
  return all;
}

}  // namespace

// Item by item the states of a claim (claim.h): a move is killed in each,
// what the kill leaves of the first node's flow file in the tree and in the
// output is as the header says, and the next move hands everything over
// exactly once. A second node keeps the workers busy beside it.
TEST(Move, AKillInEachStateOfAClaimLosesNothingAndTheNextMoveFinishesIt) {
  const std::string flow = ob + "00010001.hlo", claim = flow + ".hxfmove",
                    flag = ob + "00010001.bsy", dest = out + "H.2.1.1.0.fidonet";
  const std::string own_flag = "4711 holdxfer hub\n";
  struct Case {
    ClaimState state;
    const char* call;
    std::string path;
    void (*setup)(KilledHost&);
    std::string tree_left;    // of the first node, under the outbound
    std::string output_left;  // its destination
    std::string next_output;  // its destination after the next move
    std::string next_summary; // with one worker, where the kill point is the same for both nodes
  } cases[] = {
      {ClaimState::flagged, "flag", flag, nullptr,
       flag + "=" + own_flag + "|" + flow + "=a\n|", "", dest + "=a\r\n|",
       "2 of 2 hold flow files moved (2 new, 0 merged, 0 already there)"},
      {ClaimState::claimed, "rename", claim, nullptr,
       flag + "=" + own_flag + "|" + claim + "=a\n|", "", dest + "=a\r\n|",
       "2 of 2 hold flow files moved (2 new, 0 merged, 0 already there)"},
      {ClaimState::copied, "open", claim, nullptr, claim + "=a\n|", "", dest + "=a\r\n|",
       "2 of 2 hold flow files moved (2 new, 0 merged, 0 already there)"},
      {ClaimState::handed, "tree sync", "", nullptr, claim + "=a\n|", dest + "=a\r\n|",
       dest + "=a\r\n|",
       "2 of 2 hold flow files moved (0 new, 0 merged, 2 already there)"},
      {ClaimState::changed, "changed", claim,
       [](KilledHost& h) {
         h.append_at_naming[out + "H.2.1.1.0.fidonet"] = {ob + "00010001.hlo.hxfmove", "late\n"};
       },
       claim + "=a\nlate\n|", dest + "=a\r\n|", dest + "=a\r\nlate\r\n|",
       "2 of 2 hold flow files moved (0 new, 1 merged, 1 already there)"},
      {ClaimState::kept, "none", "",
       [](KilledHost& h) { h.append_at_sync[ob + "00010001.hlo.hxfmove"] = "more\n"; },
       claim + "=a\nmore\nmore\nmore\nmore\n|", dest + "=a\r\nmore\r\n|",
       dest + "=a\r\nmore\r\n|",
       "1 of 1 hold flow files moved (0 new, 0 merged, 1 already there)"},
      {ClaimState::renamed_back, "rename", flow,
       [](KilledHost& h) { h.add_dir(out + "H.2.1.1.0.fidonet"); }, flow + "=a\n|", "",
       dest + "=a\r\n|",
       "1 of 1 hold flow files moved (1 new, 0 merged, 0 already there)"},
      {ClaimState::removed, "remove", claim, nullptr, "", dest + "=a\r\n|", dest + "=a\r\n|",
       "1 of 1 hold flow files moved (0 new, 0 merged, 1 already there)"},
  };
  for (const Case& c : cases) {
    for (int jobs : {1, 3}) {
      SCOPED_TRACE(std::string(claim_state_name(c.state)) + ", jobs " + std::to_string(jobs));
      KilledHost host;
      host.add_file(flow, "a\n");
      host.add_file(ob + "00010002.hlo", "b\n");
      host.add_dir("/D/plume/mailer/outbound_mail");
      host.kill_call = c.call;
      host.kill_path = c.path;
      if (c.setup) c.setup(host);
      run(host, {"--move"}, jobs);
      EXPECT_EQ(host.killed, std::string(c.call) != "none");
      if (!host.killed) {  // killed after the run: what the run left
        host.left_files = host.files;
        host.left_dirs = host.dirs;
      }
      EXPECT_EQ(node_files(host.left_files, ob + "00010001"), c.tree_left);
      EXPECT_EQ(node_files(host.left_files, dest), c.output_left);

      // The next move runs as another process: the killed one's flag is stale.
      FakeHost next;
      next.files = host.left_files;
      next.dirs = host.left_dirs;
      next.dirs.erase(dest);  // what blocked the destination is gone
      next.pid = 4712;
      next.alive = {4712};
      Moved m = run(next, {"--move"}, jobs);
      EXPECT_EQ(m.status, 0);
      EXPECT_EQ(m.err, "");
      EXPECT_EQ(files_under(next, ob), "");
      EXPECT_EQ(files_under(next, out), c.next_output + out + "H.2.1.2.0.fidonet=b\r\n|");
      if (jobs == 1) {
        EXPECT_EQ(summary_of(m.out), c.next_summary);
      }
    }
  }
}

// The run's end refuses every step out of its order, and a claim every
// transition from a state it does not leave: a claim is removed only once
// the tree and the output are on disk.
TEST(Move, TheRunsEndAndAClaimRefuseAStepOutOfOrder) {
  FakeHost host;
  host.add_file(ob + "00010001.hlo.hxfmove", "a\n");
  host.add_dir("/D/out");
  DomainTable domains;
  domains.add_domain("2\\fidonet");
  ScanRequest request;
  request.domains = &domains;
  request.root_shown = "C:\\BT";
  request.root_host = "/C/BT";
  request.move = true;
  TransferPlan plan = scan_outbound_tree(host, request);
  ASSERT_EQ(plan.steps().size(), 1u);
  CopySettings settings;
  settings.output_shown = "D:\\out";
  settings.output_host = "/D/out";
  settings.move = true;
  ClaimBook book(1);
  Claim claim(0);
  EXPECT_THROW(claim.hand_over(Handed::created), std::logic_error);  // not read yet
  claim.read(true, FileState{2, 0});
  book.add(claim);
  book.on_handed(0, Handed::created);
  EXPECT_THROW(book.claims()[0].give_back(), std::logic_error);  // handed over: not given back
  CopyTotals totals;
  totals.count_handed(Handed::created);
  std::unique_ptr<TreeRoot> root;
  ASSERT_EQ(host.open_tree_root("/C/BT", root), HostStatus::ok);
  FinishPlaces places;
  places.root = root.get();
  RecordingReport report;
  RunFinish finish(host, plan, settings, places, &book, report, totals);

  EXPECT_FALSE(finish.settle_claims());
  EXPECT_FALSE(finish.flush_output());
  EXPECT_TRUE(finish.flush_tree());
  EXPECT_FALSE(finish.settle_claims());
  EXPECT_FALSE(finish.flush_tree_again());
  EXPECT_EQ(host.tree_syncs, 1);
  EXPECT_EQ(host.syncs, 0);
  EXPECT_TRUE(host.removed.empty());
  EXPECT_TRUE(finish.flush_output());
  EXPECT_FALSE(finish.flush_tree());
  EXPECT_EQ(host.syncs, 1);
  EXPECT_TRUE(host.removed.empty());
  EXPECT_TRUE(finish.settle_claims());
  EXPECT_EQ(host.removed, std::vector<std::string>{ob + "00010001.hlo.hxfmove"});
  EXPECT_EQ(book.claims()[0].state(), ClaimState::removed);
  EXPECT_TRUE(finish.flush_tree_again());
  EXPECT_EQ(host.tree_syncs, 2);
  EXPECT_FALSE(finish.settle_claims());
  EXPECT_EQ(finish.phase(), RunFinish::Phase::done);
  EXPECT_EQ(report.seen, "");
}

// Each reason a move holds a flow file back is said by the move and by its
// dry run alike, and both end with the same status.
TEST(Move, AMoveAndItsDryRunHoldBackAlike) {
  struct Case {
    const char* name;
    void (*setup)(FakeHost&);
    std::string err;
    int status;  // a busy node alone: run again later
  } cases[] = {
      {"its node's flag stands",
       [](FakeHost& h) { h.add_file(ob + "00010001.bsy", "77\n"); },
       "Node busy, not copied: C:\\BT\\outbound\\00010001.hlo\n"
       "  /C/BT/outbound/00010001.bsy: busy since 1970-01-01 00:00\n", 75},
      {"a claim stands beside it",
       [](FakeHost& h) {
         h.add_file(ob + "00010001.hlo.hxfmove", "old\n");
         h.files[out + "H.2.1.1.0.fidonet"] = "old\r\n";
       },
       "Node busy, not copied: C:\\BT\\outbound\\00010001.hlo\n"
       "  /C/BT/outbound/00010001.hlo.hxfmove: claimed by an interrupted move\n", 75},
      {"no flag can be made",
       [](FakeHost& h) {
         h.fail_flag.insert("/C/BT/outbound");
         h.read_only.insert("/C/BT/outbound");
       },
       "Error writing C:\\BT\\outbound\\00010001.bsy\n"
       "  /C/BT/outbound/00010001.bsy: Permission denied\n"
       "Error writing C:\\BT\\outbound\\00010002.bsy\n"
       "  /C/BT/outbound/00010002.bsy: Permission denied\n", 5},
  };
  for (const Case& c : cases) {
    for (bool dry : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (dry ? ", dry run" : ", move"));
      FakeHost host;
      host.add_file(ob + "00010001.hlo", "a\n");
      host.add_file(ob + "00010002.hlo", "b\n");
      host.add_dir("/D/plume/mailer/outbound_mail");
      c.setup(host);
      Moved m = dry ? run(host, {"-n", "--move"}) : run(host, {"--move"});
      EXPECT_EQ(m.status, c.status);
      EXPECT_EQ(m.err, c.err + (c.status == 75 ? "Some nodes are busy; run again later.\n"
                                               : "Unable to read the input files.\n"));
    }
  }
}

// The other mailer rewrites the destination between a merge's read and its
// rename, in the move's first merge and in its re-merge of a claim a
// writer appended to: merged again once it stands still; where it never
// does, the destination stays as the other mailer left it and the list
// stays in the tree: a claim of a failed merge is renamed back, one whose
// re-merge failed stays a claim for the next run.
TEST(Move, ADestinationRewrittenWhileItIsMergedIsMergedAgainOrTheListStays) {
  const std::string dest = out + "H.2.1.1.0.fidonet", flow = ob + "00010001.hlo",
                    claim = flow + ".hxfmove";
  const std::string changed =
      "Error writing D:\\plume\\mailer\\outbound_mail\\H.2.1.1.0.fidonet\n"
      "  " + dest + ": changed while it was merged\n";
  struct Case {
    const char* name;
    bool stood;     // the destination stood before the run
    bool appended;  // a writer appends to the claim once it is handed over
    FakeHost::Rewriting writer;
    int status;
    std::string stays, after, err, summary;
  } cases[] = {
      {"the first merge, rewritten once", true, false, {"sent\r\n", 1}, 0, "",
       "old\r\nsent\r\na\r\n", "",
       "2 of 2 hold flow files moved (1 new, 1 merged, 0 already there)"},
      {"the first merge, never still: the claim is renamed back", true, false,
       {"x\r\n", -1}, 6, flow + "=a\n|", "old\r\nx\r\nx\r\nx\r\nx\r\n",
       changed + "Unable to write the output files.\n",
       "1 of 2 hold flow files moved (1 new, 0 merged, 0 already there)"},
      {"the re-merge, rewritten once", false, true, {"sent\r\n", 1}, 0, "",
       "a\r\nsent\r\nlate\r\n", "",
       "2 of 2 hold flow files moved (2 new, 0 merged, 0 already there)"},
      {"the re-merge, never still: the claim stays", false, true, {"x\r\n", -1}, 6,
       claim + "=a\nlate\n|", "a\r\nx\r\nx\r\nx\r\nx\r\n",
       changed + "Unable to write the output files.\n",
       "1 of 2 hold flow files moved (1 new, 0 merged, 0 already there)"},
  };
  for (const Case& c : cases) {
    for (int jobs : {1, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
      FakeHost host;
      host.add_file(flow, "a\n");
      host.add_file(ob + "00010002.hlo", "b\n");
      if (c.stood) host.add_file(dest, "old\r\n");
      if (c.appended) host.append_at_naming[dest] = {claim, "late\n"};
      host.rewrite_at_look[dest] = c.writer;
      Moved m = run(host, {"--move"}, jobs);
      EXPECT_EQ(m.status, c.status);
      EXPECT_EQ(m.err, c.err);
      EXPECT_EQ(files_under(host, ob), c.stays);
      EXPECT_EQ(host.files[dest], c.after);
      EXPECT_EQ(host.files[out + "H.2.1.2.0.fidonet"], "b\r\n");
      if (jobs == 1) {
        EXPECT_EQ(summary_of(m.out), c.summary);
      }
    }
  }
}

namespace {

// A host whose flags are refreshed by their program right after they are
// first looked at: the walk finds them old, the claim finds them fresh.
class RefreshingHost : public FakeHost {
 public:
  std::set<std::string> refreshed;  // flags to refresh
  HostStatus flag_stamp(const std::string& path, EntryStamp& stamp) override {
    HostStatus st = FakeHost::flag_stamp(path, stamp);
    if (refreshed.count(path)) {
      std::lock_guard<std::mutex> lock(mu);
      mtimes[path] = clock;
    }
    return st;
  }
};

// The log's lines of old flags, of lists handed over and of busy nodes,
// without their stamps.
std::string stale_lines(const std::string& log) {
  std::string lines;
  for (std::size_t at = 0, end; at < log.size(); at = end + 2) {
    end = log.find("\r\n", at);
    if (end == std::string::npos) break;
    std::string line = log.substr(at, end - at);
    std::size_t text = line.find(" HXF  ");
    if (text == std::string::npos) continue;
    line = line.substr(text + 6);
    if (line.find("stale") != std::string::npos || line.find(" -> ") != std::string::npos ||
        line.rfind("Node busy", 0) == 0)
      lines += line + "\n";
  }
  return lines;
}

}  // namespace

// Under BUSYTIMEOUT a flag older than the limit is warned of at its node's
// first hold flow file and holds nothing; a move removes it right before it
// claims the node (a claim's too), logged after its warning in plan order
// on any number of threads; a node that a fresh flag holds keeps its old
// flags, as does a node without hold mail; a copy and the dry runs remove
// nothing; a flag refreshed after the walk looked at it holds its node.
TEST(Move, BusyTimeoutRemovesOldFlagsRightBeforeTheClaim) {
  const std::string control = std::string(basic) + "LOGFILE C:\\hx.log\nBUSYTIMEOUT 1\n";
  const std::time_t now = 1772874300;  // 2026-03-07 09:05 in UTC
  const std::string warn1 =
      "WARNING: C:\\BT\\outbound\\00010001.bsy has stood since 2026-03-07 07:59; taken as "
      "stale\n";
  const std::string warn2 =
      "WARNING: C:\\BT\\outbound\\00010002.CSY has stood since 2026-03-07 07:59; taken as "
      "stale\n";
  const std::string warn3 =
      "WARNING: C:\\BT\\outbound\\00010003.BSY has stood since 2026-03-07 07:59; taken as "
      "stale\n";
  const std::string busy2 = "Node busy, not copied: C:\\BT\\outbound\\00010002.hlo\n";
  const std::string line1 = "C:\\BT\\outbound\\00010001.hlo -> H.2.1.1.0.fidonet (new)\n";
  const std::string line3 = "C:\\BT\\outbound\\00010003.hlo -> H.2.1.3.0.fidonet (new)\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool refresh;      // the first node's flag is refreshed after the walk
    int status;
    std::string log;   // of the old flags, the lists and the busy nodes
    std::string flags; // the flags left, of nodes 1, 2, 3 and 9
  } cases[] = {
      {"a move", {"--move"}, false, 75,
       warn1 + "removed stale flag C:\\BT\\outbound\\00010001.bsy\n" + line1 + warn2 + busy2 +
           warn3 + "removed stale flag C:\\BT\\outbound\\00010003.BSY\n" + line3,
       "00010002.CSY 00010002.bsy 00010009.bsy"},
      {"a copy", {}, false, 75, warn1 + line1 + warn2 + busy2 + warn3 + line3,
       "00010001.bsy 00010002.CSY 00010002.bsy 00010003.BSY 00010009.bsy"},
      {"a move whose flag is refreshed", {"--move"}, true, 75,
       warn1 + "Node busy, not copied: C:\\BT\\outbound\\00010001.hlo\n" + warn2 + busy2 +
           warn3 + "removed stale flag C:\\BT\\outbound\\00010003.BSY\n" + line3,
       "00010001.bsy 00010002.CSY 00010002.bsy 00010009.bsy"},
  };
  for (const Case& c : cases) {
    for (int jobs : {1, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
      RefreshingHost host;
      host.clock = now;
      host.add_file(ob + "00010001.hlo", "a\n");
      host.add_file(ob + "00010001.bsy", "1\n");
      host.add_file(ob + "00010002.CSY", "1\n");
      host.add_file(ob + "00010002.bsy", "1\n");
      host.add_file(ob + "00010002.hlo", "b\n");
      host.add_file(ob + "00010003.BSY", "1\n");
      host.add_file(ob + "00010003.hlo.hxfmove", "c\n");
      host.add_file(ob + "00010009.bsy", "1\n");
      for (const char* flag : {"00010001.bsy", "00010002.CSY", "00010003.BSY", "00010009.bsy"})
        host.mtimes[ob + flag] = now - 3601 - 5 * 60;
      host.mtimes[ob + "00010002.bsy"] = now - 3599;
      if (c.refresh) host.refreshed.insert(ob + "00010001.bsy");
      Moved m = run(host, c.args, jobs, control);
      EXPECT_EQ(m.status, c.status);
      EXPECT_EQ(stale_lines(host.files["/C/hx.log"]), c.log);
      std::string flags;
      for (const auto& f : host.files)
        if (f.first.size() > 4 && (f.first.compare(f.first.size() - 4, 4, ".bsy") == 0 ||
                                   f.first.compare(f.first.size() - 4, 4, ".BSY") == 0 ||
                                   f.first.compare(f.first.size() - 4, 4, ".CSY") == 0))
          flags += (flags.empty() ? "" : " ") + f.first.substr(ob.size());
      EXPECT_EQ(flags, c.flags);
      // The warnings reach standard output where they were given.
      EXPECT_NE(m.out.find(warn1 + warn2), std::string::npos);
    }
  }
  // The dry runs say the same and remove nothing.
  for (bool move : {false, true}) {
    SCOPED_TRACE(move ? "the dry run of a move" : "the dry run of a copy");
    FakeHost host;
    host.clock = now;
    host.add_file(ob + "00010001.hlo", "a\n");
    host.add_file(ob + "00010001.bsy", "1\n");
    host.mtimes[ob + "00010001.bsy"] = now - 3601 - 5 * 60;
    std::vector<std::string> args = {"-n"};
    if (move) args.push_back("--move");
    Moved m = run(host, args, 1, control);
    EXPECT_EQ(m.status, 0);
    EXPECT_NE(m.out.find(warn1 + "C:\\BT\\outbound is zone 2 (the first ADDRESS)\n"
                                 "C:\\BT\\outbound\\00010001.hlo -> H.2.1.1.0.fidonet\n"),
              std::string::npos);
    EXPECT_EQ(host.files.count(ob + "00010001.bsy"), 1u);
    EXPECT_TRUE(host.removed.empty());
  }
}
