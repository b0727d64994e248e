// Carries out a plan: each hold flow file is copied with the line rewrite
// into a file no other program can see, and only once complete is that
// file given its "H." name, or merged into what stands there already; a
// copy that fails is removed and the destination stays as it was. Worker
// threads make the copies (copy_pool.h); one committer (committer.h) names
// them, merges and reports in plan order, so a run reads exactly as if made
// one step at a time.
#ifndef HOLDXFER_OUTBOUND_COPIER_H
#define HOLDXFER_OUTBOUND_COPIER_H

#include <vector>

#include "host/host.h"
#include "outbound/copy_settings.h"
#include "outbound/copy_totals.h"
#include "outbound/output_listing.h"
#include "outbound/transfer_plan.h"
#include "outbound/transfer_report.h"

class ClaimBook;  // claim.h

// destinations: decide_destinations() of the plan and the output listing.
// A move also gives the book its claims are kept in (claim.h).
CopyTotals carry_out_plan(Host& host, const TransferPlan& plan,
                          const std::vector<StepDestination>& destinations,
                          const CopySettings& settings, TransferReport& report,
                          ClaimBook* claims = nullptr);

#endif
