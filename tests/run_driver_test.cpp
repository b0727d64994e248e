/*
 * Runs the whole program against a fake machine and pins down its exit status, both output
 * streams, its log and what it leaves in the file tree. Tables of cases go through run(), which
 * lays out a control file and a tree on a FakeHost, calls run_holdxfer and returns a Result; what
 * was opened, published or logged is then read off the host itself. Failures are planted on the
 * host before the run or by a setup callback, which acts after the tree is in place. The option
 * tables for -q and -v call parse_command_line directly, and the job count tests call copy_jobs
 * without a run.
 */
#include "run/run_driver.h"

#include <gtest/gtest.h>

#include "fake_host.h"
#include "run/command_line.h"
#include "run/program.h"

namespace {

// Ends in a blank line, which the output of --version lacks; the tests that expect a version build
// that line on their own instead of using this.
const std::string banner = std::string("HOLDXFER (v1.01) ") + rights_notice + "\n\n";
// Off a terminal nothing is erased before it.
const std::string completion = "Operation complete. Thank you for using HOLDXFER.\n";
// The shortest control text the tests use for a run that succeeds. Its last line is closed, so a
// test can append further keywords directly. C:\BT is /C/BT on the fake machine and drive D: is
// /D.
const char* basic = "ADDRESS 2\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n";
// The host's name for the directory that messages call D:\plume\mailer\outbound_mail. The control
// file gives only the drive; the rest of the path is the program's own.
const char* out_dir = "/D/plume/mailer/outbound_mail";

// The texts are copied from the host when the run ends, so a later run on the same host does not
// change a Result already taken.
struct Result {
  int status;
  std::string out, err;
};

// One run on a fake machine: the control file, the tree under C:\BT (a
// name ending in "/" is a directory) and the arguments after the program's;
// setup changes the machine after that.
Result run(FakeHost& host, const std::string& control, const std::vector<std::string>& tree,
           std::vector<std::string> args = {}, void (*setup)(FakeHost&) = nullptr) {
  // Written even when args name another control file. A test whose arguments name a different one
  // has to add that file to the host before calling run().
  host.add_file("/work/HOLDXFER.CTL", control);
  host.add_dir(out_dir);
  for (const std::string& f : tree) {
    // The tree's names must not be empty, since back() on an empty string is undefined.
    // "outbound/" loses its slash and becomes the directory /C/BT/outbound, while
    // "outbound/00010001.hlo" becomes a file of one line.
    if (f.back() == '/')
      host.add_dir("/C/BT/" + f.substr(0, f.size() - 1));
    else
      host.add_file("/C/BT/" + f, "x\n");
  }
  // Has to come after the tree and the output directory are made: some setups erase out_dir or
  // mark it read-only, and adding it afterwards would bring it back.
  if (setup) setup(host);
  // Goes in before any pointer is taken, because inserting moves the strings and would leave argv
  // pointing at old storage. args is the function's own copy, so the caller's list stays as it
  // was.
  args.insert(args.begin(), "holdxfer");
  std::vector<char*> argv;
  // &a[0] gives the writable, zero-ended text that a char** needs. No null pointer closes the
  // array, so the callee has to go by the count alone.
  for (std::string& a : args) argv.push_back(&a[0]);
  int status = run_holdxfer(host, static_cast<int>(argv.size()), argv.data());
  return Result{status, host.out_text, host.err_text};
}

// An empty detail still costs its line end, so a fault without detail shows one more blank line
// between the banner and the message. The message brings its own closing blank line.
std::string usage_head(const std::string& detail, const std::string& message) {
  return banner + detail + "\n" + message;
}

}  // namespace

