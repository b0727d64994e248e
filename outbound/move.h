// The move: hold mail handed over rather than copied, under the busy-flag
// protocol the mailers and tossers of a Binkley outbound share.
//
// Calling sequence
// ----------------
//
// - The run holds the tree's lock alone (TreeRoot, exclusively; a copy run
//   shares it), so no other run of this program changes the tree, and
//   removes what a killed move left: its stale busy flags and temporary
//   files (TransferPlan::leftovers). Killed here: nothing is lost.
//
// - For each hold flow file, a worker takes the node's flag (copy_step.h:
//   made whole, named with the flow file's first eight characters in lower
//   case and ".bsy", holding "<pid> holdxfer <host>"), looks for the
//   node's flags in other spellings, renames the flow file to its claim
//   (its name and ".hxfmove", never replacing) and removes the flag. From
//   here the claim is this run's: neither mailer nor tosser sees it, and a
//   tosser may make a fresh flow file for the node at once. Killed between
//   the flag and its removal: a stale flag, which the next move removes;
//   after the rename: a claim, which any later run hands over (a copy run
//   copies it and says so, a move run finishes it).
//
// - The claim is copied or merged exactly as a copy run copies a flow file.
//
// - finish_move(): the tree's file system is flushed, so every claim is on
//   disk; the output directory's final flush follows (the run driver's);
//   then a claim that changed since it was read (a writer that ignored the
//   flag) is merged again, at most three times, with the output flushed
//   after each; every other handed-over claim is removed, a claim whose
//   copy failed is renamed back to its flow file's name, and the tree is
//   flushed again. Killed before the removals: claims whose lines are in
//   the output as well; the next move merges them again, which adds
//   nothing, and removes them. No line is ever in neither place.
//
// Error handling
// --------------
//
// A flag that cannot be made, a busy node, a claim already there: the flow
// file stays where it is for the next run, and the status is 5. If the
// output's final flush fails, no claim is removed or renamed.
#ifndef HOLDXFER_OUTBOUND_MOVE_H
#define HOLDXFER_OUTBOUND_MOVE_H

#include <string>
#include <vector>

#include "host/host.h"
#include "outbound/copier.h"
#include "outbound/transfer_plan.h"
#include "outbound/transfer_report.h"

// Removes the stale flags and temporary files the walk found; a run does
// this under its exclusive lock on the tree, before it claims anything.
void remove_leftovers(Host& host, const TransferPlan& plan);

struct MoveFinish {
  TreeRoot* root = nullptr;      // the tree's lock, for its flushes (none: not opened)
  std::string root_shown;        // BINKLEYPATH as written, for messages
  std::string root_host;
  OutputDir* output = nullptr;   // for the output's flush after a merge again
  bool output_flushed = false;   // the run's final flush of the output succeeded
};

// Flushes the tree before the output's final flush (first), then settles
// the claims (second, once that flush is known); totals take what it finds.
void flush_tree(const MoveFinish& finish, TransferReport& report, CopyTotals& totals);
void finish_move(Host& host, const TransferPlan& plan, const CopySettings& settings,
                 std::vector<MoveClaim>& claims, const MoveFinish& finish,
                 TransferReport& report, CopyTotals& totals);

#endif
