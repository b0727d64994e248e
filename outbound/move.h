// The move: hold mail handed over rather than copied, under the busy-flag
// protocol the mailers and tossers of a Binkley outbound share; and the
// end of every run, in its one order (RunFinish). The run's thread only.
//
// Calling sequence
// ----------------
//
// - The run holds the tree's lock alone (TreeRoot, exclusively; a copy run
//   shares it), so no other run of this program changes the tree, and
//   removes what a killed move left: its stale busy flags and temporary
//   files (TransferPlan::leftovers). Killed here: nothing is lost.
//
// - For each hold flow file, a worker removes the node's flags that
//   BUSYTIMEOUT takes as stale (looking at each again first), takes the
//   node's flag, looks for the node's flags in other spellings, renames
//   the flow file to its claim and removes the flag (claim.h, which lists the states of a claim, the
//   transitions, and what a kill leaves at each). From here the claim is
//   this run's: neither mailer nor tosser sees it, and a tosser may make a
//   fresh flow file for the node at once.
//
// - The claim is copied or merged exactly as a copy run copies a flow file.
//
// - finish_run(), in this order and no other (RunFinish refuses a step
//   out of it): the tree's file system is flushed, so every claim is on
//   disk; the output directory's final flush follows; then the claims are
//   settled: a claim that changed since it was read (a writer that ignored
//   the flag; asked of what a read reads, so a claim that is a link is
//   judged by its target) is merged again, at most three times, with the
//   output flushed after each (each merge also merges again, up to three
//   times, while another program rewrites the destination,
//   destination_merge.h); every other handed-over claim is removed (logged
//   as moved with DIAGNOSTICS), a claim whose copy failed is renamed back
//   to its flow file's name; and the tree is flushed again. A copy run
//   makes the output's flush alone.
//
// Error handling
// --------------
//
// A flag that cannot be made, a busy node, a claim already there: the flow
// file stays where it is for the next run, and the status is 5 (75 when
// every such file was held back by a busy node or a claim). If the
// output's final flush fails, no claim is removed or renamed.
#ifndef HOLDXFER_OUTBOUND_MOVE_H
#define HOLDXFER_OUTBOUND_MOVE_H

#include <memory>
#include <string>

#include "host/host.h"
#include "outbound/claim.h"
#include "outbound/copy_settings.h"
#include "outbound/copy_totals.h"
#include "outbound/transfer_plan.h"
#include "outbound/transfer_report.h"

// Removes the stale flags and temporary files the walk found; a run does
// this under its exclusive lock on the tree, before it claims anything. The
// log notes of those that stay are withdrawn.
void remove_leftovers(Host& host, TransferPlan& plan);

// Where the run's end flushes: the tree's lock (none: not opened) with
// BINKLEYPATH as written and as the host opens it, and the output
// directory the run holds (none: opened for its flush).
struct FinishPlaces {
  TreeRoot* root = nullptr;
  std::string root_shown, root_host;
  OutputDir* output = nullptr;
};

// The end of a run as steps that must come in order; each refuses (returns
// false and does nothing) unless the step before it was made. Totals take
// what the steps find. The run's thread only; settle_claims removes the
// claims on helper threads of its own, each owning the claims it is given.
class RunFinish {
 public:
  enum class Phase : unsigned char { carried_out, tree_flushed, output_flushed, settled, done };

  // claims: a move's, none for a copy run.
  RunFinish(Host& host, const TransferPlan& plan, const CopySettings& settings,
            const FinishPlaces& places, ClaimBook* claims, TransferReport& report,
            CopyTotals& totals);
  RunFinish(const RunFinish&) = delete;
  RunFinish& operator=(const RunFinish&) = delete;

  bool flush_tree();        // a move's claims on disk before any copy counts
  bool flush_output();      // the copies on disk before status 0 is given
  bool settle_claims();     // only once the output is on disk
  bool flush_tree_again();  // the removals and renames on disk
  Phase phase() const { return phase_; }

 private:
  bool advance(Phase from, Phase to);
  void flush_root();

  Host& host_;
  const TransferPlan& plan_;
  const CopySettings& settings_;
  FinishPlaces places_;
  std::unique_ptr<OutputDir> opened_;  // the output directory, opened for its flush
  ClaimBook* claims_;
  TransferReport& report_;
  CopyTotals& totals_;
  Phase phase_ = Phase::carried_out;
  bool output_flushed_ = false;
};

// Every step of RunFinish in order: what a run calls once the plan is
// carried out.
void finish_run(Host& host, const TransferPlan& plan, const CopySettings& settings,
                const FinishPlaces& places, ClaimBook* claims, TransferReport& report,
                CopyTotals& totals);

#endif