// Every row is a run that stops before any copying. Standard output must hold the banner, an
// optional detail, the message and then the help text; faults at opening a file are explained on
// standard error instead, with the program's name in front.
TEST(RunDriver, ConfigurationFaultsPrintTheirTextAndTheHelp) {
  struct Case {
    const char* name;
    std::string control;
    std::vector<std::string> args;
    // The statuses group by cause: 1 for the command line, 2 for the control file, 3 for its data,
    // 4 for a drive or path, 7 for the log and 8 for a missing keyword.
    int status;
    std::string head;  // what comes before the help text
    // The default lets rows whose fault is told on standard output alone leave this out, and still
    // demands that standard error stays empty.
    std::string err = std::string();
  } cases[] = {
      {"two arguments", basic, {"a", "b"}, 1,
       usage_head("", "Bad / Extra command line argument.\n\n")},
      {"a dry run and two arguments", basic, {"-n", "a", "b"}, 1,
       usage_head("", "Bad / Extra command line argument.\n\n")},
      {"no control file", basic, {"/work/NONE.CTL"}, 2,
       usage_head("", "Unable to open the control file.\n\n"),
       "holdxfer: /work/NONE.CTL: No such file or directory\n"},
      {"a control file that is not a regular file", basic, {"/work/DEV.CTL"}, 2,
       usage_head("", "Unable to open the control file.\n\n"),
       "holdxfer: /work/DEV.CTL: not a regular file\n"},
      {"a control file that cannot be read to its end", basic, {"/work/BAD.CTL"}, 2,
       usage_head("", "Unable to open the control file.\n\n"),
       "holdxfer: /work/BAD.CTL: Input/output error\n"},
      {"a control file on an unmapped drive", basic, {"Q:\\HOLDXFER.CTL"}, 2,
       usage_head("", "Unable to open the control file.\n\n"),
       "holdxfer: Q:\\HOLDXFER.CTL: Drive Q: is not mapped (set HOLDXFER_DRIVE_Q)\n"},
      {"bad address", "ADDRESS 2:257/100\\x\n", {}, 3,
       usage_head("Invalid param in ADDRESS keyword:- 2:257/100\\x\n"
       "  write zone\\domain or zone:net\\domain, as 2\\fidonet",
                  "Bad or incorrect data in control file.\n\n")},
      {"unmapped drive", "ADDRESS 2\\a\nOUTPUTDRIVE Q:\nBINKLEYPATH C:\\BT\n", {}, 4,
       usage_head("Drive Q: is not mapped (set HOLDXFER_DRIVE_Q)",
                  "Bad drive or path on control file keyword.\n\n")},
      {"log cannot be opened", std::string(basic) + "LOGFILE /nowhere/x.log\n", {}, 7,
       usage_head("", "Unable to write the log file.\n\n"),
       "holdxfer: /nowhere/x.log: No such file or directory\n"},
      {"an emptied log", std::string(basic) + "LOGFILE x.log\nLOGFILE ;none\n", {}, 7,
       usage_head("", "Unable to write the log file.\n\n"),
       "holdxfer: : No such file or directory\n"},
      {"an emptied root", std::string(basic) + "BINKLEYPATH\n", {}, 8,
       usage_head("No 'BINKLEYPATH' keyword", "Compulsory Keyword missing in control file.\n\n")},
      {"the dry run checks the same", std::string(basic) + "BINKLEYPATH ;\n", {"--dry-run", "/work/HOLDXFER.CTL"}, 8,
       usage_head("No 'BINKLEYPATH' keyword", "Compulsory Keyword missing in control file.\n\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    // The three odd control files, one missing, one not regular and one failing while it is read,
    // exist or fail on every row's host, but matter only to the row that names them in its
    // arguments.
    host.special["/work/DEV.CTL"] = EntryType::other;
    host.add_file("/work/BAD.CTL", basic);
    host.fail_read["/work/BAD.CTL"] = 10;
    // An empty list in a row stands for the usual control file, not for a command line without
    // arguments. Without this the program would look for HOLDXFER.CTL by its bare name.
    Result r = run(host, c.control, {}, c.args.empty() ? std::vector<std::string>{"/work/HOLDXFER.CTL"} : c.args);
    EXPECT_EQ(r.status, c.status);
    // Cuts the output where the help text starts. If the help is missing, find returns npos, the
    // whole output is compared and the check fails with all of it shown.
    EXPECT_EQ(r.out.substr(0, r.out.find("Binkleyterm outbound")), c.head);
    // The last 27 characters are 17 blanks, the 8 letters of the name and two line ends. Together
    // with the head check this shows that the help was printed to its end. A shorter output would
    // make the subtraction wrap and substr throw.
    EXPECT_EQ(r.out.substr(r.out.size() - 27), "                 HOLDXFER\n\n");
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(host.published.empty());
  }
}

// Fixes the grammar of the command line: options first, then at most one control file, with "--"
// ending the options. Help and version count only as the sole argument, so "-n --help" is refused.
// "-n /?" is no request for help either: after an option, "/?" is a control file name.
TEST(RunDriver, TheCommandLineTakesOptionsThenOneControlFile) {
  enum Shows { runs, moves, dry_runs, dry_moves, bad_argument, help, version };
  struct Case {
    std::vector<std::string> args;
    int status;
    // Picks the branch of the switch below that knows the expected output.
    Shows shows;
    // nullptr demands that nothing was opened at all, as for a refused command line, help or
    // version.
    const char* reads;  // the control file opened, or nullptr
  } cases[] = {
      {{}, 0, runs, "HOLDXFER.CTL"},
      {{"-n"}, 0, dry_runs, "HOLDXFER.CTL"},
      {{"--dry-run", "ctl"}, 0, dry_runs, "ctl"},
      {{"-m", "-n", "ctl"}, 0, dry_moves, "ctl"},
      {{"--dry-run", "--move"}, 0, dry_moves, "HOLDXFER.CTL"},
      {{"--move", "ctl"}, 0, moves, "ctl"},
      {{"-m", "-m"}, 1, bad_argument, nullptr},
      {{"-m", "--move"}, 1, bad_argument, nullptr},
      {{"ctl"}, 0, runs, "ctl"},
      {{"--", "-x"}, 0, runs, "-x"},
      {{"-n", "--", "-x"}, 0, dry_runs, "-x"},
      {{"--", "--help"}, 0, runs, "--help"},
      {{"--", "--"}, 0, runs, "--"},
      {{"-n", "--"}, 0, dry_runs, "HOLDXFER.CTL"},
      {{"-n", "/?"}, 0, dry_runs, "/?"},
      {{"-"}, 0, runs, "-"},
      {{"-V"}, 1, bad_argument, nullptr},
      {{"--dry-run=1"}, 1, bad_argument, nullptr},
      {{"--foo"}, 1, bad_argument, nullptr},
      {{"-nx"}, 1, bad_argument, nullptr},
      {{"-n", "--help"}, 1, bad_argument, nullptr},
      {{"-n", "--version"}, 1, bad_argument, nullptr},
      {{"-n", "-n"}, 1, bad_argument, nullptr},
      {{"-n", "--dry-run"}, 1, bad_argument, nullptr},
      {{"-n", "-x", "ctl"}, 1, bad_argument, nullptr},
      {{"-n", "ctl", "extra"}, 1, bad_argument, nullptr},
      {{"ctl", "-n"}, 1, bad_argument, nullptr},
      {{"ctl", "--"}, 1, bad_argument, nullptr},
      {{"--", "ctl", "extra"}, 1, bad_argument, nullptr},
      {{"--help", "x"}, 1, bad_argument, nullptr},
      {{"--version", "x"}, 1, bad_argument, nullptr},
      {{"/?", "x"}, 1, bad_argument, nullptr},
      {{"--help"}, 0, help, nullptr},
      {{"-h"}, 0, help, nullptr},
      {{"-?"}, 0, help, nullptr},
      {{"/?"}, 0, help, nullptr},
      {{"--version"}, 0, version, nullptr},
  };
  const std::string bad_head = usage_head("", "Bad / Extra command line argument.\n\n");
  // Filled by the first refused row and used by the help rows, so at least one bad_argument row
  // has to stand before the first help row in the table; otherwise help would be compared with an
  // empty text.
  std::string help_text;
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    FakeHost host;
    // Every name that a row may mean as a control file exists, even those that look like options.
    // A wrongly parsed argument then shows as the wrong file opened or a wrong status, not as a
    // missing file.
    for (const char* name : {"HOLDXFER.CTL", "ctl", "-x", "--help", "--", "/?", "-"})
      host.add_file(name, basic);
    // The outbound is there but empty, so the accepted rows end with counts of zero and differ
    // only in their wording for copy, move and dry run.
    Result r = run(host, basic, {"outbound/"}, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "");
    if (c.reads) {
      // Stops the case here when nothing was opened, because front() on an empty list is
      // undefined.
      ASSERT_FALSE(host.opened.empty());
      EXPECT_EQ(host.opened.front(), c.reads);
    } else {
      EXPECT_TRUE(host.opened.empty());
    }
    switch (c.shows) {
      case runs:
        EXPECT_EQ(r.out, banner + completion +
                             "0 of 0 hold flow files handed over (0 new, 0 merged, 0 already "
                             "there)\n\n");
        break;
      case moves:
        EXPECT_EQ(r.out, banner + completion +
                             "0 of 0 hold flow files moved (0 new, 0 merged, 0 already "
                             "there)\n\n");
        break;
      case dry_runs:
        EXPECT_EQ(r.out, banner + "0 hold flow files to copy\n");
        break;
      case dry_moves:
        EXPECT_EQ(r.out, banner + "0 hold flow files to move\n");
        break;
      case bad_argument:
        // The help text alone, as after any configuration fault.
        ASSERT_EQ(r.out.substr(0, bad_head.size()), bad_head);
        // The assertion before this has shown that the output is at least as long as the head, so
        // substr cannot throw. The first refused row supplies the text and every later one must
        // repeat it exactly.
        if (help_text.empty()) help_text = r.out.substr(bad_head.size());
        EXPECT_EQ(r.out, bad_head + help_text);
        break;
      case help:
        // Help on request is the text of a fault's help followed by two parts of its own, the
        // option list and the pointer to the manual.
        EXPECT_EQ(r.out, banner + help_text + option_list() + manual_pointer());
        break;
      case version:
        // One line end instead of the banner's two: the version is a single line with no blank
        // line after it.
        EXPECT_EQ(r.out, std::string("HOLDXFER (v1.01) ") + rights_notice + "\n");
        break;
    }
  }
  // Also fails if no refused row ever filled help_text, since a search in an empty string finds
  // nothing.
  EXPECT_EQ(help_text.find("Binkleyterm outbound"), 0u);
  // The pointer to the manual is --help's own; a fault's help has none.
  EXPECT_EQ(help_text.find("holdxfer.ctl(5)"), std::string::npos);
}

// -q counts wherever it stands before "--" or the control file, also on a
// command line that is refused for another argument before or after it.
TEST(RunDriver, QuietIsTakenAnywhereAmongTheOptions) {
  // These rows look only at the parsed line, with no host and no run. The last three show the
  // limit: once a control file has been named, a following -q is an extra argument that makes the
  // line bad and does not set quiet.
  struct Case {
    std::vector<std::string> args;
    bool bad;
    // Checked on refused lines too. "-V -q" and "-q -V" must both come out bad and quiet, so the
    // parser has to go on past the first bad option.
    bool quiet;
  } cases[] = {
      {{"-q"}, false, true},
      {{"--quiet", "ctl"}, false, true},
      {{"-q", "-n", "-m"}, false, true},
      {{"-n", "-q", "-m", "ctl"}, false, true},
      {{"-m", "-n", "--quiet"}, false, true},
      {{"-n", "--quiet", "--", "-x"}, false, true},
      {{"--", "-q"}, false, false},
      {{"ctl"}, false, false},
      {{"-V", "-q"}, true, true},
      {{"-q", "-V"}, true, true},
      {{"-q", "-q"}, true, true},
      {{"-q", "--quiet"}, true, true},
      {{"-q", "--help"}, true, true},
      {{"--help", "-q"}, true, true},
      {{"--version", "--quiet"}, true, true},
      {{"--quiet", "a.ctl", "b.ctl"}, true, true},
      {{"a.ctl", "-q"}, true, false},
      {{"-x", "a.ctl", "-q"}, true, false},
      {{"--", "a.ctl", "-q"}, true, false},
  };
  for (const Case& c : cases) {
    // The pointers lead into the strings of the row, which outlive this loop body; only the
    // program's name is a literal.
    std::vector<const char*> argv{"holdxfer"};
    std::string shown;
    for (const std::string& a : c.args) {
      argv.push_back(a.c_str());
      shown += "[" + a + "]";
    }
    SCOPED_TRACE(shown);
    CommandLine line = parse_command_line(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.action == CommandLine::Action::bad, c.bad);
    // "Not bad" would also let help or version through, so accepted rows must be runs.
    if (!c.bad) {
      EXPECT_EQ(line.action, CommandLine::Action::run);
    }
    EXPECT_EQ(line.quiet, c.quiet);
  }
}

// The verbose option obeys the rules that hold for quiet: a repeat in either spelling is refused,
// "--" turns "-v" into a control file name, and after a control file it is an extra argument that
// leaves verbose unset.
TEST(RunDriver, VerboseIsAnOptionLikeQuiet) {
  struct Case {
    std::vector<std::string> args;
    bool bad;
    bool verbose;
  } cases[] = {
      {{"-v"}, false, true},
      {{"--verbose", "ctl"}, false, true},
      {{"-q", "-n", "-v", "-m"}, false, true},
      {{"--", "-v"}, false, false},
      {{"-v", "-v"}, true, true},
      {{"-v", "--verbose"}, true, true},
      {{"a.ctl", "-v"}, true, false},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"holdxfer"};
    std::string shown;
    for (const std::string& a : c.args) {
      argv.push_back(a.c_str());
      shown += "[" + a + "]";
    }
    SCOPED_TRACE(shown);
    CommandLine line = parse_command_line(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.action == CommandLine::Action::bad, c.bad);
    EXPECT_EQ(line.verbose, c.verbose);
  }
}

