// The control file: keyword lines into RunSettings and the domain table,
// and the checks a configuration must pass before anything is converted.
// A fault is returned as a value; printing it is the run driver's.
#ifndef HOLDXFER_RUN_CONTROL_FILE_H
#define HOLDXFER_RUN_CONTROL_FILE_H

#include <string>
#include <string_view>
#include <utility>

#include "host/host.h"
#include "host/text_file.h"
#include "run/run_settings.h"

struct ConfigFault {
  ConfigFault() = default;
  ConfigFault(int status_, std::string detail_, std::string failed_path_ = std::string(),
              std::string reason_ = std::string())
      : status(status_), detail(std::move(detail_)), failed_path(std::move(failed_path_)),
        reason(std::move(reason_)) {}
  int status = 0;      // 0: none
  std::string detail;  // printed before the status message, without a line feed
  // A file that could not be opened or read: its host path and the reason,
  // for standard error, where a job that discards the console still sees
  // them. No reason: no such file.
  std::string failed_path;
  std::string reason;
  bool none() const { return status == 0; }
};

// Reads the control file at path (the control file's form), then checks
// and resolves what it gave.
ConfigFault read_control_file(Host& host, const std::string& path, RunSettings& settings);

// The steps of read_control_file: the keyword lines of the file source
// holds, and the checks made once the whole file is read.
ConfigFault read_control_lines(ByteSource& source, RunSettings& settings);
ConfigFault check_control_settings(Host& host, RunSettings& settings);

// The keyword, in upper case, that the first token of a line that is no
// keyword was most likely meant to be, or nullptr when it is too far from
// every keyword to be a slip: a typo in a keyword must not silently drop
// an AKA or a LOGFILE line. A token is a slip when it is made of ASCII
// letters only and one edit (a letter added, dropped or changed, or two
// neighbours swapped) away from a keyword, or when it begins with a keyword
// of seven letters or more and goes on; letter case is ignored. The keyword
// named is the one fewest edits away, the first in the order ADDRESS, AKA,
// OUTPUTDRIVE, OUTPUTDIR, BINKLEYPATH, LOGFILE, DIAGNOSTICS, TRANSLATE,
// BUSYTIMEOUT when several are.
const char* near_miss_keyword(std::string_view token);

#endif
