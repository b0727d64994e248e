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

// The end of a run as steps that must come in order; a step called out of
// it is refused as every call in the wrong state is (wrong_state.h). The
// phase records what came of each step: an output whose flush failed is a
// phase of its own, from which nothing is settled. Totals take what the
// steps find. The run's thread only; settle_claims removes the claims on
// helper threads of its own, each owning the claims it is given.
//
//   carried_out    -flush_tree-------------------------> tree_flushed
//   tree_flushed   -flush_output: on disk, or nothing to flush-> output_flushed
//   tree_flushed   -flush_output: the flush failed------> output_unflushed
//   output_flushed -settle_claims: claims removed, given back-> settled
//   output_unflushed -settle_claims: every claim kept---> kept
//   settled        -flush_tree_again: the tree flushed--> done
//   kept           -flush_tree_again: nothing changed---> done
class RunFinish {
 public:
  enum class Phase : unsigned char {
    carried_out, tree_flushed, output_flushed, output_unflushed, settled, kept, done
  };

  // book: a move's claims, none for a copy run.
  RunFinish(Host& host, const TransferPlan& plan, const CopySettings& settings,
            const FinishPlaces& places, ClaimBook* book, TransferReport& report,
            CopyTotals& totals);
  RunFinish(const RunFinish&) = delete;
  RunFinish& operator=(const RunFinish&) = delete;

  void flush_tree();        // a move's claims on disk before any copy counts
  void flush_output();      // the copies on disk before status 0 is given
  void settle_claims();     // only once the output is on disk
  void flush_tree_again();  // the removals and renames on disk
  Phase phase() const { return phase_; }

 private:
  void require(Phase from, const char* call) const;
  void require(Phase from, Phase or_from, const char* call) const;
  void flush_root();
  // settle_claims, pass by pass: first, on several threads, every claim
  // handed over and as it was read is removed; then in plan order each
  // claim is settled: one that changed is merged again, at most
  // changed_claim_merges times, the output flushed after each; what could
  // not be removed is said, the rest of the handed-over claims are
  // removed, and the claims of failed copies are given back.
  void remove_unchanged_claims();
  void settle_in_order(Claim& claim);
  void merge_changed_claim(Claim& claim, const StepPaths& paths);
  void fail_claim(const StepPaths& paths, HostStatus status);
  StepPaths paths_of(const Claim& claim) const;

  Host& host_;
  const TransferPlan& plan_;
  const CopySettings& settings_;
  FinishPlaces places_;
  std::unique_ptr<OutputDir> opened_;  // the output directory, opened for its flush
  ClaimBook* book_;
  TransferReport& report_;
  CopyTotals& totals_;
  Phase phase_ = Phase::carried_out;
};

// Every step of RunFinish in order: what a run calls once the plan is
// carried out.
void finish_run(Host& host, const TransferPlan& plan, const CopySettings& settings,
                const FinishPlaces& places, ClaimBook* book, TransferReport& report,
                CopyTotals& totals);

#endif