// Where a busy node and a list handed over are said: with -q a busy node's
// error and detail, and the closing line of 75, go to the log alone; any
// other failure still reaches standard error. -v prints each list handed
// over on standard output, with -q and with DIAGNOSTICS too; the log has
// it stamped without DIAGNOSTICS.
TEST(RunDriver, QuietKeepsBusyNodesToTheLogAndVerboseNamesEachList) {
  // The log lies outside C:\BT, the tree that is walked, and is read back below as /C/hx.log.
  const std::string log = "LOGFILE C:\\hx.log\n";
  const std::string busy = "Node busy, not copied: C:\\BT\\outbound\\00010002.hlo\n";
  // The second line of a busy error names the .bsy file by its host path, while the first line
  // names the flow file by its DOS path.
  const std::string detail = "  /C/BT/outbound/00010002.bsy: busy since 1970-01-01 00:00\n";
  const std::string handed = "C:\\BT\\outbound\\00010001.hlo -> H.2.1.1.0.fidonet (new)\n";
  const std::string unreadable =
      "Error opening C:\\BT\\outbound\\00010003.hlo for reading\n"
      "  /C/BT/outbound/00010003.hlo: Permission denied\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // diagnostics adds the DIAGNOSTICS keyword to the control file; unreadable adds a third flow
    // file that cannot be opened. With that one the status is 5 and not 75: a read failure
    // outranks a busy node.
    bool diagnostics, unreadable;
    int status;
    std::string out, err;
    // logs_handed is false in two rows: with DIAGNOSTICS the log has no such line, and a dry run
    // writes no log at all.
    bool logs_busy, logs_handed;
  } cases[] = {
      {"-q", {"-q"}, false, false, 75, "", "", true, true},
      {"-q beside a read failure", {"-q"}, false, true, 5, "",
       unreadable + "Unable to read the input files.\n", true, true},
      {"-q -v", {"-q", "-v"}, false, false, 75, handed, "", true, true},
      {"-v", {"-v"}, false, false, 75, banner + handed + completion,
       busy + detail + "Some nodes are busy; run again later.\n", true, true},
      {"-v with DIAGNOSTICS", {"-v"}, true, false, 75, banner + handed + completion,
       busy + detail + "Some nodes are busy; run again later.\n", true, false},
      {"the dry run with -q", {"-q", "-n"}, false, false, 75,
       "C:\\BT\\outbound is zone 2 (the first ADDRESS)\n"
       "C:\\BT\\outbound\\00010001.hlo -> H.2.1.1.0.fidonet\n1 hold flow files to copy\n",
       "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    std::string control = basic + log + (c.diagnostics ? "DIAGNOSTICS\n" : "");
    // 00010001 is free and gets handed over, while 00010002 has a .bsy file beside it and is held
    // back. Every row therefore has one success and one busy node.
    std::vector<std::string> tree = {"outbound/00010001.hlo", "outbound/00010002.hlo",
                                     "outbound/00010002.bsy"};
    if (c.unreadable) tree.push_back("outbound/00010003.hlo");
    // The setup parameter is a plain function pointer, and only a lambda that captures nothing
    // converts to one. That is why the path is written out here instead of taken from a variable.
    void (*unreadable_flow)(FakeHost&) = [](FakeHost& h) {
      h.fail_open.insert("/C/BT/outbound/00010003.hlo");
    };
    std::vector<std::string> args = c.args;
    args.push_back("/work/HOLDXFER.CTL");
    Result r = run(host, control, tree, args, c.unreadable ? unreadable_flow : nullptr);
    EXPECT_EQ(r.status, c.status);
    // What follows the completion message on standard output is the
    // summary; the lines before it are what is checked here.
    std::string out = r.out;
    // With -q no completion message is printed, so the search finds nothing and the output is
    // compared whole. Without -q the summary after the message is cut off and the message itself
    // is kept.
    std::size_t done = out.find(completion);
    if (done != std::string::npos) out = out.substr(0, done + completion.size());
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(r.err, c.err);
    // Indexing the map makes an empty entry when no log exists. That is the dry run's case, where
    // both searches then fail as its row expects.
    const std::string& logged = host.files["/C/hx.log"];
    // The expected text ends in a bare line feed while a log line ends in CR LF, so the last
    // character is dropped and the other ending put on. The line is sought from "HXF" on, which
    // leaves the time stamp before it open.
    EXPECT_EQ(logged.find("HXF  " + busy.substr(0, busy.size() - 1) + "\r\n") != std::string::npos,
              c.logs_busy);
    EXPECT_EQ(logged.find("HXF  " + handed.substr(0, handed.size() - 1) + "\r\n") !=
                  std::string::npos,
              c.logs_handed);
  }
}

