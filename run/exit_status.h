// Every exit status of the program, and the console message of each.
#ifndef HOLDXFER_RUN_EXIT_STATUS_H
#define HOLDXFER_RUN_EXIT_STATUS_H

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

#endif
