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
  // EX_TEMPFAIL: only busy nodes kept hold mail back; a later run hands it
  // over by itself, so a schedule need not take the run for a failure.
  ExitBusy = 75,
  ExitFatal = 255,
};

// The console message of statuses 1 to 8, or nullptr.
const char* exit_status_message(int status);

// What a run or a dry run ends with, from the failures it counted: the
// output files before the input files before busy nodes before the log.
// busy counts apart from read_failures the hold flow files held back for
// a busy node. A batch job removes the hold flow files on status 0.
int exit_status_of(long write_failures, long read_failures, long busy,
                   bool log_failed = false);

// exit_status_of, with its closing line said on standard error; quiet: a
// run that ends 75 says none, as nothing then needs a person.
int status_of_failures(Host& host, long write_failures, long read_failures, long busy,
                       bool log_failed = false, bool quiet = false);

#endif
