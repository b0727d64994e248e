// A TransferReport that writes down what it is told, one line per call
// kind: "D " diagnostics (more text joins the last), "W " warnings, "E "
// errors; progress is counted, the lines of lists handed over kept apart.
#ifndef HOLDXFER_TESTS_RECORDING_REPORT_H
#define HOLDXFER_TESTS_RECORDING_REPORT_H

#include <string>
#include <vector>

#include "outbound/transfer_report.h"

class RecordingReport : public TransferReport {
 public:
  std::string seen;
  int progress_calls = 0;
  long last_copied = -1, last_total = -1;
  void diagnostic(std::string_view text) override { seen += "D " + std::string(text); }
  void diagnostic_more(std::string_view text) override { seen += std::string(text); }
  void warning(std::string_view text) override { seen += "W " + std::string(text); }
  // The causes of the errors, one per error.
  std::vector<FailureCause> causes;
  void error(std::string_view text, const FailureCause& cause) override {
    seen += "E " + std::string(text);
    causes.push_back(cause);
  }
  // The lines of the lists handed over, apart from seen.
  std::string handed;
  void handed_over(std::string_view text) override { handed += std::string(text); }
  void progress(long copied, long total, std::string_view) override {
    ++progress_calls;
    last_copied = copied;
    last_total = total;
  }
};

#endif
