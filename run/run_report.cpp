#include "run/run_report.h"

void RunReport::warning(std::string_view text) {
  if (diagnostics_)
    log_.line(text);
  else
    console_out(text);
}

void RunReport::error(std::string_view text, const FailureCause&) {
  console_err(text);
  log_.line(text);
}

void RunReport::console_out(std::string_view text) {
  progress_.hide(host_);
  host_.out(text);
}

void RunReport::console_err(std::string_view text) {
  progress_.hide(host_);
  host_.err(text);
}