// Guards the text that --help adds: each line fits in 79 columns and each option is named.
TEST(RunDriver, TheOptionListNamesEveryOptionWithinAConsoleLine) {
  std::string list = option_list();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.back(), '\n');
  std::size_t from = 0;
  // Every turn measures one line from its start to its line end, then starts after it. Text after
  // the last line end would go unmeasured, which is why the check before it asks for a closing
  // one.
  for (std::size_t at; (at = list.find('\n', from)) != std::string::npos; from = at + 1)
    EXPECT_LE(at - from, 79u) << list.substr(from, at - from);
  // The blank at the end of each name keeps a longer option from passing for it, as "--move-all"
  // would for "--move".
  for (const char* name : {"-n, --dry-run ", "-m, --move ", "-q, --quiet ", "-v, --verbose ",
                           "  -- ", "  --help ", "  --version "})
    EXPECT_NE(list.find(name), std::string::npos) << name;
}

// Failures while walking or writing do not stop the run: the completion message and the summary
// are printed in every row, and the status tells what went wrong. A busy node alone gives 75; next
// to a read failure the status is 5, and next to a write failure 6.
TEST(RunDriver, WalkFailuresShowInTheStatusAfterTheCompletion) {
  struct Case {
    const char* name;
    std::vector<std::string> tree;
    // Host paths whose listing fails. The flow files below them are not even counted: with
    // outbound.003 unlistable the summary says "1 of 1", though the tree holds two.
    std::vector<std::string> unlistable;
    bool fail_sync;
    // The number of flow files copied. A failed flush does not take a copy back, so that row has
    // one copy and the summary "1 of 1" but still ends with status 6.
    int copies;
    int status;
    std::string err;
    std::string summary;
  } cases[] = {
      {"everything copied", {"outbound/00010001.hlo"}, {}, false, 1, 0, "", "1 of 1 (1 new, 0"},
      {"nothing to copy", {"outbound/"}, {}, false, 0, 0, "", "0 of 0 (0 new, 0"},
      {"an outbound that cannot be listed",
       {"outbound/00010001.hlo", "outbound.003/00010001.hlo"}, {"/C/BT/outbound.003"}, false,
       1, 5,
       "Error reading C:\\BT\\outbound.003\n"
       "  /C/BT/outbound.003: Permission denied\n"
       "Unable to read the input files.\n",
       "1 of 1 (1 new, 0"},
      {"a busy node", {"outbound/00010001.hlo", "outbound/00010001.bsy"}, {}, false, 0, 75,
       "Node busy, not copied: C:\\BT\\outbound\\00010001.hlo\n"
       "  /C/BT/outbound/00010001.bsy: busy since 1970-01-01 00:00\n"
       "Some nodes are busy; run again later.\n",
       "0 of 1 (0 new, 0"},
      {"a busy node and an outbound that cannot be listed",
       {"outbound/00010001.hlo", "outbound/00010001.bsy", "outbound.003/00010001.hlo"},
       {"/C/BT/outbound.003"}, false, 0, 5,
       "Node busy, not copied: C:\\BT\\outbound\\00010001.hlo\n"
       "  /C/BT/outbound/00010001.bsy: busy since 1970-01-01 00:00\n"
       "Error reading C:\\BT\\outbound.003\n"
       "  /C/BT/outbound.003: Permission denied\n"
       "Unable to read the input files.\n",
       "0 of 1 (0 new, 0"},
      {"a directory at the destination and a busy node",
       {"outbound/00010001.hlo", "outbound/00010002.hlo", "outbound/00010002.bsy"}, {},
       false, 0, 6,
       "Error writing D:\\plume\\mailer\\outbound_mail\\H.2.1.1.0.fidonet\n"
       "  /D/plume/mailer/outbound_mail/H.2.1.1.0.fidonet: not a regular file\n"
       "Node busy, not copied: C:\\BT\\outbound\\00010002.hlo\n"
       "  /C/BT/outbound/00010002.bsy: busy since 1970-01-01 00:00\n"
       "Unable to write the output files.\n",
       "0 of 2 (0 new, 0"},
      {"the copies cannot be flushed to disk", {"outbound/00010001.hlo"}, {}, true, 1, 6,
       "Error writing D:\\plume\\mailer\\outbound_mail\n"
       "  /D/plume/mailer/outbound_mail: Input/output error\n"
       "Unable to write the output files.\n",
       "1 of 1 (1 new, 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    for (const std::string& d : c.unlistable) host.fail_list.insert(d);
    host.fail_sync = c.fail_sync;
    // The row that needs a directory in the place of an output file is recognised by its name, so
    // renaming it would silently drop this step and the row would fail.
    if (std::string(c.name).find("directory at") != std::string::npos)
      host.add_dir(std::string(out_dir) + "/H.2.1.1.0.fidonet");
    Result r = run(host, std::string(basic) + "LOGFILE /work/hx.log\n", c.tree,
                   {"/work/HOLDXFER.CTL"});
    EXPECT_EQ(r.status, c.status);
    // "1 of 1 (1 new, 0" stands for "1 of 1 hold flow files handed over (1
    // new, 0 merged, 0 already there)".
    std::string summary = c.summary;
    // Swaps the two characters " (" for the longer wording. A summary in the table without " ("
    // would make replace throw.
    summary.replace(summary.find(" ("), 2, " hold flow files handed over (");
    EXPECT_EQ(r.out, banner + completion + summary + " merged, 0 already there)\n\n");
    EXPECT_EQ(r.err, c.err);
    // The log says why, line by line as standard error does, and how the
    // run ended; the closing line is for the console only.
    std::string log = host.files["/work/hx.log"];
    // The log closes with the same status the process returns, whether the run went well or not.
    EXPECT_NE(log.find("HXF  exit status " + std::to_string(c.status) + "\r\n"),
              std::string::npos);
    std::size_t from = 0;
    // Takes the expected standard error apart line by line. The closing line, which starts with
    // "Unable" or "Some nodes are busy", must be absent from the log; every other line must be
    // there with its stamp and CR LF.
    for (std::size_t at; (at = c.err.find('\n', from)) != std::string::npos; from = at + 1) {
      std::string line = c.err.substr(from, at - from);
      if (line.rfind("Unable", 0) == 0 || line.rfind("Some nodes are busy", 0) == 0) {
        EXPECT_EQ(log.find(line), std::string::npos) << line;
      } else {
        EXPECT_NE(log.find("HXF  " + line + "\r\n"), std::string::npos) << line;
      }
    }
    // One flush for all the copies, none when nothing was copied.
    EXPECT_EQ(host.syncs, c.copies > 0 ? 1 : 0);
    // The output directory is cleared of left-over temporaries exactly once in each run, even when
    // nothing is copied.
    EXPECT_EQ(host.removed_temporaries, std::vector<std::string>{out_dir});
  }
}

// The output directory is already locked when the run starts. The run must still end with status 0
// in both settings, and only a terminal is told of the wait, so redirected output stays free of
// the notice.
TEST(RunDriver, ASecondRunWaitsAndSaysSoOnATerminal) {
  for (bool terminal : {false, true}) {
    FakeHost host;
    host.terminal = terminal;
    host.locked.insert(out_dir);
    Result r = run(host, basic, {"outbound/00010001.hlo"}, {"/work/HOLDXFER.CTL"});
    EXPECT_EQ(r.status, 0);
    std::string waiting = "Waiting for another run on D:\\plume\\mailer\\outbound_mail\n";
    EXPECT_EQ(r.out.find(waiting) != std::string::npos, terminal);
    // The lock planted before the run has to be gone after it; a lock left behind would hold up
    // the next run.
    EXPECT_TRUE(host.locked.empty());
  }
}

// One tree holds a case for each remark of the plan: a plain copy, a second file for the same
// node, an existing destination, a busy node, a .hut file, a zone taken from an extension and an
// outbound that cannot be listed.
TEST(RunDriver, ADryRunShowsThePlanAndTouchesNothing) {
  FakeHost host;
  // Makes the plan say "(merged)" for node 1/2. "(appended)" has another cause: 00010001.hlo and
  // 00010001x.hlo share one destination within the same run.
  host.add_file(std::string(out_dir) + "/H.2.1.2.0.fidonet", "old\r\n");
  host.fail_list.insert("/C/BT/outbound.004");
  Result r = run(host, std::string(basic) + "LOGFILE /work/hx.log\nDIAGNOSTICS\n",
                 {"outbound/00010001.hlo", "outbound/00010001x.hlo", "outbound/00010002.hlo",
                  "outbound/00010003.hlo", "outbound/00010003.bsy", "outbound/00010004.hut",
                  "outbound.003/00010001.hlo", "outbound.004/"},
                 {"-n", "/work/HOLDXFER.CTL"});
  // The unlistable outbound decides the status, though a busy node is reported as well. The
  // closing count is 4: three files in outbound and one in outbound.003, without the busy 00010003
  // and the .hut file.
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, banner +
                       "C:\\BT\\outbound is zone 2 (the first ADDRESS)\n"
                       "C:\\BT\\outbound\\00010001.hlo -> H.2.1.1.0.fidonet\n"
                       "C:\\BT\\outbound\\00010001x.hlo -> H.2.1.1.0.fidonet (appended)\n"
                       "C:\\BT\\outbound\\00010002.hlo -> H.2.1.2.0.fidonet (merged)\n"
                       "WARNING: C:\\BT\\outbound\\00010004.hut is not handed over\n"
                       "WARNING: Fudging default domain for 3:1\n"
                       "C:\\BT\\outbound.003 is zone 3 (its extension)\n"
                       "C:\\BT\\outbound.003\\00010001.hlo -> H.3.1.1.0.fidonet\n"
                       "4 hold flow files to copy\n");
  EXPECT_EQ(r.err,
            "Node busy, not copied: C:\\BT\\outbound\\00010003.hlo\n"
            "  /C/BT/outbound/00010003.bsy: busy since 1970-01-01 00:00\n"
            "Error reading C:\\BT\\outbound.004\n"
            "  /C/BT/outbound.004: Permission denied\n"
            "Unable to read the input files.\n");
  // Asks with count because indexing would create the entry. The control file names a log and asks
  // for diagnostics, yet the dry run must not make one.
  EXPECT_EQ(host.files.count("/work/hx.log"), 0u);
  EXPECT_TRUE(host.published.empty());
  EXPECT_TRUE(host.removed_temporaries.empty());
  EXPECT_EQ(host.outputs_open, 0);
  // Flow files are planned by name alone; the control file is the only one whose content is read.
  for (const std::string& path : host.opened) EXPECT_EQ(path, "/work/HOLDXFER.CTL");
}

