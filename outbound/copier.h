// Carries out a plan: each hold flow file is copied with the line rewrite
// into a file no other program can see, and only once complete is that
// file given its "H." name, or merged into what stands there already; a
// copy that fails is removed and the destination stays as it was. Worker
// threads make the copies (copy_pool.h); one committer (committer.h) names
// them, merges and reports in plan order, so a run reads exactly as if made
// one step at a time.
#ifndef HOLDXFER_OUTBOUND_COPIER_H
#define HOLDXFER_OUTBOUND_COPIER_H

#include <string>
#include <vector>

#include "host/host.h"
#include "outbound/output_listing.h"
#include "outbound/transfer_plan.h"
#include "outbound/transfer_report.h"

struct CopySettings {
  std::string output_shown;  // the output directory as messages show it
  std::string output_host;
  bool diagnostics = false;
  int jobs = 1;  // copying threads; 1 copies each step on the calling thread
  // Each flow file is claimed under its node's flag and copied from its
  // claim (copy_step.h); the claims are finished afterwards (move.h).
  bool move = false;
  // BINKLEYPATH as written: lists naming files under it are counted.
  std::string binkley_root;
};

// What a handed-over list did at its destination.
enum class Handed : unsigned char { created, merged, unchanged };

// A list a move copied from its claim (made by this run, or left by an
// interrupted one), for the move's finish.
struct MoveClaim {
  std::uint32_t step = 0;
  bool handed = false;  // its copy or merge was handed over
  bool keep = false;    // left as it is for the next run
  Handed kind = Handed::created;
  bool state_known = false;
  FileState read;  // the claim as it was when it was read
};

struct CopyTotals {
  long met = 0;             // hold flow files the walk met, held back ones included
  long copied = 0;          // handed over: copied or merged
  // Of those copied: the step made its destination (over a link too), it
  // added lines to one that stood already (before the run or from an
  // earlier step), it added none.
  long created = 0, merged = 0, unchanged = 0;
  long read_failures = 0;   // sources not handed over, the walk's errors included
  long write_failures = 0;  // copies that could not be written
  long vanished = 0;        // flow files the old mailer sent before a move claimed them
  // Lists handed over with a line that names a file under the Binkley
  // root: those files must stay until the other mailer has sent them.
  long root_lists = 0;
};

// destinations: decide_destinations() of the plan and the output listing.
// A move also gives its claims.
CopyTotals carry_out_plan(Host& host, const TransferPlan& plan,
                          const std::vector<StepDestination>& destinations,
                          const CopySettings& settings, TransferReport& report,
                          std::vector<MoveClaim>* claims = nullptr);

#endif
