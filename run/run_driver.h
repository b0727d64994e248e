// The run from start to exit: banner, configuration, conversion, completion.
// Every fault comes back here as a value; this is the one place that
// prints the help text and chooses the exit status.
#ifndef HOLDXFER_RUN_RUN_DRIVER_H
#define HOLDXFER_RUN_RUN_DRIVER_H

#include <string>

#include "host/host.h"

// The whole run; returns the exit status.
int run_holdxfer(Host& host, int argc, char** argv);

// The number of copying threads: HOLDXFER_JOBS when it is a number from 1
// to max_copy_jobs (digits only), else the processors this process may
// run on, at most eight.
constexpr int max_copy_jobs = 64;
int copy_jobs(Host& host);
// The warning for a HOLDXFER_JOBS that is set and not such a number, with
// the number used instead; empty when there is none to give.
std::string copy_jobs_warning(Host& host);

#endif