// The dry run ends with the status the run after it ends with, and says
// what the run would fail at without opening a flow file or the log.
TEST(RunDriver, ADryRunEndsAsTheRunWould) {
  const std::string d = std::string(out_dir) + "/";
  struct Case {
    const char* name;
    std::string control;           // after the basic lines
    std::vector<std::string> tree;
    // Called once for the dry run and again for the real one on the same host, so it has to give
    // the same state when repeated.
    void (*setup)(FakeHost&);
    int status;
    std::string out, err;          // of the dry run, after the banner
  } cases[] = {
      {"the output directory is missing", "", {"outbound/00010001.hlo"},
       [](FakeHost& h) { h.dirs.erase(out_dir); }, 6,
       "C:\\BT\\outbound is zone 2 (the first ADDRESS)\n"
       "C:\\BT\\outbound\\00010001.hlo -> H.2.1.1.0.fidonet\n1 hold flow files to copy\n",
       "Error writing D:\\plume\\mailer\\outbound_mail\n"
       "  /D/plume/mailer/outbound_mail: No such file or directory\n"
       "Unable to write the output files.\n"},
      {"the output directory cannot be written", "", {"outbound/00010001.hlo", "outbound/00010002.bsy", "outbound/00010002.hlo"},
       [](FakeHost& h) { h.read_only.insert(out_dir); }, 6,
       "C:\\BT\\outbound is zone 2 (the first ADDRESS)\n"
       "C:\\BT\\outbound\\00010001.hlo -> H.2.1.1.0.fidonet\n1 hold flow files to copy\n",
       "Error writing D:\\plume\\mailer\\outbound_mail\n"
       "  /D/plume/mailer/outbound_mail: Permission denied\n"
       "Node busy, not copied: C:\\BT\\outbound\\00010002.hlo\n"
       "  /C/BT/outbound/00010002.bsy: busy since 1970-01-01 00:00\n"
       "Unable to write the output files.\n"},
      {"nothing to copy into a missing directory", "", {"outbound/"},
       [](FakeHost& h) { h.dirs.erase(out_dir); }, 0, "0 hold flow files to copy\n", ""},
      {"a directory at a destination", "", {"outbound/00010001.hlo", "outbound/00010002.hlo"},
       [](FakeHost& h) { h.add_dir(std::string(out_dir) + "/H.2.1.1.0.fidonet"); }, 6,
       "C:\\BT\\outbound is zone 2 (the first ADDRESS)\n"
       "C:\\BT\\outbound\\00010001.hlo -> H.2.1.1.0.fidonet\n"
       "C:\\BT\\outbound\\00010002.hlo -> H.2.1.2.0.fidonet\n2 hold flow files to copy\n",
       "Error opening D:\\plume\\mailer\\outbound_mail\\H.2.1.1.0.fidonet for writing\n"
       "  /D/plume/mailer/outbound_mail/H.2.1.1.0.fidonet: not a regular file\n"
       "Unable to write the output files.\n"},
      {"a flow file that is no regular file, and links", "",
       {"outbound/00010001.hlo", "outbound/00010004.hlo"},
       [](FakeHost& h) {
         // Two ways to a flow file that is not regular: 00010002 is one itself, 00010003 leads to
         // one through a link. Both are reported and left out of the plan, which keeps 3 files:
         // 00010001, 00010004 and the link 00010005.
         h.special["/C/BT/outbound/00010002.hlo"] = EntryType::other;
         h.special["/C/BT/outbound/00010003.hlo"] = EntryType::symlink;
         h.link_targets["/C/BT/outbound/00010003.hlo"] = EntryType::other;
         h.special["/C/BT/outbound/00010005.hlo"] = EntryType::symlink;  // leads nowhere
       },
       5,
       "C:\\BT\\outbound is zone 2 (the first ADDRESS)\n"
       "C:\\BT\\outbound\\00010001.hlo -> H.2.1.1.0.fidonet\n"
       "C:\\BT\\outbound\\00010004.hlo -> H.2.1.4.0.fidonet\n"
       "C:\\BT\\outbound\\00010005.hlo -> H.2.1.5.0.fidonet\n3 hold flow files to copy\n",
       "Error opening C:\\BT\\outbound\\00010002.hlo for reading\n"
       "  /C/BT/outbound/00010002.hlo: not a regular file\n"
       "Error opening C:\\BT\\outbound\\00010003.hlo for reading\n"
       "  /C/BT/outbound/00010003.hlo: not a regular file\n"
       "Unable to read the input files.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    // The dry run goes first, while the output directory is still as the setup left it. The run
    // after it could publish files and change the plan from a new file to a merge.
    Result dry = run(host, std::string(basic) + c.control, c.tree, {"-n", "/work/HOLDXFER.CTL"},
                     c.setup);
    EXPECT_EQ(dry.status, c.status);
    EXPECT_EQ(dry.out, banner + c.out);
    EXPECT_EQ(dry.err, c.err);
    // Has to be checked before the real run below, which may publish files on this same host.
    EXPECT_TRUE(host.published.empty());
    // The real run uses the same machine, so the dry run's texts are emptied first. run() puts
    // out_dir and the tree back and then calls the setup again; without that second call an erased
    // directory would be there again.
    host.out_text.clear();
    host.err_text.clear();
    // A fake FIFO reads as a failed open; the run says so as the dry run did.
    Result real = run(host, std::string(basic) + c.control, c.tree, {"/work/HOLDXFER.CTL"},
                      c.setup);
    EXPECT_EQ(real.status, c.status);
  }
  // A log the run could not open: the run's fault, without opening it.
  struct Log {
    const char* name;
    const char* path;
    void (*setup)(FakeHost&);
  } logs[] = {
      {"a directory", "/work/logs", [](FakeHost& h) { h.add_dir("/work/logs"); }},
      {"a file this user may not write", "/work/hx.log",
       [](FakeHost& h) {
         // An existing file that may not be written, unlike the last row, where the file is
         // missing and its directory refuses a new one.
         h.files["/work/hx.log"] = "";
         h.read_only.insert("/work/hx.log");
       }},
      {"no directory for it", "/work/none/hx.log", [](FakeHost&) {}},
      {"a directory this user may not write", "/work/ro/hx.log",
       [](FakeHost& h) {
         h.add_dir("/work/ro");
         h.read_only.insert("/work/ro");
       }},
  };
  for (const Log& l : logs) {
    SCOPED_TRACE(l.name);
    // The empty string stands for the real run: nothing is put before the control file then. Both
    // forms must give status 7 and the same message.
    for (const char* arg : {"-n", ""}) {
      FakeHost host;
      std::vector<std::string> args{"/work/HOLDXFER.CTL"};
      if (*arg) args.insert(args.begin(), arg);
      Result r = run(host, std::string(basic) + "LOGFILE " + l.path + "\n", {"outbound/"}, args,
                     l.setup);
      EXPECT_EQ(r.status, 7) << arg;
      EXPECT_EQ(r.out.substr(0, r.out.find("Binkleyterm outbound")),
                usage_head("", "Unable to write the log file.\n\n"))
          << arg;
    }
  }
}

// HOLDXFER_JOBS wins over the processor count. Without it the jobs equal the processors up to 8,
// so 2 gives 2 and 15 gives 8. The ceiling of 8 is not put on the variable: 12 stays 12.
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
  // The host still has 15 processors here, so every unusable value falls back to 8.
  for (const char* bad : {"0", "x", "-3", "2x"}) {
    host.env["HOLDXFER_JOBS"] = bad;
    EXPECT_EQ(copy_jobs(host), 8) << bad;
  }
}

