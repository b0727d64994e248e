// The run's settings as the control file gives them, and the state every
// phase of the run shares: the host, the domain table and the open log.
#ifndef HOLDXFER_RUN_RUN_SETTINGS_H
#define HOLDXFER_RUN_RUN_SETTINGS_H

#include <memory>
#include <string>

#include "host/host.h"
#include "host/text_file.h"
#include "outbound/domain_table.h"
#include "run/progress.h"
#include "run/run_log.h"

struct RunSettings {
  std::string control_path;
  bool diagnostics = false;
  std::string log_path;
  bool log_given = false;
  std::string output_drive;
  std::string output_dir;  // in the control file's form, for messages
  bool output_given = false;
  std::string binkley_root;  // in the control file's form, for messages
  bool root_given = false;
  bool address_given = false;
  std::unique_ptr<TextWriter> log;
  LogStamp stamp;
  // The two roots as host paths, resolved once.
  std::string output_host_dir;
  std::string binkley_host_root;
};

struct RunContext {
  explicit RunContext(Host& h) : host(h) {}
  Host& host;
  RunSettings settings;
  DomainTable domains;
  Progress progress;
};

// Reads the control file named by the one argument, or HOLDXFER.CTL, into
// run; returns only with a complete configuration and the log open when
// LOGFILE was given. Every fault ends the process through usage_exit.
void read_control_file(RunContext& run, int argc, char** argv);

// The steps of read_control_file, apart for tests: the keyword lines, the
// checks made once the whole file is read, and the opening of the log.
void read_control_lines(RunContext& run, TextReader& lines);
void check_control_settings(RunContext& run);
void open_run_log(RunContext& run);

#endif
