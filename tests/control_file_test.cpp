/*
 * Checks how control-file text becomes run settings, and which fault, by status and exact wording,
 * stops it. Apart from the near-miss table, which calls near_miss_keyword directly, the tests go
 * through configure: it reads the lines into a RunSettings and then checks the settings as a whole
 * against a fake host. Several rows hold two faults, to fix which one is reported. Each row starts
 * from fresh settings, as values would otherwise carry over from the row before.
 */
#include <gtest/gtest.h>

#include "fake_host.h"
#include "memory_io.h"
#include "run/control_file.h"

namespace {

// Reads text as a control file and checks it, as the run does.
ConfigFault configure(RunSettings& settings, const std::string& text) {
  FakeHost host;
  MemorySource source(text, 5);
  ConfigFault fault = read_control_lines(source, settings);
  // The whole-file checks need settings that were read to the end; after a line fault they are
  // partly filled. So the single line DIAGNOSTIC is reported as a slip with status 3, not as a
  // missing ADDRESS with status 8.
  if (fault.none()) fault = check_control_settings(host, settings);
  return fault;
}

const char* basic = "ADDRESS 2\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n";

}  // namespace

TEST(ControlFile, FillsTheSettingsAndTheTable) {
  RunSettings s;
  ASSERT_EQ(configure(s,
                      "; hand hold mail over to the other mailer\n"
                      "ADDRESS 2\\fidonet\nAKA 1:105\\altnet\nOUTPUTDRIVE D:\n"
                      "BINKLEYPATH C:\\BT\nLOGFILE C:\\LOGS\\XFER.LOG\nDIAGNOSTICS\n")
                .status,
            0);
  EXPECT_EQ(s.output_drive, "D:");
  // OUTPUTDRIVE gives a drive, and the directory is that drive with a fixed tail, in the control
  // file's form. The host form checked further down makes the drive a directory and turns the
  // backslashes round: D:\plume becomes /D/plume.
  EXPECT_EQ(s.output_dir, "D:\\plume\\mailer\\outbound_mail");
  EXPECT_EQ(s.binkley_root, "C:\\BT");
  EXPECT_EQ(s.log_path, "C:\\LOGS\\XFER.LOG");
  EXPECT_TRUE(s.log_given);
  EXPECT_TRUE(s.diagnostics);
  EXPECT_EQ(s.domains.primary()->domain, "fidonet");
  EXPECT_EQ(s.domains.find_domain(1, 105)->domain, "altnet");
  EXPECT_EQ(s.output_host_dir, "/D/plume/mailer/outbound_mail");
  EXPECT_EQ(s.binkley_host_root, "/C/BT");
}

TEST(ControlFile, LaterValuesReplaceEarlierOnes) {
  RunSettings s;
  ASSERT_EQ(configure(s, std::string(basic) +
                               "outputdrive d:\\FIDO\nOutputDrive 5:\n"
                               "BINKLEYPATH ;x\nBINKLEYPATH \\var\\bt\n"
                               "LOGFILE a.log\nLOGFILE\n")
                .status,
            0);
  // An unusable value empties the field but keeps what an earlier line gave.
  EXPECT_EQ(s.output_drive, "");
  EXPECT_EQ(s.output_dir, "d:\\FIDO\\plume\\mailer\\outbound_mail");
  // Set to C:\BT by the base text, emptied by ;x and set again. The order counts: with the
  // unusable line last the root would stay empty, which is a fault, whereas output_dir above keeps
  // its value through a later unusable line.
  EXPECT_EQ(s.binkley_root, "\\var\\bt");
  EXPECT_TRUE(s.root_given);
  // The last LOGFILE line empties the path, yet this is no fault, because an earlier line was
  // usable. With no usable LOGFILE line the status would be 3.
  EXPECT_EQ(s.log_path, "");
  EXPECT_TRUE(s.log_given);
}

