// The run from start to exit: banner, configuration, conversion, completion.
// Every fault comes back here as a value; this is the one place that
// prints the help text and chooses the exit status.
#ifndef HOLDXFER_RUN_RUN_DRIVER_H
#define HOLDXFER_RUN_RUN_DRIVER_H

#include "host/host.h"

// The whole run; returns the exit status.
int run_holdxfer(Host& host, int argc, char** argv);

// The number of copying threads: HOLDXFER_JOBS when it is a number, else
// the processors this process may run on, at most eight.
int copy_jobs(Host& host);

#endif
