// Every exit status of the program, and the one exit path through which a
// configuration fault leaves; tests and fuzz targets replace that path to
// watch the status.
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

// Ends the process with the status. The replacement may throw to unwind back
// to its caller instead; it must not return.
using ExitRoutine = void (*)(int status);
void set_exit_routine(ExitRoutine routine);
[[noreturn]] void exit_process(int status);

#endif