TEST(ControlFile, OutputDirNamesTheDirectoryAndTheLaterUsableLineWins) {
  const std::string head = "ADDRESS 2\\fidonet\nBINKLEYPATH C:\\BT\n";
  const std::string drive_dir = "D:\\plume\\mailer\\outbound_mail";
  struct Case {
    const char* name;
    std::string lines;
    int status;
    std::string output_dir;
    std::string output_host_dir;
  } cases[] = {
      {"a host path", "OUTPUTDIR /var/spool/plume/outbound_mail\n", 0,
       "/var/spool/plume/outbound_mail", "/var/spool/plume/outbound_mail"},
      {"a drive path", "outputdir D:\\MAIL\\OUT\n", 0, "D:\\MAIL\\OUT", "/D/MAIL/OUT"},
      {"a relative path", "OutputDir out\n", 0, "out", "out"},
      {"after OUTPUTDRIVE", "OUTPUTDRIVE D:\nOUTPUTDIR /srv/out\n", 0, "/srv/out", "/srv/out"},
      {"before OUTPUTDRIVE", "OUTPUTDIR /srv/out\nOUTPUTDRIVE D:\n", 0, drive_dir,
       "/D/plume/mailer/outbound_mail"},
      {"an unusable one changes nothing", "OUTPUTDIR /srv/out\nOUTPUTDIR\nOUTPUTDIR ;old\n", 0,
       "/srv/out", "/srv/out"},
      {"nor OUTPUTDRIVE's", "OUTPUTDRIVE D:\nOUTPUTDIR ;old\n", 0, drive_dir,
       "/D/plume/mailer/outbound_mail"},
      {"an unusable OUTPUTDRIVE keeps it", "OUTPUTDIR /srv/out\nOUTPUTDRIVE 5:\n", 0,
       "/srv/out", "/srv/out"},
      {"only unusable ones", "OUTPUTDIR\nOUTPUTDIR ;x\n", 8, "", ""},
      {"a longer keyword is a slip", "OUTPUTDIRECTORY /srv/out\n", 3, "", ""},
      {"an unmapped drive", "OUTPUTDIR Q:\\OUT\n", 4, "Q:\\OUT", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSettings s;
    ConfigFault fault = configure(s, head + c.lines);
    EXPECT_EQ(fault.status, c.status);
    // The fault names OUTPUTDRIVE as missing although the file wrote OUTPUTDIR alone, since either
    // keyword can supply the directory; its second line names the one that was tried.
    if (c.status == 8) {
      EXPECT_EQ(fault.detail,
                "No 'OUTPUTDRIVE' keyword\n  OUTPUTDIR on line 4 has no usable value");
    }
    if (c.status == 3) {
      EXPECT_EQ(fault.detail,
                "Unknown keyword OUTPUTDIRECTORY on line 3 (did you mean OUTPUTDIR?)");
    }
    // Compared after faults too. The directory is stored while the lines are read and its drive
    // resolved later, so Q:\OUT is still there when the unmapped drive gives status 4.
    EXPECT_EQ(s.output_dir, c.output_dir);
    if (c.status == 0) {
      EXPECT_EQ(s.output_host_dir, c.output_host_dir);
    }
  }
}

// Which of two faults is told: one found on a line comes first, in file order, then a missing
// compulsory keyword, then a LOGFILE never given a usable value, and after that DIAGNOSTICS
// without a log or an unmapped drive. AKA before ADDRESS is a fault of its line although its
// status is 8; AKA without a value is passed over.
TEST(ControlFile, FaultsInTheirOrder) {
  struct Case {
    const char* name;
    // Some texts have a NUL inside, and those rows give the length as well: a std::string made
    // from a literal alone would end at the NUL. The LOGFILE row has 16 characters before the NUL,
    // the NUL, 6 for .OTHER and the line feed, 24 in all; a changed row needs a new count.
    std::string text;
    int status;
    const char* detail;
  } cases[] = {
      {"bad address", "ADDRESS 2:257/100\\x\n", 3,
       "Invalid param in ADDRESS keyword:- 2:257/100\\x\n"
       "  write zone\\domain or zone:net\\domain, as 2\\fidonet"},
      {"bad aka", "ADDRESS 2\\a\nAKA 2:x\n", 3, "Invalid param in AKA keyword:- 2:x\n"
       "  write zone\\domain or zone:net\\domain, as 2\\fidonet"},
      {"aka first", "AKA 2\\x\nADDRESS 2\\a\n", 8,
       "ADDRESS keyword must preceed AKA keywords"},
      {"aka without value first", std::string("AKA\n") + basic, 0, ""},
      {"no address", "OUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\nADDRESS\n", 8, ""},
      {"no drive", "ADDRESS 2\\a\nBINKLEYPATH C:\\BT\nOUTPUTDRIVE :D\n", 8,
       "No 'OUTPUTDRIVE' keyword\n  OUTPUTDRIVE on line 3 has no usable value"},
      {"no root", "ADDRESS 2\\a\nOUTPUTDRIVE D:\n", 8, "No 'BINKLEYPATH' keyword"},
      {"root emptied", std::string(basic) + "BINKLEYPATH\n", 8, "No 'BINKLEYPATH' keyword"},
      {"root emptied by a comment", std::string(basic) + "BINKLEYPATH ;old\n", 8,
       "No 'BINKLEYPATH' keyword"},
      {"diagnostics first", std::string("DIAGNOSTICS\n") + basic + "LOGFILE x\n", 0, ""},
      {"diagnostics alone", std::string("DIAGNOSTICS\n") + basic, 3,
       "User requested Diagnostics but with NO log file"},
      {"comment after blanks is a line", std::string(basic) + "  ;AKA bad\n", 0, ""},
      {"unmapped output", "ADDRESS 2\\a\nOUTPUTDRIVE q:\nBINKLEYPATH R:\\x\n", 4,
       "Drive Q: is not mapped (set HOLDXFER_DRIVE_Q)"},
      {"long line", std::string(basic) + ";" + std::string(100000, ' ') + "AKA x\n", 0, ""},
      // A NUL is a fault of its line whatever else the line is, in file
      // order with the other line faults; after the 0x1A nothing is read.
      {"NUL in a value", std::string(basic) + std::string("LOGFILE C:\\X.LOG\0.OTHER\n", 24),
       3, "NUL byte on line 4"},
      {"NUL in a comment before a slip", std::string(";\0\nAKS 1\\x\n", 11), 3,
       "NUL byte on line 1"},
      {"NUL on a long line", std::string(basic) + ";" + std::string(70000, 'x') + '\0' + "\n", 3,
       "NUL byte on line 4"},
      {"NUL after a bad AKA", std::string("ADDRESS 2\\a\nAKA 2:x\n\0\n", 22), 3,
       "Invalid param in AKA keyword:- 2:x\n  write zone\\domain or zone:net\\domain, as "
       "2\\fidonet"},
      {"NUL after the 0x1A", std::string(basic) + std::string("\x1a\0AKS\n", 6), 0, ""},
      // LOGFILE given only without a usable value.
      {"LOGFILE without a value", std::string(basic) + "LOGFILE\n", 3,
       "  LOGFILE on line 4 has no usable value"},
      {"the last such LOGFILE, as written", std::string("Logfile ;a\n") + basic + "LOGfile\n;\n",
       3, "  LOGfile on line 5 has no usable value"},
      {"a usable LOGFILE anywhere", std::string("LOGFILE a.log\n") + basic + "LOGFILE ;x\n", 0,
       ""},
      {"after the compulsory keywords", "LOGFILE\nADDRESS 2\\a\nOUTPUTDRIVE D:\n", 8,
       "No 'BINKLEYPATH' keyword"},
      {"before DIAGNOSTICS without LOGFILE", std::string("DIAGNOSTICS\nLOGFILE\n") + basic, 3,
       "  LOGFILE on line 2 has no usable value"},
      {"before an unmapped drive", "ADDRESS 2\\a\nOUTPUTDRIVE q:\nBINKLEYPATH C:\\BT\nLOGFILE ;\n",
       3, "  LOGFILE on line 4 has no usable value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSettings settings;
    ConfigFault fault = configure(settings, c.text);
    // Neither check is enough alone. Status 3 stands for several faults, and a missing ADDRESS has
    // an empty detail, as success has, and differs from it by status 8.
    EXPECT_EQ(fault.status, c.status);
    EXPECT_EQ(fault.detail, c.detail);
  }
}

// A first token that is no keyword but a slip of one names the keyword it
// was most likely meant to be; anything farther is another program's line.
TEST(ControlFile, NearMissesNameTheirKeyword) {
  // Without the rule on trailing text, a wrong or added character counts if it is a letter, so
  // ADDRES5 and AKA: mean nothing though one character off. OUTPUTDIRVE begins with OUTPUTDIR, yet
  // one swap makes it OUTPUTDRIVE, which is nearer. OUTPUTDIREV is two swaps from OUTPUTDRIVE and
  // two letters longer than OUTPUTDIR, and the tie goes to the first. AKA is too short for the
  // trailing-text rule, so AKAKA is ignored.
  struct Case {
    const char* token;
    const char* meant;  // nullptr: no slip, ignored without a word
  } cases[] = {
      // Each keyword with a letter dropped, added, changed, two swapped.
      {"ADRESS", "ADDRESS"}, {"addresss", "ADDRESS"}, {"ADDRASS", "ADDRESS"},
      {"ADDERSS", "ADDRESS"},
      {"AK", "AKA"}, {"akaa", "AKA"}, {"AKS", "AKA"}, {"KAA", "AKA"},
      {"OUTPUTDRVE", "OUTPUTDRIVE"}, {"OutputDriive", "OUTPUTDRIVE"},
      {"OUTPUTDRIBE", "OUTPUTDRIVE"}, {"OUTPUTDIRVE", "OUTPUTDRIVE"},
      {"OUTPUTDR", "OUTPUTDIR"}, {"OUTPUTDIRS", "OUTPUTDIR"}, {"outputdit", "OUTPUTDIR"},
      {"OUTPUTIDR", "OUTPUTDIR"},
      {"BINKLYPATH", "BINKLEYPATH"}, {"BINKLEYPATHS", "BINKLEYPATH"},
      {"BinkleyPatj", "BINKLEYPATH"}, {"BINKELYPATH", "BINKLEYPATH"},
      {"LOGFIL", "LOGFILE"}, {"LOGFILES", "LOGFILE"}, {"LOGFILR", "LOGFILE"},
      {"LOGFLIE", "LOGFILE"},
      {"DIAGNOSTIC", "DIAGNOSTICS"}, {"DIAGNOSTICSS", "DIAGNOSTICS"},
      {"DIAGNOSTIKS", "DIAGNOSTICS"}, {"DAIGNOSTICS", "DIAGNOSTICS"},
      {"BUSYTIMOUT", "BUSYTIMEOUT"}, {"BUSYTIMEOUTS", "BUSYTIMEOUT"},
      {"BusyTimeOat", "BUSYTIMEOUT"}, {"BUSYTMIEOUT", "BUSYTIMEOUT"},
      {"BusyTimeout=12", "BUSYTIMEOUT"}, {"busytimeout", nullptr},
      // A keyword of seven letters or more with more after it, whatever.
      {"LogFileDir", "LOGFILE"}, {"ADDRESS:", "ADDRESS"}, {"OUTPUTDRIVE=D:", "OUTPUTDRIVE"},
      {"OUTPUTDIRECTORY", "OUTPUTDIR"}, {"BINKLEYPATH=/var/spool/ftn", "BINKLEYPATH"},
      {"Diagnostics=on", "DIAGNOSTICS"},
      {"TRANSLTE", "TRANSLATE"}, {"TRANSLATES", "TRANSLATE"}, {"Transalte", "TRANSLATE"},
      {"TRANSLATE:", "TRANSLATE"}, {"translate", nullptr},
      // As near to two: the first in keyword order.
      {"OUTPUTDIREV", "OUTPUTDRIVE"},
      // Keywords themselves, and tokens farther away.
      {"aka", nullptr}, {"OutputDir", nullptr}, {"", nullptr}, {"#", nullptr}, {"//", nullptr},
      {"REM", nullptr}, {"AKA:", nullptr}, {"#AKA", nullptr}, {";ADDRESS", nullptr},
      {"LOGFIL=", nullptr}, {"ADDRES5", nullptr}, {"AK\xc3\x84", nullptr},
      {"AKAKA", nullptr}, {"Domain", nullptr}, {"Inbound", nullptr}, {"Outbound", nullptr},
      {"Nodelist", nullptr}, {"Sysop", nullptr}, {"LogLevel", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    const char* meant = near_miss_keyword(c.token);
    EXPECT_EQ(meant ? std::string(meant) : "(none)", c.meant ? c.meant : "(none)");
  }
}

// BUSYTIMEOUT takes a whole number of hours, 1 to 87600, in decimal
// digits; anything else is a fault of its line, which names the token, and
// a later line's value replaces an earlier one's.
TEST(ControlFile, BusyTimeoutTakesWholeHours) {
  // The first token is the value and what follows is ignored, as in 87600 hours. The 20-digit row
  // is 2 to the power 64 plus 1, which would come round to 1, a valid value, if the digits were
  // added up in 64 bits without a check. A missing value and a comment both give an empty token,
  // so the message ends after its blank. Unlike an unusable LOGFILE, a bad value is a fault even
  // after a good one.
  struct Case {
    const char* lines;
    long hours;          // 0 with a fault
    const char* detail;  // of the fault
  } cases[] = {
      {"", 0, nullptr},
      {"BUSYTIMEOUT 12\n", 12, nullptr},
      {"busytimeout\t1\n", 1, nullptr},
      {"BusyTimeout 87600 hours\n", 87600, nullptr},
      {"BUSYTIMEOUT 0012\n", 12, nullptr},
      {"BUSYTIMEOUT 12\nBUSYTIMEOUT 3\n", 3, nullptr},
      {"BUSYTIMEOUT 0\n", 0, "Invalid param in BUSYTIMEOUT keyword:- 0"},
      {"BUSYTIMEOUT 87601\n", 0, "Invalid param in BUSYTIMEOUT keyword:- 87601"},
      {"BUSYTIMEOUT 18446744073709551617\n", 0,
       "Invalid param in BUSYTIMEOUT keyword:- 18446744073709551617"},
      {"BUSYTIMEOUT -3\n", 0, "Invalid param in BUSYTIMEOUT keyword:- -3"},
      {"BUSYTIMEOUT 12h\n", 0, "Invalid param in BUSYTIMEOUT keyword:- 12h"},
      {"BUSYTIMEOUT 1.5\n", 0, "Invalid param in BUSYTIMEOUT keyword:- 1.5"},
      {"BUSYTIMEOUT\n", 0, "Invalid param in BUSYTIMEOUT keyword:- "},
      {"BUSYTIMEOUT ;12\n", 0, "Invalid param in BUSYTIMEOUT keyword:- "},
      {"BUSYTIMEOUT 12\nBUSYTIMEOUT x\n", 0, "Invalid param in BUSYTIMEOUT keyword:- x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    RunSettings s;
    ConfigFault f = configure(s, std::string(basic) + c.lines);
    // A null detail marks a row without a fault. After a fault the hours are not compared, since
    // an earlier line may have set them: the last row has a good 12 before its bad line.
    if (c.detail) {
      EXPECT_EQ(f.status, 3);
      EXPECT_EQ(f.detail, c.detail);
    } else {
      EXPECT_EQ(f.status, 0);
      EXPECT_EQ(s.busy_timeout_hours, c.hours);
    }
  }
}

// A slip ends the reading where it stands, among the other line faults in
// file order; its line counts every line before it.
// A compulsory keyword written only with values that cannot be used is
// not said to be missing without naming its last such line, the keyword
// as that line writes it; one that had a usable line, or none at all, is.
TEST(ControlFile, AMissingKeywordNamesItsLastUnusableLine) {
  struct Case {
    const char* name;
    std::string text;
    const char* detail;
  } cases[] = {
      {"a drive without its colon", "ADDRESS 2\\f\nOutputDrive D\nBINKLEYPATH C:\\BT\n",
       "No 'OUTPUTDRIVE' keyword\n  OutputDrive on line 2 has no usable value"},
      {"the last of several, an OUTPUTDIR among them",
       "ADDRESS 2\\f\nOUTPUTDRIVE\n;x\noutputdir ;old\nBINKLEYPATH C:\\BT\n",
       "No 'OUTPUTDRIVE' keyword\n  outputdir on line 4 has no usable value"},
      {"an OUTPUTDRIVE after an unusable OUTPUTDIR",
       "ADDRESS 2\\f\nOUTPUTDIR\nBINKLEYPATH C:\\BT\n\tOUTPUTDRIVE ;D:\n",
       "No 'OUTPUTDRIVE' keyword\n  OUTPUTDRIVE on line 4 has no usable value"},
      {"a root without a value", "ADDRESS 2\\f\nOUTPUTDRIVE D:\nBinkleyPath\n",
       "No 'BINKLEYPATH' keyword\n  BinkleyPath on line 3 has no usable value"},
      {"a root that is a comment, then none",
       "ADDRESS 2\\f\nBINKLEYPATH ;C:\\BT\nBINKLEYPATH\nOUTPUTDRIVE D:\n",
       "No 'BINKLEYPATH' keyword\n  BINKLEYPATH on line 3 has no usable value"},
      {"a root emptied after a usable line",
       "ADDRESS 2\\f\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\nBINKLEYPATH ;\n",
       "No 'BINKLEYPATH' keyword"},
      {"both unusable: the drive is checked first",
       "ADDRESS 2\\f\nOUTPUTDRIVE 5:\nBINKLEYPATH\n",
       "No 'OUTPUTDRIVE' keyword\n  OUTPUTDRIVE on line 2 has no usable value"},
      {"an ADDRESS without a value", "ADDRESS\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSettings settings;
    ConfigFault fault = configure(settings, c.text);
    EXPECT_EQ(fault.status, 8);
    EXPECT_EQ(fault.detail, c.detail);
  }
  // A usable line after unusable ones leaves nothing to say.
  RunSettings settings;
  EXPECT_TRUE(configure(settings, "ADDRESS 2\\f\nOUTPUTDRIVE D\nOUTPUTDRIVE D:\nBINKLEYPATH\n"
                                  "BINKLEYPATH C:\\BT\n")
                  .none());
}

TEST(ControlFile, ANearMissIsAFaultOfItsLine) {
  struct Case {
    const char* name;
    std::string text;
    int status;
    const char* detail;
  } cases[] = {
      {"after comments and blank lines",
       "; keys\n\n   \nADDRESS 2\\f\n;\nAKS 10\\othernet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n", 3,
       "Unknown keyword AKS on line 6 (did you mean AKA?)"},
      {"lines ending in CR LF, a long one among them",
       std::string("ADDRESS 2\\f\r\n;") + std::string(70000, 'x') + "\r\n\tLogFlie\tx.log\r\n", 3,
       "Unknown keyword LogFlie on line 3 (did you mean LOGFILE?)"},
      {"before a bad ADDRESS", "OUTPUTDIRECTORY /x\nADDRESS 2:1/2\\x\n", 3,
       "Unknown keyword OUTPUTDIRECTORY on line 1 (did you mean OUTPUTDIR?)"},
      {"after a bad AKA", "ADDRESS 2\\f\nAKA 1:x\nAKS 1\\y\n", 3,
       "Invalid param in AKA keyword:- 1:x\n"
       "  write zone\\domain or zone:net\\domain, as 2\\fidonet"},
      {"after AKA before ADDRESS", "AKA 1\\a\nADRESS 2\\f\n", 8,
       "ADDRESS keyword must preceed AKA keywords"},
      {"before AKA before ADDRESS", "ADRESS 2\\f\nAKA 1\\a\n", 3,
       "Unknown keyword ADRESS on line 1 (did you mean ADDRESS?)"},
      {"before the checks of the whole file", "DIAGNOSTIC\n", 3,
       "Unknown keyword DIAGNOSTIC on line 1 (did you mean DIAGNOSTICS?)"},
      {"without a value", std::string(basic) + "DIAGNOSTIKS\n", 3,
       "Unknown keyword DIAGNOSTIKS on line 4 (did you mean DIAGNOSTICS?)"},
      {"after a 0x1A: never read", std::string(basic) + "\x1a" "AKS 1\\x\n", 0, ""},
      {"other programs' lines stay silent",
       std::string(basic) + "# AKA 1\\x\n// x\nREM x\nAKA: 1\\x\nDomain fidonet /x 2\n", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSettings settings;
    ConfigFault fault = configure(settings, c.text);
    // Status 8 appears in one row: AKA before ADDRESS is met first, and the slip ADRESS after it
    // is never reached. With the two lines the other way round the slip is told, with status 3.
    EXPECT_EQ(fault.status, c.status);
    EXPECT_EQ(fault.detail, c.detail);
  }
}
