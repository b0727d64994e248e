#include "run/run_driver.h"

#include <gtest/gtest.h>

#include "fake_host.h"
#include "run/program.h"

namespace {

const std::string banner = std::string("HOLDXFER (v1.01) ") + rights_notice + "\n\n";
const std::string completion =
    std::string(60, ' ') + "\rOperation complete. Thank you for using HOLDXFER.\n\n";
const char* basic = "ADDRESS 2\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n";
const char* out_dir = "/D/plume/mailer/outbound_mail";

struct Result {
  int status;
  std::string out, err;
};

// One run on a fake machine: the control file, the tree under C:\BT (a
// name ending in "/" is a directory) and the arguments after the program's.
Result run(FakeHost& host, const std::string& control, const std::vector<std::string>& tree,
           std::vector<std::string> args = {}) {
  host.add_file("/work/HOLDXFER.CTL", control);
  host.add_dir(out_dir);
  for (const std::string& f : tree) {
    if (f.back() == '/')
      host.add_dir("/C/BT/" + f.substr(0, f.size() - 1));
    else
      host.add_file("/C/BT/" + f, "x\n");
  }
  args.insert(args.begin(), "holdxfer");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  int status = run_holdxfer(host, static_cast<int>(argv.size()), argv.data());
  return Result{status, host.out_text, host.err_text};
}

std::string usage_head(const std::string& detail, const std::string& message) {
  return banner + detail + "\n" + message;
}

}  // namespace

