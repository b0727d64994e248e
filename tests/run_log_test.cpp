#include "run/run_log.h"

#include <gtest/gtest.h>

#include "fake_host.h"
#include "run/run_report.h"

TEST(RunLog, StampFormat) {
  std::tm tm{};
  tm.tm_mday = 7;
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
  tm.tm_sec = 60;
  format_stamp(tm, stamp);
  EXPECT_EQ(stamp.view(), "+ 31 Dec 23:59:60 HXF  ");
}

TEST(RunLog, StampIsRemadeOnlyWhenTheSecondChanges) {
  FakeHost host;
  RunLog log(host);
  ASSERT_EQ(log.open("/x.log"), HostStatus::ok);
  host.clock = 1000;
  log.line("a\n");
  log.line("b\n");
  log.line("c\n");
  EXPECT_EQ(host.local_time_calls, 1);
  host.clock = 1001;
  log.line("d");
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
    report.error("Error reading C:\\BT\n", FailureCause{"/C/BT", HostStatus::from_errno(13)});
    ASSERT_EQ(log.close(), HostStatus::ok);
    const std::string s = "+ 01 Jan 00:00:00 HXF  ";
    EXPECT_EQ(host.err_text, "Error reading C:\\BT\n");
    if (diagnostics) {
      EXPECT_EQ(host.out_text, "");
      EXPECT_EQ(host.files["/x.log"], s + "seen\r\n" + s + "WARNING: loud\r\n" + s +
                                          "Error reading C:\\BT\r\n");
    } else {
      EXPECT_EQ(host.out_text, "WARNING: loud\n");
      // The run only asks for diagnostics with the switch on; errors always
      // reach the log.
      EXPECT_EQ(host.files["/x.log"], s + "seen\r\n" + s + "Error reading C:\\BT\r\n");
    }
  }
}
