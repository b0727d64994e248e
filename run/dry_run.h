// A dry run: the walk of a run and the plan it makes, shown line by line,
// without opening a flow file, the log or the output directory's lock, and
// without creating or removing anything.
#ifndef HOLDXFER_RUN_DRY_RUN_H
#define HOLDXFER_RUN_DRY_RUN_H

#include "host/host.h"
#include "run/run_settings.h"

// Prints the plan; a dry run hands nothing over, so it ends with status 0
// whatever the walk found.
int dry_run(Host& host, const RunSettings& settings);

#endif
