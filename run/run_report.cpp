/*
 * Words and routes a run's messages: its console text goes out through two helpers that first take
 * the status line away, and its log text through RunLog::line, which stamps it anew. An error and
 * its detail are one write to the console but two stamped lines in the log.
 */
#include "run/run_report.h"

void RunReport::warning(std::string_view text) {
  if (!diagnostics_) console_out(text);
  log_.line(text);
}

std::string detail_line(const FailureCause& cause) {
  if (cause.host_path.empty()) return std::string();
  return "  " + printable(cause.host_path) + ": " +
         (cause.reason.empty() ? describe(cause.status) : cause.reason) + "\n";
}

void RunReport::error(std::string_view text, const FailureCause& cause) {
  std::string detail = detail_line(cause);
  console_err(std::string(text) + detail);
  log_.line(text);
  // Logged empty, it would leave a bare stamp.
  if (!detail.empty()) log_.line(detail);
}

void RunReport::busy(std::string_view text, const FailureCause& cause) {
  if (!quiet_) return error(text, cause);
  std::string detail = detail_line(cause);
  log_.line(text);
  if (!detail.empty()) log_.line(detail);
}

void RunReport::handed_over(std::string_view text) {
  if (!diagnostics_) log_.line(text);
  if (verbose_) console_out(text);
}

void DryRunReport::error(std::string_view text, const FailureCause& cause) {
  host_.err(std::string(text) + detail_line(cause));
}

void RunReport::console_out(std::string_view text) {
  progress_.hide(host_);
  host_.out(text);
}

void RunReport::console_err(std::string_view text) {
  progress_.hide(host_);
  host_.err(text);
}
