// The run's settings as the control file gives them. Filled once by the
// control-file reader and only read afterwards; what changes during a run
// (the open log, its stamp, the status line) lives elsewhere.
#ifndef HOLDXFER_RUN_RUN_SETTINGS_H
#define HOLDXFER_RUN_RUN_SETTINGS_H

#include <cstdint>
#include <string>

#include "outbound/domain_table.h"
#include "outbound/translate.h"

// The largest BUSYTIMEOUT, in hours: ten years.
constexpr long max_busy_timeout_hours = 87600;

// The lines of a compulsory keyword, as far as a fault that says it is
// missing needs them: whether one had a usable value, and else the last
// one, the keyword as it writes it.
struct KeywordLines {
  bool usable = false;
  std::string last_keyword;
  long last_line = 0;  // 0: no line
  void saw(const std::string& keyword, long line, bool value_usable) {
    usable = usable || value_usable;
    last_keyword = keyword;
    last_line = line;
  }
};

struct RunSettings {
  std::string control_path;
  bool diagnostics = false;
  std::string log_path;
  bool log_given = false;
  std::string output_drive;
  // OUTPUTDRIVE's value and "\plume\mailer\outbound_mail", or OUTPUTDIR's
  // value, whichever usable line came last; in the control file's form, for
  // messages.
  std::string output_dir;
  bool output_given = false;
  std::string binkley_root;  // in the control file's form, for messages
  bool root_given = false;
  bool address_given = false;
  // BUSYTIMEOUT: a busy flag modified more hours than this before the run
  // began is stale; 0 when not given, and every flag stands.
  long busy_timeout_hours = 0;
  // The moment the process started less those hours, in nanoseconds of
  // the epoch, set by the run driver; 0 without BUSYTIMEOUT.
  std::int64_t stale_before_ns = 0;
  // OUTPUTDRIVE's lines and OUTPUTDIR's together, and BINKLEYPATH's; and
  // LOGFILE's, whose lines without a usable value alone are a fault too.
  KeywordLines output_lines, root_lines, log_lines;
  DomainTable domains;
  TranslateTable translations;  // the TRANSLATE lines, in file order
  // The two roots as host paths, resolved once.
  std::string output_host_dir;
  std::string binkley_host_root;
};

#endif
