// The run's settings as the control file gives them. Filled once by the
// control-file reader and only read afterwards; what changes during a run
// (the open log, its stamp, the status line) lives elsewhere.
#ifndef HOLDXFER_RUN_RUN_SETTINGS_H
#define HOLDXFER_RUN_RUN_SETTINGS_H

#include <string>

#include "outbound/domain_table.h"

struct RunSettings {
  std::string control_path;
  bool diagnostics = false;
  std::string log_path;
  bool log_given = false;
  // The last LOGFILE line without a usable value, by its number (0: none)
  // and its keyword as written: LOGFILE given only so is a fault.
  long log_unusable_line = 0;
  std::string log_unusable_keyword;
  std::string output_drive;
  // OUTPUTDRIVE's value and "\plume\mailer\outbound_mail", or OUTPUTDIR's
  // value, whichever usable line came last; in the control file's form, for
  // messages.
  std::string output_dir;
  bool output_given = false;
  std::string binkley_root;  // in the control file's form, for messages
  bool root_given = false;
  bool address_given = false;
  DomainTable domains;
  // The two roots as host paths, resolved once.
  std::string output_host_dir;
  std::string binkley_host_root;
};

#endif
