// The walk of the Binkley tree under BINKLEYPATH: outbound directories,
// their hold flow files and point directories, three levels, depth first.
// It reads listings, the few busy flags that may be this program's own
// stale ones, and with BUSYTIMEOUT the times of the others, and produces
// the plan of the run; it copies nothing and prints nothing.
#ifndef HOLDXFER_OUTBOUND_OUTBOUND_SCAN_H
#define HOLDXFER_OUTBOUND_OUTBOUND_SCAN_H

#include <cstdint>
#include <string>

#include "host/host.h"
#include "outbound/domain_table.h"
#include "outbound/transfer_plan.h"

struct ScanRequest {
  const DomainTable* domains;  // has a primary entry
  std::string root_shown;      // BINKLEYPATH as written
  std::string root_host;
  bool diagnostics = false;    // keep the walk's diagnostic lines in the plan
  // A warning for each .hut and .req file where the walk meets it; without,
  // they are only counted.
  bool name_left_behind = true;
  // A move: claims left by an interrupted move are to be finished, not
  // warned of, and a flow file beside its claim is marked.
  bool move = false;
  // A busy flag modified before this, in nanoseconds of the epoch, is
  // stale (BUSYTIMEOUT); 0: every flag of another program stands.
  std::int64_t stale_before_ns = 0;
};

TransferPlan scan_outbound_tree(Host& host, const ScanRequest& request);

#endif
