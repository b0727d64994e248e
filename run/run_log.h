// The run log: its time stamps, header, configuration dump and footer. The
// log is appended to, a text file whose lines end in CR LF.
#ifndef HOLDXFER_RUN_RUN_LOG_H
#define HOLDXFER_RUN_RUN_LOG_H

#include <cstddef>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "host/host.h"
#include "host/text_file.h"
#include "outbound/domain_table.h"
#include "outbound/translate.h"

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

class RunLog {
 public:
  explicit RunLog(Host& host) : host_(host) {}

  // Opens the log for appending; a closed log takes every line and drops it.
  HostStatus open(const std::string& host_path);
  bool is_open() const { return sink_ != nullptr; }
  // The host path it was opened under, for what is said of its failures.
  const std::string& host_path() const { return host_path_; }

  void make_stamp();
  // The stamp as it stands, then text.
  void stamped(std::string_view text);
  // Text that continues the line already begun.
  void more(std::string_view text);
  // A fresh stamp, then text.
  void line(std::string_view text) {
    if (!sink_) return;
    make_stamp();
    stamped(text);
  }

  void write_header();
  void write_config_dump(const DomainTable& domains);
  // After the dump: "translate <from> to <to>" for each TRANSLATE line.
  void write_translations(const TranslateTable& table);
  // The completion message, the run's summary line and "exit status N",
  // then the empty line that closes the run's part of the log.
  void write_footer(std::string_view summary, int status);

  HostStatus flush();
  HostStatus close();

 private:
  Host& host_;
  std::string host_path_;
  std::unique_ptr<ByteSink> sink_;
  TextWriter writer_;
  LogStamp stamp_;
};

#endif
