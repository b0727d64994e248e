/*
 * Turns a run's failure counts into one exit status and supplies the texts that go with a status,
 * for faults found before a run as well as for failures counted during it.
 */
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

// The first test that holds decides, whatever the sizes: 0 write failures, 2 read failures and 5
// busy give ExitInputFiles. A failed log shows only when all three counts are zero. convert asks
// once without log_failed, for the footer, since the log is not closed yet.
int exit_status_of(long write_failures, long read_failures, long busy, bool log_failed) {
  if (write_failures > 0) return ExitOutputFiles;
  if (read_failures > 0) return ExitInputFiles;
  if (busy > 0) return ExitBusy;
  if (log_failed) return ExitLogFileOpen;
  return ExitSuccess;
}

// quiet drops only the busy line; the status returned is still ExitBusy.
int status_of_failures(Host& host, long write_failures, long read_failures, long busy,
                       bool log_failed, bool quiet) {
  int status = exit_status_of(write_failures, read_failures, busy, log_failed);
  switch (status) {
    case ExitOutputFiles: host.err("Unable to write the output files.\n"); break;
    case ExitInputFiles: host.err("Unable to read the input files.\n"); break;
    case ExitBusy:
      if (!quiet) host.err("Some nodes are busy; run again later.\n");
      break;
    case ExitLogFileOpen: host.err("Unable to write the log file.\n"); break;
    default: break;
  }
  return status;
}
