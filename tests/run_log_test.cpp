/*
 * Checks the run log's text and the messages that the run and dry-run reports give, using a fake
 * host that keeps the clock, files and console text in memory. Log tests open a RunLog, write
 * through it and compare the file's exact bytes after close(). Report tests put a RunReport on top
 * of such a log, so one message can be checked on the console and in the file, while DryRunReport
 * is given a host and no log.
 */
#include "run/run_log.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "fake_host.h"
#include "run/run_report.h"

TEST(RunLog, StampFormat) {
  std::tm tm{};
  tm.tm_mday = 7;
  // std::tm counts months from 0, so 2 must print as Mar and 11, further down, as Dec.
  tm.tm_mon = 2;
  tm.tm_hour = 9;
  tm.tm_min = 5;
  tm.tm_sec = 3;
  LogStamp stamp;
  format_stamp(tm, stamp);
  EXPECT_EQ(stamp.view(), "+ 07 Mar 09:05:03 HXF  ");
  tm.tm_mday = 31;
  tm.tm_mon = 11;
  tm.tm_hour = 23;
  tm.tm_min = 59;
  // std::tm allows 60 for a leap second; the stamp has to show it as it is, not roll over to the
  // next minute.
  tm.tm_sec = 60;
  format_stamp(tm, stamp);
  EXPECT_EQ(stamp.view(), "+ 31 Dec 23:59:60 HXF  ");
}

TEST(RunLog, StampIsRemadeOnlyWhenTheSecondChanges) {
  FakeHost host;
  RunLog log(host);
  ASSERT_EQ(log.open("/x.log"), HostStatus::ok);
  // 1000 seconds are 16 minutes 40 seconds, which gives the 00:16:40 expected below.
  host.clock = 1000;
  log.line("a\n");
  log.line("b\n");
  log.line("c\n");
  EXPECT_EQ(host.local_time_calls, 1);
  host.clock = 1001;
  log.line("d");
  // more() continues the line begun by "d", so it gets no stamp of its own, and the count stays at
  // two conversions for four lines.
  log.more(" more\n");
  EXPECT_EQ(host.local_time_calls, 2);
  ASSERT_EQ(log.close(), HostStatus::ok);
  EXPECT_EQ(host.files["/x.log"],
            "+ 01 Jan 00:16:40 HXF  a\r\n+ 01 Jan 00:16:40 HXF  b\r\n"
            "+ 01 Jan 00:16:40 HXF  c\r\n+ 01 Jan 00:16:41 HXF  d more\r\n");
}

TEST(RunReport, EachKindGoesWhereTheSwitchSays) {
  for (bool diagnostics : {false, true}) {
    SCOPED_TRACE(diagnostics);
    FakeHost host;
    RunLog log(host);
    ASSERT_EQ(log.open("/x.log"), HostStatus::ok);
    RunReport report(host, log, diagnostics);
    report.diagnostic("seen\n");
    report.warning("WARNING: loud\n");
    // On Linux errno 13 is EACCES, hence "Permission denied" in the detail line.
    report.error("Error reading C:\\BT\n", FailureCause{"/C/BT", HostStatus::from_errno(13)});
    ASSERT_EQ(log.close(), HostStatus::ok);
    const std::string s = "+ 01 Jan 00:00:00 HXF  ";
    EXPECT_EQ(host.err_text, "Error reading C:\\BT\n  /C/BT: Permission denied\n");
    const std::string error = s + "Error reading C:\\BT\r\n" + s + "  /C/BT: Permission denied\r\n";
    // The switch only decides whether the warning also appears on standard output; the expected
    // log is the same both ways.
    if (diagnostics) {
      EXPECT_EQ(host.out_text, "");
      EXPECT_EQ(host.files["/x.log"], s + "seen\r\n" + s + "WARNING: loud\r\n" + error);
    } else {
      EXPECT_EQ(host.out_text, "WARNING: loud\n");
      // The run only asks for diagnostics with the switch on; warnings and
      // errors always reach the log, in the order they were printed.
      EXPECT_EQ(host.files["/x.log"], s + "seen\r\n" + s + "WARNING: loud\r\n" + error);
    }
  }
}

// Every error line is followed by the line that says why, in the run (the
// console and the log, each detail stamped as a line of its own) and in the
// dry run alike; an error that names nothing on the host has none.
TEST(RunReport, ErrorsAreFollowedByTheirDetailLine) {
  struct Case {
    const char* name;
    FailureCause cause;
    // Console form, with its indent and line feed; empty when no detail line is due.
    std::string detail;
  } cases[] = {
      {"the system's text", {"/C/BT/outbound/00010001.hlo", HostStatus::from_errno(EIO)},
       "  /C/BT/outbound/00010001.hlo: Input/output error\n"},
      {"disk full", {"/D/out/H.2.1.1.0.fidonet", HostStatus::from_errno(ENOSPC)},
       "  /D/out/H.2.1.1.0.fidonet: No space left on device\n"},
      {"not a regular file", {"/C/BT/outbound/00010001.hlo", HostStatus::not_regular},
       "  /C/BT/outbound/00010001.hlo: not a regular file\n"},
      {"a relative path stays relative", {"bt/outbound", HostStatus::from_errno(EACCES)},
       "  bt/outbound: Permission denied\n"},
      {"a reason of the program's own",
       {"/C/BT/outbound/00010001.bsy", HostStatus::ok, "busy since 2026-03-07 09:05"},
       "  /C/BT/outbound/00010001.bsy: busy since 2026-03-07 09:05\n"},
      {"nothing failed on the host", {}, ""},
  };
  const std::string s = "+ 01 Jan 00:00:00 HXF  ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail_line(c.cause), c.detail);
    FakeHost host;
    RunLog log(host);
    ASSERT_EQ(log.open("/x.log"), HostStatus::ok);
    RunReport report(host, log, false);
    report.error("Error x\n", c.cause);
    ASSERT_EQ(log.close(), HostStatus::ok);
    EXPECT_EQ(host.err_text, "Error x\n" + c.detail);
    std::string logged = s + "Error x\r\n";
    // With an empty detail, size() - 1 would wrap round and substr would give "", leaving a bare
    // stamped line in the expected log.
    if (!c.detail.empty())
      logged += s + c.detail.substr(0, c.detail.size() - 1) + "\r\n";
    EXPECT_EQ(host.files["/x.log"], logged);
    EXPECT_EQ(host.out_text, "");

    // A second host keeps the dry run's console text apart from the run's.
    FakeHost dry;
    DryRunReport dry_report(dry);
    dry_report.error("Error x\n", c.cause);
    EXPECT_EQ(dry.err_text, "Error x\n" + c.detail);
    EXPECT_EQ(dry.out_text, "");
  }
}
