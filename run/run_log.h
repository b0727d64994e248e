// The run log: its time stamps, header, configuration dump and footer, and
// the rule that sends diagnostics and warnings to the log or the console.
#ifndef HOLDXFER_RUN_RUN_LOG_H
#define HOLDXFER_RUN_RUN_LOG_H

#include <cstddef>
#include <ctime>
#include <string_view>

struct RunContext;

// "+ 07 Mar 09:05:03 HXF  ", remade only when the second changes.
struct LogStamp {
  char text[80] = {};
  std::size_t len = 0;
  std::time_t second = -1;
  std::string_view view() const { return std::string_view(text, len); }
};

// Formats the stamp for a broken-down local time, with English month names
// whatever the locale.
void format_stamp(const std::tm& tm, LogStamp& stamp);
void make_stamp(RunContext& run);

// The stamp as it stands, then the text, to the log.
void log_stamped(RunContext& run, std::string_view text);
// Text that continues the log line already begun.
void log_continue(RunContext& run, std::string_view text);
// With diagnostics: a fresh stamp and the text in the log; otherwise nothing.
void log_diagnostic(RunContext& run, std::string_view text);
// With diagnostics as log_diagnostic; otherwise the text, unstamped, on
// standard output.
void report_warning(RunContext& run, std::string_view text);

// Console output during the walk, after the status line is cleared.
void console_out(RunContext& run, std::string_view text);
void console_err(RunContext& run, std::string_view text);

void write_log_header(RunContext& run);
void write_config_dump(RunContext& run);
void write_log_footer(RunContext& run);

#endif
