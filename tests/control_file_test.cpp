#include <gtest/gtest.h>

#include "fake_host.h"
#include "run/exit_status.h"
#include "run/run_settings.h"

namespace {

// Reads text as a control file and checks it; the status it exits with, or
// 0 when the configuration is complete.
int configure(RunContext& run, const std::string& text) {
  ExitTrap trap;
  TextReader lines(std::make_unique<MemorySource>(text, 5));
  try {
    read_control_lines(run, lines);
    check_control_settings(run);
  } catch (const ExitCalled& e) {
    return e.status;
  }
  return 0;
}

// The console text between the detail line and the help text.
std::string detail_of(const FakeHost& host) {
  return host.out_text.substr(0, host.out_text.find('\n'));
}

const char* basic = "ADDRESS 2\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n";

}  // namespace

TEST(ControlFile, FillsTheSettingsAndTheTable) {
  FakeHost host;
  RunContext run(host);
  ASSERT_EQ(configure(run,
                      "; hand hold mail over to the other mailer\n"
                      "ADDRESS 2\\fidonet\nAKA 1:105\\altnet\nOUTPUTDRIVE D:\n"
                      "BINKLEYPATH C:\\BT\nLOGFILE C:\\LOGS\\XFER.LOG\nDIAGNOSTICS\n"),
            0);
  const RunSettings& s = run.settings;
  EXPECT_EQ(s.output_drive, "D:");
  EXPECT_EQ(s.output_dir, "D:\\plume\\mailer\\outbound_mail");
  EXPECT_EQ(s.binkley_root, "C:\\BT");
  EXPECT_EQ(s.log_path, "C:\\LOGS\\XFER.LOG");
  EXPECT_TRUE(s.log_given);
  EXPECT_TRUE(s.diagnostics);
  EXPECT_EQ(run.domains.primary()->domain, "fidonet");
  EXPECT_EQ(run.domains.find_domain(1, 105)->domain, "altnet");
  EXPECT_EQ(host.out_text, "");
}

TEST(ControlFile, LaterValuesReplaceEarlierOnes) {
  FakeHost host;
  RunContext run(host);
  ASSERT_EQ(configure(run, std::string(basic) +
                               "outputdrive d:\\FIDO\nOutputDrive 5:\n"
                               "BINKLEYPATH \\var\\bt\nBINKLEYPATH ;x\n"
                               "LOGFILE a.log\nLOGFILE\n"),
            0);
  const RunSettings& s = run.settings;
  // An unusable value empties the field but keeps what an earlier line gave.
  EXPECT_EQ(s.output_drive, "");
  EXPECT_EQ(s.output_dir, "d:\\FIDO\\plume\\mailer\\outbound_mail");
  EXPECT_EQ(s.binkley_root, "");
  EXPECT_TRUE(s.root_given);
  EXPECT_EQ(s.log_path, "");
  EXPECT_TRUE(s.log_given);
}

TEST(ControlFile, FaultsInTheirOrder) {
  struct Case {
    const char* name;
    std::string text;
    int status;
    const char* detail;
  } cases[] = {
      {"bad address", "ADDRESS 2:257/100\\x\n", 3,
       "Invalid param in ADDRESS keyword:- 2:257/100\\x"},
      {"bad aka", "ADDRESS 2\\a\nAKA 2:x\n", 3, "Invalid param in AKA keyword:- 2:x"},
      {"aka first", "AKA 2\\x\nADDRESS 2\\a\n", 8,
       "ADDRESS keyword must preceed AKA keywords"},
      {"aka without value first", std::string("AKA\n") + basic, 0, ""},
      {"no address", "OUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\nADDRESS\n", 8, ""},
      {"no drive", "ADDRESS 2\\a\nBINKLEYPATH C:\\BT\nOUTPUTDRIVE :D\n", 8,
       "No 'OUTPUTDRIVE' keyword"},
      {"no root", "ADDRESS 2\\a\nOUTPUTDRIVE D:\n", 8, "No 'BINKLEYPATH' keyword"},
      {"diagnostics first", std::string("DIAGNOSTICS\n") + basic + "LOGFILE x\n", 0, ""},
      {"diagnostics alone", std::string("DIAGNOSTICS\n") + basic, 3,
       "User requested Diagnostics but with NO log file"},
      {"comment after blanks is a line", std::string(basic) + "  ;AKA bad\n", 0, ""},
      {"unmapped output", "ADDRESS 2\\a\nOUTPUTDRIVE q:\nBINKLEYPATH R:\\x\n", 4,
       "Drive Q: is not mapped (set HOLDXFER_DRIVE_Q)"},
      {"long line", std::string(basic) + ";" + std::string(100000, ' ') + "AKA x\n", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    RunContext run(host);
    EXPECT_EQ(configure(run, c.text), c.status);
    EXPECT_EQ(detail_of(host), c.detail);
  }
}

TEST(ControlFile, UsageExitPrintsMessageAndHelp) {
  FakeHost host;
  RunContext run(host);
  ASSERT_EQ(configure(run, "ADDRESS 2\n"), 3);
  const std::string& out = host.out_text;
  EXPECT_EQ(out.substr(0, out.find("Binkleyterm")),
            "Invalid param in ADDRESS keyword:- 2\n"
            "Bad or incorrect data in control file.\n\n");
  EXPECT_NE(out.find("\nExamples:        HOLDXFER d:\\plume\\hxplume.cfg\n"),
            std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 27), "                 HOLDXFER\n\n");
}
