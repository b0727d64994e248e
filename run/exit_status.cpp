#include "run/exit_status.h"

const char* exit_status_message(int status) {
  switch (status) {
    case ExitBadArgument: return "Bad / Extra command line argument.\n\n";
    case ExitControlFileOpen: return "Unable to open the control file.\n\n";
    case ExitControlFileData: return "Bad or incorrect data in control file.\n\n";
    case ExitKeywordPath: return "Bad drive or path on control file keyword.\n\n";
    case ExitInputFiles: return "Unable to read the input files.\n\n";
    case ExitOutputFiles: return "Unable to write the output files.\n\n";
    case ExitLogFileOpen: return "Unable to write the log file.\n\n";
    case ExitKeywordMissing: return "Compulsory Keyword missing in control file.\n\n";
    default: return nullptr;
  }
}

int status_of_failures(Host& host, long write_failures, long read_failures, bool log_failed) {
  if (write_failures > 0) {
    host.err("Unable to write the output files.\n");
    return ExitOutputFiles;
  }
  if (read_failures > 0) {
    host.err("Unable to read the input files.\n");
    return ExitInputFiles;
  }
  if (log_failed) {
    host.err("Unable to write the log file.\n");
    return ExitLogFileOpen;
  }
  return ExitSuccess;
}
