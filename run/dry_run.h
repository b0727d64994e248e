// A dry run: the walk of a run and the plan it makes, shown line by line,
// without opening a flow file, the log or the output directory's lock, and
// without creating or removing anything. It ends with the status the run
// would end with, as far as a look can tell without opening a file.
#ifndef HOLDXFER_RUN_DRY_RUN_H
#define HOLDXFER_RUN_DRY_RUN_H

#include "host/host.h"
#include "run/run_settings.h"

// Prints the plan and what the run would fail at; the configuration,
// the log included, has been checked. With move, what a move would do;
// quiet: a busy node is said as its quiet run says it, on no console.
int dry_run(Host& host, const RunSettings& settings, bool move, bool quiet = false);

#endif
