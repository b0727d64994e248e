// A copy run's second look at a list whose text ends inside a line: a
// tosser writes a line in more than one write under its node's flag, and a
// copy that listed the directory before the flag was made may have read
// half of it. A move needs none: its claim takes the list away first.
//
// Only such a list is looked at again: a line being written ends so, and
// looking after every list would cost a copy run four more calls a file.
// The look comes after the read and before the destination is read; the
// committer's thread makes it, since whether a flag of this program's form
// is stale is the run's thread's to ask.
#ifndef HOLDXFER_OUTBOUND_SECOND_LOOK_H
#define HOLDXFER_OUTBOUND_SECOND_LOOK_H

#include <cstdint>

#include "host/host.h"
#include "outbound/copy_step.h"
#include "outbound/transfer_plan.h"

// Looks again at the list of a copy that ended inside a line, and where a
// writer is at work turns the copy into one held back (its copy dropped):
// busy_flag with the flag in cause_path, for a flag the listing would
// honour, found by name in each spelling claiming looks for; or
// changed_while_read, where the list's size is not the bytes read, its
// time not the one it had when opened, or it is gone. Any other copy is
// left as it is. stale_before_ns is the plan's BUSYTIMEOUT limit (0 for
// none): a flag modified before it is not honoured, as the listing does not.
void look_again(Host& host, const StepPaths& paths, std::int64_t stale_before_ns,
                PreparedCopy& prepared);

#endif
