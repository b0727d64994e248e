// Every exit status of the program, and the console message of each.
#ifndef HOLDXFER_RUN_EXIT_STATUS_H
#define HOLDXFER_RUN_EXIT_STATUS_H

#include "host/host.h"

enum ExitStatus {
  ExitSuccess = 0,
  ExitBadArgument = 1,
  ExitControlFileOpen = 2,
  ExitControlFileData = 3,
  ExitKeywordPath = 4,
  ExitInputFiles = 5,
  ExitOutputFiles = 6,
  ExitLogFileOpen = 7,
  ExitKeywordMissing = 8,
  ExitFatal = 255,
};

// The console message of statuses 1 to 8, or nullptr.
const char* exit_status_message(int status);

// What a run or a dry run ends with, from the failures it counted: the
// output files before the input files before the log, each said on
// standard error. A batch job removes the hold flow files on status 0.
int status_of_failures(Host& host, long write_failures, long read_failures,
                       bool log_failed = false);

#endif