TEST(RunDriver, ConfigurationFaultsPrintTheirTextAndTheHelp) {
  struct Case {
    const char* name;
    std::string control;
    std::vector<std::string> args;
    int status;
    std::string head;  // what comes before the help text
  } cases[] = {
      {"two arguments", basic, {"a", "b"}, 1,
       usage_head("", "Bad / Extra command line argument.\n\n")},
      {"a dry run and two arguments", basic, {"-n", "a", "b"}, 1,
       usage_head("", "Bad / Extra command line argument.\n\n")},
      {"no control file", basic, {"/work/NONE.CTL"}, 2,
       usage_head("", "Unable to open the control file.\n\n")},
      {"bad address", "ADDRESS 2:257/100\\x\n", {}, 3,
       usage_head("Invalid param in ADDRESS keyword:- 2:257/100\\x",
                  "Bad or incorrect data in control file.\n\n")},
      {"unmapped drive", "ADDRESS 2\\a\nOUTPUTDRIVE Q:\nBINKLEYPATH C:\\BT\n", {}, 4,
       usage_head("Drive Q: is not mapped (set HOLDXFER_DRIVE_Q)",
                  "Bad drive or path on control file keyword.\n\n")},
      {"log cannot be opened", std::string(basic) + "LOGFILE /nowhere/x.log\n", {}, 7,
       usage_head("", "Unable to write the log file.\n\n")},
      {"an emptied root", std::string(basic) + "BINKLEYPATH\n", {}, 8,
       usage_head("No 'BINKLEYPATH' keyword", "Compulsory Keyword missing in control file.\n\n")},
      {"the dry run checks the same", std::string(basic) + "BINKLEYPATH ;\n", {"--dry-run", "/work/HOLDXFER.CTL"}, 8,
       usage_head("No 'BINKLEYPATH' keyword", "Compulsory Keyword missing in control file.\n\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    Result r = run(host, c.control, {}, c.args.empty() ? std::vector<std::string>{"/work/HOLDXFER.CTL"} : c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.substr(0, r.out.find("Binkleyterm outbound")), c.head);
    EXPECT_EQ(r.out.substr(r.out.size() - 27), "                 HOLDXFER\n\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(host.published.empty());
  }
}

TEST(RunDriver, WalkFailuresShowInTheStatusAfterTheCompletion) {
  struct Case {
    const char* name;
    std::vector<std::string> tree;
    std::vector<std::string> unlistable;
    bool fail_sync;
    int copies;
    int status;
    std::string err;
  } cases[] = {
      {"everything copied", {"outbound/00010001.hlo"}, {}, false, 1, 0, ""},
      {"nothing to copy", {"outbound/"}, {}, false, 0, 0, ""},
      {"an outbound that cannot be listed",
       {"outbound/00010001.hlo", "outbound.003/00010001.hlo"}, {"/C/BT/outbound.003"}, false,
       1, 5,
       "Error reading C:\\BT\\outbound.003\n"
       "  /C/BT/outbound.003: Permission denied\n"
       "Unable to read the input files.\n"},
      {"a busy node", {"outbound/00010001.hlo", "outbound/00010001.bsy"}, {}, false, 0, 5,
       "Node busy, not copied: C:\\BT\\outbound\\00010001.hlo\n"
       "  /C/BT/outbound/00010001.bsy: busy since 1970-01-01 00:00\n"
       "Unable to read the input files.\n"},
      {"a directory at the destination and a busy node",
       {"outbound/00010001.hlo", "outbound/00010002.hlo", "outbound/00010002.bsy"}, {},
       false, 0, 6,
       "Error writing D:\\plume\\mailer\\outbound_mail\\H.2.1.1.0.fidonet\n"
       "  /D/plume/mailer/outbound_mail/H.2.1.1.0.fidonet: not a regular file\n"
       "Node busy, not copied: C:\\BT\\outbound\\00010002.hlo\n"
       "  /C/BT/outbound/00010002.bsy: busy since 1970-01-01 00:00\n"
       "Unable to write the output files.\n"},
      {"the copies cannot be flushed to disk", {"outbound/00010001.hlo"}, {}, true, 1, 6,
       "Error writing D:\\plume\\mailer\\outbound_mail\n"
       "  /D/plume/mailer/outbound_mail: Input/output error\n"
       "Unable to write the output files.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    for (const std::string& d : c.unlistable) host.fail_list.insert(d);
    host.fail_sync = c.fail_sync;
    if (std::string(c.name).find("directory at") != std::string::npos)
      host.add_dir(std::string(out_dir) + "/H.2.1.1.0.fidonet");
    Result r = run(host, std::string(basic) + "LOGFILE /work/hx.log\n", c.tree,
                   {"/work/HOLDXFER.CTL"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, banner + completion);
    EXPECT_EQ(r.err, c.err);
    // The log says why, line by line as standard error does.
    std::string log = host.files["/work/hx.log"];
    std::size_t from = 0;
    for (std::size_t at; (at = c.err.find('\n', from)) != std::string::npos; from = at + 1) {
      std::string line = c.err.substr(from, at - from);
      if (line.rfind("Unable", 0) == 0) {
        EXPECT_EQ(log.find(line), std::string::npos) << line;
      } else {
        EXPECT_NE(log.find("HXF  " + line + "\r\n"), std::string::npos) << line;
      }
    }
    // One flush for all the copies, none when nothing was copied.
    EXPECT_EQ(host.syncs, c.copies > 0 ? 1 : 0);
    EXPECT_EQ(host.removed_temporaries, std::vector<std::string>{out_dir});
  }
}

TEST(RunDriver, ASecondRunWaitsAndSaysSoOnATerminal) {
  for (bool terminal : {false, true}) {
    FakeHost host;
    host.terminal = terminal;
    host.locked.insert(out_dir);
    Result r = run(host, basic, {"outbound/00010001.hlo"}, {"/work/HOLDXFER.CTL"});
    EXPECT_EQ(r.status, 0);
    std::string waiting = "Waiting for another run on D:\\plume\\mailer\\outbound_mail\n";
    EXPECT_EQ(r.out.find(waiting) != std::string::npos, terminal);
    EXPECT_TRUE(host.locked.empty());
  }
}

TEST(RunDriver, ADryRunShowsThePlanAndTouchesNothing) {
  FakeHost host;
  host.add_file(std::string(out_dir) + "/H.2.1.2.0.fidonet", "old\r\n");
  host.fail_list.insert("/C/BT/outbound.004");
  Result r = run(host, std::string(basic) + "LOGFILE /work/hx.log\nDIAGNOSTICS\n",
                 {"outbound/00010001.hlo", "outbound/00010001x.hlo", "outbound/00010002.hlo",
                  "outbound/00010003.hlo", "outbound/00010003.bsy", "outbound/00010004.hut",
                  "outbound.003/00010001.hlo", "outbound.004/"},
                 {"-n", "/work/HOLDXFER.CTL"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner +
                       "C:\\BT\\outbound\\00010001.hlo -> H.2.1.1.0.fidonet\n"
                       "C:\\BT\\outbound\\00010001x.hlo -> H.2.1.1.0.fidonet (appended)\n"
                       "C:\\BT\\outbound\\00010002.hlo -> H.2.1.2.0.fidonet (merged)\n"
                       "WARNING: C:\\BT\\outbound\\00010004.hut is not handed over\n"
                       "WARNING: Fudging default domain for 3:1\n"
                       "C:\\BT\\outbound.003\\00010001.hlo -> H.3.1.1.0.fidonet\n"
                       "4 hold flow files to copy\n");
  EXPECT_EQ(r.err,
            "Node busy, not copied: C:\\BT\\outbound\\00010003.hlo\n"
            "  /C/BT/outbound/00010003.bsy: busy since 1970-01-01 00:00\n"
            "Error reading C:\\BT\\outbound.004\n"
            "  /C/BT/outbound.004: Permission denied\n");
  EXPECT_EQ(host.files.count("/work/hx.log"), 0u);
  EXPECT_TRUE(host.published.empty());
  EXPECT_TRUE(host.removed_temporaries.empty());
  EXPECT_EQ(host.outputs_open, 0);
  for (const std::string& path : host.opened) EXPECT_EQ(path, "/work/HOLDXFER.CTL");
}

TEST(RunDriver, JobsFollowTheEnvironmentThenTheProcessors) {
  FakeHost host;
  host.cpus = 2;
  EXPECT_EQ(copy_jobs(host), 2);
  host.cpus = 15;
  EXPECT_EQ(copy_jobs(host), 8);
  host.env["HOLDXFER_JOBS"] = "1";
  EXPECT_EQ(copy_jobs(host), 1);
  host.env["HOLDXFER_JOBS"] = "12";
  EXPECT_EQ(copy_jobs(host), 12);
  for (const char* bad : {"0", "x", "-3", "2x"}) {
    host.env["HOLDXFER_JOBS"] = bad;
    EXPECT_EQ(copy_jobs(host), 8) << bad;
  }
}
