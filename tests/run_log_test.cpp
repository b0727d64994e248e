#include "run/run_log.h"

#include <gtest/gtest.h>

#include "fake_host.h"
#include "run/run_settings.h"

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
  RunContext run(host);
  host.clock = 1000;
  make_stamp(run);
  make_stamp(run);
  make_stamp(run);
  EXPECT_EQ(host.local_time_calls, 1);
  host.clock = 1001;
  make_stamp(run);
  EXPECT_EQ(host.local_time_calls, 2);
  EXPECT_EQ(run.settings.stamp.view(), "+ 01 Jan 00:16:41 HXF  ");
}

TEST(RunLog, DiagnosticsAndWarningsGoWhereTheSwitchSays) {
  FakeHost host;
  RunContext run(host);
  std::string log;
  run.settings.log = std::make_unique<TextWriter>(std::make_unique<MemorySink>(log));
  log_diagnostic(run, "quiet\n");
  report_warning(run, "WARNING: loud\n");
  run.settings.log->flush();
  EXPECT_EQ(log, "");
  EXPECT_EQ(host.out_text, "WARNING: loud\n");

  run.settings.diagnostics = true;
  host.out_text.clear();
  log_diagnostic(run, "seen\n");
  report_warning(run, "WARNING: logged\n");
  run.settings.log->flush();
  EXPECT_EQ(log,
            "+ 01 Jan 00:00:00 HXF  seen\r\n"
            "+ 01 Jan 00:00:00 HXF  WARNING: logged\r\n");
  EXPECT_EQ(host.out_text, "");
}
