// Where the copier's words go in a run: diagnostics into the log, warnings
// to the console and into the log (into the log alone with DIAGNOSTICS),
// errors to standard error and into the log (a quiet run's busy nodes into
// the log alone), the lists handed over into the log without DIAGNOSTICS
// and to standard output with -v, progress to the status line.
#ifndef HOLDXFER_RUN_RUN_REPORT_H
#define HOLDXFER_RUN_RUN_REPORT_H

#include <string>

#include "host/host.h"
#include "outbound/transfer_report.h"
#include "run/progress.h"
#include "run/run_log.h"

// The line that follows an error line and says why it failed:
// "  <host path>: <reason>\n", the path printable, the reason the system's
// text for the status
// unless the cause brings its own. Empty for a cause without a host path.
std::string detail_line(const FailureCause& cause);

class RunReport : public TransferReport {
 public:
  // quiet: no status line and no busy node on the console, as a run under
  // a schedule prints nothing it need not; verbose: each list handed over
  // on standard output too.
  RunReport(Host& host, RunLog& log, bool diagnostics, bool quiet = false, bool verbose = false)
      : host_(host), log_(log), diagnostics_(diagnostics), quiet_(quiet), verbose_(verbose) {
    progress_.enable(!quiet && host.out_is_terminal());
  }

  void diagnostic(std::string_view text) override { log_.line(text); }
  void diagnostic_more(std::string_view text) override { log_.more(text); }
  // A job that throws standard output away still finds its warnings in the
  // log, among the errors, when it was printed.
  void warning(std::string_view text) override;
  // The log tells why the status was not 0, DIAGNOSTICS or not; the error
  // line and its detail line go to both.
  void error(std::string_view text, const FailureCause& cause) override;
  // Nothing needs a person: a later run hands the file over by itself.
  void busy(std::string_view text, const FailureCause& cause) override;
  // The diagnostic log says more of each copy already.
  void handed_over(std::string_view text) override;
  void progress(long copied, long total, std::string_view dir) override {
    progress_.update(host_, copied, total, dir);
  }

  // Console text that must not run into the status line.
  void console_out(std::string_view text);
  void console_err(std::string_view text);

 private:
  Host& host_;
  RunLog& log_;
  Progress progress_;
  bool diagnostics_;
  bool quiet_;
  bool verbose_;
};

// A dry run's reporting: warnings to standard output whatever DIAGNOSTICS
// says, errors with their detail lines to standard error (a quiet dry run's
// busy nodes nowhere, as its run would keep them to the log), no log and
// no status line.
class DryRunReport : public TransferReport {
 public:
  explicit DryRunReport(Host& host, bool quiet = false) : host_(host), quiet_(quiet) {}
  void diagnostic(std::string_view) override {}
  void diagnostic_more(std::string_view) override {}
  void warning(std::string_view text) override { host_.out(text); }
  void error(std::string_view text, const FailureCause& cause) override;
  void busy(std::string_view text, const FailureCause& cause) override {
    if (!quiet_) error(text, cause);
  }
  void handed_over(std::string_view) override {}
  void progress(long, long, std::string_view) override {}

 private:
  Host& host_;
  bool quiet_;
};

#endif