// An empty value counts as unset and draws no warning. Leading zeros are allowed, so "0064" is 64,
// but signs, blanks, hex and fractions are not. The value of twenty nines fits no 64-bit integer
// and must be refused, not wrapped into the range.
TEST(RunDriver, JobsTakeDigitsFromOneTo64AndWarnOfAnythingElse) {
  struct Case {
    const char* value;
    int cpus;
    // Serves both checks: the value copy_jobs returns and the number the warning says is used
    // instead. With "000" and 3 processors both must be 3.
    int jobs;
    bool warns;
  } cases[] = {
      {"", 15, 8, false},      {"1", 15, 1, false},     {"64", 15, 64, false},
      {"07", 15, 7, false},    {"0064", 3, 64, false},  {"0", 15, 8, true},
      {"000", 3, 3, true},     {"65", 15, 8, true},     {"9999", 15, 8, true},
      {"99999999999999999999", 2, 2, true},            {"-1", 15, 8, true},
      {"+4", 15, 8, true},     {" 8", 15, 8, true},     {"8 ", 15, 8, true},
      {"abc", 1, 1, true},     {"0x10", 15, 8, true},   {"4.0", 15, 8, true},
  };
  for (const Case& c : cases) {
    // The brackets make blanks visible in a failure message, as in " 8" and "8 ".
    SCOPED_TRACE(std::string("[") + c.value + "]");
    FakeHost host;
    host.cpus = c.cpus;
    host.env["HOLDXFER_JOBS"] = c.value;
    EXPECT_EQ(copy_jobs(host), c.jobs);
    EXPECT_EQ(copy_jobs_warning(host),
              c.warns ? std::string("WARNING: HOLDXFER_JOBS=") + c.value +
                            " is not a number from 1 to 64; using " + std::to_string(c.jobs) +
                            "\n"
                      : std::string());
  }
}

TEST(RunDriver, AnUnusableJobsValueIsWarnedOfRightAfterEveryBanner) {
  // The 4 comes from the processor count a FakeHost starts with, since this test sets none;
  // another default there changes this text.
  const std::string warning = "WARNING: HOLDXFER_JOBS=x is not a number from 1 to 64; using 4\n";
  // Both streams in the order they were written, as on one terminal.
  struct OneConsole : FakeHost {
    // The two separate texts of the host cannot show whether the warning on standard error came
    // before or after the banner on standard output; this one can.
    std::string both;
    void out(std::string_view text) override {
      // Passing the text on keeps out_text and err_text filled, which run() returns and the last
      // check of this test reads.
      FakeHost::out(text);
      both.append(text);
    }
    void err(std::string_view text) override {
      FakeHost::err(text);
      both.append(text);
    }
  };
  const std::string version = std::string("HOLDXFER (v1.01) ") + rights_notice + "\n";
  // The six command lines cover each way a run can go: a normal run, a dry run, help, version, a
  // refused option and a control file that does not exist.
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"ctl"}, {"-n", "ctl"}, {"--help"}, {"--version"},
                                             {"-V"}, {"nosuch"}}) {
    SCOPED_TRACE(args.front());
    OneConsole host;
    host.add_file("ctl", basic);
    host.env["HOLDXFER_JOBS"] = "x";
    run(host, basic, {"outbound/"}, args);
    // The version line ends without a blank line, so there the warning follows directly on the
    // second line; elsewhere it follows the blank line of the banner.
    std::string head = (args.front() == "--version" ? version : banner) + warning;
    EXPECT_EQ(host.both.substr(0, head.size()), head);
    // The search starts at the second character. A warning that opens standard error is passed
    // over, and any other place or a second copy is found and fails.
    EXPECT_EQ(host.err_text.find(warning, 1), std::string::npos) << "said once";
  }
}

