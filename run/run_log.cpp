#include "run/run_log.h"

#include <string>

#include "run/run_driver.h"
#include "run/run_settings.h"

namespace {

const char* const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

char* put_two_digits(char* p, int value) {
  if (value < 0 || value > 99) value = 0;
  *p++ = static_cast<char>('0' + value / 10);
  *p++ = static_cast<char>('0' + value % 10);
  return p;
}

char* put_text(char* p, const char* text) {
  while (*text) *p++ = *text++;
  return p;
}

void log_write(RunContext& run, std::string_view text) {
  if (run.settings.log) (void)run.settings.log->write(text);
}

}  // namespace

void format_stamp(const std::tm& tm, LogStamp& stamp) {
  char* p = stamp.text;
  p = put_text(p, "+ ");
  p = put_two_digits(p, tm.tm_mday);
  *p++ = ' ';
  p = put_text(p, month_names[tm.tm_mon >= 0 && tm.tm_mon < 12 ? tm.tm_mon : 0]);
  *p++ = ' ';
  p = put_two_digits(p, tm.tm_hour);
  *p++ = ':';
  p = put_two_digits(p, tm.tm_min);
  *p++ = ':';
  p = put_two_digits(p, tm.tm_sec);
  p = put_text(p, " HXF  ");
  stamp.len = static_cast<std::size_t>(p - stamp.text);
}

void make_stamp(RunContext& run) {
  LogStamp& stamp = run.settings.stamp;
  std::time_t t = run.host.now();
  if (t == stamp.second && stamp.len > 0) return;
  std::tm tm{};
  run.host.local_time(t, tm);
  format_stamp(tm, stamp);
  stamp.second = t;
}

void log_stamped(RunContext& run, std::string_view text) {
  log_write(run, run.settings.stamp.view());
  log_write(run, text);
}

void log_continue(RunContext& run, std::string_view text) { log_write(run, text); }

void log_diagnostic(RunContext& run, std::string_view text) {
  if (!run.settings.diagnostics) return;
  make_stamp(run);
  log_stamped(run, text);
}

void report_warning(RunContext& run, std::string_view text) {
  if (run.settings.diagnostics)
    log_diagnostic(run, text);
  else
    console_out(run, text);
}

void console_out(RunContext& run, std::string_view text) {
  run.progress.hide(run.host);
  run.host.out(text);
}

void console_err(RunContext& run, std::string_view text) {
  run.progress.hide(run.host);
  run.host.err(text);
}

void write_log_header(RunContext& run) {
  make_stamp(run);
  log_write(run, "\n");
  log_stamped(run, std::string(program_name) + " (v" + version_text + ")\n");
  log_stamped(run, std::string(rights_notice) + "\n");
}

void write_config_dump(RunContext& run) {
  make_stamp(run);
  log_stamped(run, "My configuration reads\n");
  for (const DomainEntry* e = run.domains.primary(); e; e = e->next.get()) {
    if (e->net == AnyNet)
      log_stamped(run, "Zone " + std::to_string(e->zone) + " is for " +
                           e->domain + "\n");
    else
      log_stamped(run, "Zone " + std::to_string(e->zone) + ", Net " +
                           std::to_string(e->net) + " is for " + e->domain +
                           "\n");
  }
  log_stamped(run, "Now check some Zone:Net combinations\n");
  static const int probes[5][2] = {{2, 257}, {2, 440}, {81, 123}, {81, 400}, {81, 444}};
  for (const auto& probe : probes) {
    const DomainEntry* e = run.domains.find_domain(probe[0], probe[1]);
    if (e)
      log_stamped(run, e->domain + "#" + std::to_string(e->zone) + ":" +
                           std::to_string(e->net) + "\n");
    else
      log_stamped(run, " no matching record\n");
  }
}

void write_log_footer(RunContext& run) {
  make_stamp(run);
  log_stamped(run, "\n");
  log_stamped(run, std::string("Operation complete. Thank you for using ") +
                       program_name + ".\n\n");
}