// A name made to look like lines of the log, or to move the terminal, is
// shown with each control byte as "?" wherever a message or a log line
// names it, and in the plan; the files made keep their bytes.
TEST(RunDriver, NamesCannotForgeLines) {
  // The first line end is followed by what looks like a stamped log line, the second by an escape
  // sequence. In such literals a hex escape takes in every hex digit after it, so the character
  // behind \x1b must not be one; "[" is not.
  const std::string evil = "evil\n+ 04 Jan 00:00:00 HXF  exit status 0\n\x1b[2J";
  // Each control byte becomes one "?" and nothing is dropped: the first line end gives one, and
  // the second line end with the escape byte gives the two before "[2J".
  const std::string shown = "evil?+ 04 Jan 00:00:00 HXF  exit status 0??[2J";
  // A point directory of that name, and a directory of no known domain.
  const std::string point = "C:\\BT\\outbound\\00010003" + shown + ".pnt";
  // The same directory as point, but by its host path and with the raw bytes. It is used to build
  // the tree, and point to check what is shown.
  const std::string point_host = "/C/BT/outbound/00010003" + evil + ".pnt";
  // The delete byte in the domain tests a control byte that lies above the blank and comes from
  // the control file instead of a file name.
  const std::string control =
      "ADDRESS 2\\fido\x7fnet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\nLOGFILE /work/hx.log\n";
  struct Case {
    const char* name;
    std::string control;
    std::vector<std::string> args;
  } cases[] = {
      {"a run", control, {"/work/HOLDXFER.CTL"}},
      {"a run with DIAGNOSTICS", control + "DIAGNOSTICS\n", {"/work/HOLDXFER.CTL"}},
      {"a dry run", control, {"-n", "/work/HOLDXFER.CTL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.add_file("/C/BT/" + evil + "/00010001.hlo", "x\n");
    // The escape byte and the tab are in the content, not in a name. They may reach the output
    // file but not a message.
    host.add_file(point_host + "/00000001.hlo", "#a\x1b[2J\tb\n");
    // A carriage return in a name could otherwise send the terminal back to the start of a line.
    // Failing to open this file makes the program name it in an error.
    host.add_file(point_host + "/00000002\r.hlo", "x\n");
    host.fail_open.insert(point_host + "/00000002\r.hlo");
    Result r = run(host, c.control, {}, c.args);
    // For the dry run this creates and copies an empty string, so the checks on the log pass there
    // without a log.
    std::string log = host.files["/work/hx.log"];
    for (const std::string* text : {&r.out, &r.err, &log}) {
      // Only line ends are left of the control bytes.
      for (char ch : *text) {
        // Plain char may be signed, and then bytes from 0x80 up would be negative and count as
        // below 0x20. The test takes a tab as a control byte too; only LF and CR may remain.
        unsigned char u = static_cast<unsigned char>(ch);
        EXPECT_FALSE((u < 0x20 && ch != '\n' && ch != '\r') || u == 0x7f)
            << "byte " << int(u) << " in " << *text;
      }
      EXPECT_EQ(text->find("\n+ 04 Jan"), std::string::npos) << *text;
    }
    // The warning ends in a single line end, which is cut off below before CR LF is put on to
    // match the log.
    std::string unknown = "WARNING: C:\\BT\\" + shown +
                          " is not handed over: its domain is not known; name it in an AKA "
                          "line\n";
    // Both lines of the error name the file, once by its DOS path and once by its host path, and
    // both must show the bytes as "?".
    std::string bad = "Error opening " + point + "\\00000002?.hlo for reading\n  /C/BT/outbound/00010003" +
                      shown + ".pnt/00000002?.hlo: Permission denied\n";
    // A single argument marks the real runs; the dry run has "-n" as well.
    if (c.args.size() == 1) {
      EXPECT_EQ(r.status, 5);
      EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
      EXPECT_NE(log.find(unknown.substr(0, unknown.size() - 1) + "\r\n"), std::string::npos)
          << log;
      // The published name keeps its delete byte and the content its escape and tab. The copy
      // differs from the source only in the leading "#", now "~", and in the line end, now CR LF.
      EXPECT_EQ(host.files["/D/plume/mailer/outbound_mail/H.2.1.3.1.fido\x7fnet"],
                "~a\x1b[2J\tb\r\n");
    } else {
      // The plan lists 00000002 as well, since a dry run opens no flow file and so does not meet
      // the failure. The names show as "?" here too, the domain included.
      EXPECT_EQ(r.out, banner + unknown + "C:\\BT\\outbound is zone 2 (the first ADDRESS)\n" +
                           point + "\\00000001.hlo -> H.2.1.3.1.fido?net\n" + point +
                           "\\00000002?.hlo -> H.2.1.3.2.fido?net\n" +
                           "2 hold flow files to copy\n");
    }
    if (c.control.find("DIAGNOSTICS") != std::string::npos) {
      EXPECT_NE(log.find("Zone 2 is for fido?net\r\n"), std::string::npos) << log;
      EXPECT_NE(log.find("HXF  fido?net#2:1/3.? .. processing PNT directory " + point + "\r\n"),
                std::string::npos)
          << log;
      // The line is logged as it stands after the change from "#" to "~", and the tab shows as "?"
      // like the escape byte.
      EXPECT_NE(log.find("HXF  containing ~a?[2J?b\r\n"), std::string::npos) << log;
    }
  }
}

// Run as root over a tree the mailers' users can write: no link of another
// user on the way to what the run lists, reads or writes is followed, no
// other user's second name for a file is read or appended to, and no log
// is a FIFO. The dry run refuses what the run would, with the same reason.
TEST(RunDriver, RunAsRootRefusesWhatAnotherUserPlanted) {
  const std::string untrusted = ": symbolic link owned by another user\n";
  const std::string hard = ": hard link to a file of another user\n";
  const std::string log_ctl = std::string(basic) + "LOGFILE C:\\LOGS\\HX.LOG\n";
  struct Case {
    const char* name;
    std::string control;
    void (*setup)(FakeHost&);
    int status;
    std::string err;
    // Kept apart from the run's status for the hold flow file with a second name: the run is
    // refused on reading it and ends with 5, while the dry run, which does not open flow files,
    // ends with 0 and no message. For the linked output directory the status agrees, but the dry
    // run names the directory once and the run names each file.
    int dry_status;
    std::string dry_err;
    // Compared in the order of publishing. A refused flow file or outbound does not keep the
    // others from being handed over.
    std::vector<std::string> made;  // the H. names in the output directory
  } cases[] = {
      {"a point directory through another user's link", basic,
       [](FakeHost& h) { h.untrusted_links.insert("/C/BT/OUTBOUND/00A1000F.PNT"); }, 5,
       "Error reading C:\\BT\\OUTBOUND\\00A1000F.PNT\n  /C/BT/OUTBOUND/00A1000F.PNT" +
           untrusted + "Unable to read the input files.\n",
       5,
       "Error reading C:\\BT\\OUTBOUND\\00A1000F.PNT\n  /C/BT/OUTBOUND/00A1000F.PNT" +
           untrusted + "Unable to read the input files.\n",
       {"H.2.1.2.0.fidonet", "H.3.5.1.0.fidonet"}},
      {"an outbound through another user's link", basic,
       [](FakeHost& h) { h.untrusted_links.insert("/C/BT/OUTBOUND.003"); }, 5,
       "Error reading C:\\BT\\OUTBOUND.003\n  /C/BT/OUTBOUND.003" + untrusted +
           "Unable to read the input files.\n",
       5,
       "Error reading C:\\BT\\OUTBOUND.003\n  /C/BT/OUTBOUND.003" + untrusted +
           "Unable to read the input files.\n",
       {"H.2.1.2.0.fidonet", "H.2.161.15.10.fidonet"}},
      {"the output directory through another user's link", basic,
       [](FakeHost& h) { h.untrusted_links.insert("/D/plume"); }, 6,
       "Error opening D:\\plume\\mailer\\outbound_mail\\H.2.1.2.0.fidonet for writing\n"
       "  /D/plume/mailer/outbound_mail/H.2.1.2.0.fidonet" + untrusted +
           "Error opening D:\\plume\\mailer\\outbound_mail\\H.2.161.15.10.fidonet for writing\n"
           "  /D/plume/mailer/outbound_mail/H.2.161.15.10.fidonet" + untrusted +
           "Error opening D:\\plume\\mailer\\outbound_mail\\H.3.5.1.0.fidonet for writing\n"
           "  /D/plume/mailer/outbound_mail/H.3.5.1.0.fidonet" + untrusted +
           "Unable to write the output files.\n",
       6,
       "Error writing D:\\plume\\mailer\\outbound_mail\n  /D/plume/mailer/outbound_mail" +
           untrusted + "Unable to write the output files.\n",
       {}},
      {"a hold flow file that is another user's second name", basic,
       [](FakeHost& h) { h.foreign_hard_links.insert("/C/BT/OUTBOUND/00010002.HLO"); }, 5,
       "Error opening C:\\BT\\OUTBOUND\\00010002.HLO for reading\n"
       "  /C/BT/OUTBOUND/00010002.HLO" + hard + "Unable to read the input files.\n",
       0, "", {"H.2.161.15.10.fidonet", "H.3.5.1.0.fidonet"}},
      {"the log's directory through another user's link", log_ctl,
       [](FakeHost& h) { h.untrusted_links.insert("/C/LOGS"); }, 7,
       "holdxfer: /C/LOGS/HX.LOG" + untrusted, 7, "holdxfer: /C/LOGS/HX.LOG" + untrusted, {}},
      {"a log that is another user's second name", log_ctl,
       [](FakeHost& h) {
         // The file has to exist before it can be another user's second name. The row before it
         // has no log file and tests the directory instead.
         h.add_file("/C/LOGS/HX.LOG", "");
         h.foreign_hard_links.insert("/C/LOGS/HX.LOG");
       },
       7, "holdxfer: /C/LOGS/HX.LOG" + hard, 7, "holdxfer: /C/LOGS/HX.LOG" + hard, {}},
      {"a log that is a FIFO", log_ctl,
       [](FakeHost& h) { h.special["/C/LOGS/HX.LOG"] = EntryType::other; }, 7,
       "holdxfer: /C/LOGS/HX.LOG: not a regular file\n", 7,
       "holdxfer: /C/LOGS/HX.LOG: not a regular file\n", {}},
  };
  // The names are hexadecimal: 00A1000F is net 161, node 15, and 0000000A in its .PNT directory is
  // point 10, so that file goes to H.2.161.15.10.fidonet. 00050001 under OUTBOUND.003 goes to
  // H.3.5.1.0.fidonet.
  const std::vector<std::string> tree = {"OUTBOUND/00010002.HLO",
                                         "OUTBOUND/00A1000F.PNT/0000000A.HLO",
                                         "OUTBOUND.003/00050001.HLO"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool dry : {false, true}) {
      SCOPED_TRACE(dry ? "dry run" : "run");
      FakeHost host;
      // The ownership rules apply to root only; the second host further down leaves this unset and
      // gets the opposite result from the same setup.
      host.root = true;
      // The log rows need this directory, so that their status 7 comes from the planted link or
      // file and not from a missing path.
      host.add_dir("/C/LOGS");
      Result r = run(host, c.control, tree,
                     dry ? std::vector<std::string>{"-n", "/work/HOLDXFER.CTL"}
                         : std::vector<std::string>{"/work/HOLDXFER.CTL"},
                     c.setup);
      EXPECT_EQ(r.status, dry ? c.dry_status : c.status);
      EXPECT_EQ(r.err, dry ? c.dry_err : c.err);
      std::vector<std::string> made;
      // Keeps what follows the last slash, so the table can list bare file names.
      for (const std::string& p : host.published) made.push_back(p.substr(p.rfind('/') + 1));
      EXPECT_EQ(made, dry ? std::vector<std::string>{} : c.made);
      // Nothing behind a refused link is ever opened.
      for (const std::string& link : host.untrusted_links)
        for (const std::string& p : host.opened) EXPECT_NE(p.rfind(link, 0), 0u) << p;
    }
    // Run as another user the links are followed and the names read.
    FakeHost user;
    user.add_dir("/C/LOGS");
    Result r = run(user, c.control, tree, {"/work/HOLDXFER.CTL"}, c.setup);
    // A FIFO is refused for its kind and not for its owner, so that row has no place in this
    // check. It is recognised by its name, which must keep the word "FIFO".
    if (std::string(c.name).find("FIFO") == std::string::npos) {
      EXPECT_EQ(r.status, 0);
      // One output file for each of the three flow files in the tree, none of them held back.
      EXPECT_EQ(user.published.size(), 3u);
    }
  }
}

// A move of a flow file that another user gave a second name: its claim is
// refused where it is read, named in the detail, and put back.
TEST(RunDriver, RunAsRootAMoveGivesBackAClaimThatIsAnotherUsersSecondName) {
  FakeHost host;
  host.root = true;
  // One flow file is refused and one is moved in the same run, which shows that giving the first
  // back does not stop the second.
  Result r = run(host, basic, {"OUTBOUND/00010002.HLO", "OUTBOUND/00010003.HLO"},
                 {"--move", "/work/HOLDXFER.CTL"},
                 [](FakeHost& h) { h.foreign_hard_links.insert("/C/BT/OUTBOUND/00010002.HLO"); });
  EXPECT_EQ(r.status, 5);
  // The first line names the flow file by its own name and the detail by that of its claim, with
  // .hxfmove added, because the claim is what was being read.
  EXPECT_EQ(r.err,
            "Error opening C:\\BT\\OUTBOUND\\00010002.HLO for reading\n"
            "  /C/BT/OUTBOUND/00010002.HLO.hxfmove: hard link to a file of another user\n"
            "Unable to read the input files.\n");
  // After the run the refused file must be back under its own name with no claim left over, while
  // the source of the moved one is gone.
  EXPECT_EQ(host.files.count("/C/BT/OUTBOUND/00010002.HLO"), 1u);
  EXPECT_EQ(host.files.count("/C/BT/OUTBOUND/00010002.HLO.hxfmove"), 0u);
  EXPECT_EQ(host.files.count("/C/BT/OUTBOUND/00010003.HLO"), 0u);
  // Only the second file reaches the output directory; nothing is published for the one given
  // back.
  EXPECT_EQ(host.published, std::vector<std::string>{std::string(out_dir) + "/H.2.1.3.0.fidonet"});
}
