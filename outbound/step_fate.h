// What happens to one step of a plan, decided by one function for the run
// and the dry run alike: carried out, held back (and why), joined to an
// earlier step of its destination, or failed at a destination that is not
// a file. The run decides from what its claim and copy found, the dry run
// from a look at the tree (HeldBackLook); both read the same decision, so
// that the dry run prints what the run would do. The run's thread only
// (the committer's, the dry run's).
#ifndef HOLDXFER_OUTBOUND_STEP_FATE_H
#define HOLDXFER_OUTBOUND_STEP_FATE_H

#include <cstdint>
#include <optional>
#include <vector>

#include "host/host.h"
#include "outbound/copy_totals.h"
#include "outbound/held_back.h"
#include "outbound/output_listing.h"
#include "outbound/transfer_plan.h"

struct StepFate {
  enum class Kind : unsigned char { carried_out, held_back, joins_earlier, blocked };
  Kind kind;
  HeldBack why;  // held_back only
  // What the step does at its destination as this run has it: joins_run
  // only where an earlier step of the destination got there.
  DestinationAction action;
};

// The steps of a plan whose lines got to their destination (the run), or
// would (the dry run): a later step of the same destination joins them.
class ReachedSteps {
 public:
  explicit ReachedSteps(std::size_t steps) : reached_(steps, 0) {}
  void mark(std::uint32_t step) { reached_[step] = 1; }
  bool reached(std::uint32_t step) const { return reached_[step] != 0; }
  // Whether an earlier step of step i's destination got there.
  bool earlier_reached(const TransferPlan& plan, std::uint32_t i) const;

 private:
  std::vector<unsigned char> reached_;
};

// The one decision: held, when the step is held back; earlier_reached,
// whether an earlier step of its destination got (or is getting) there.
StepFate decide_step(StepDestination destination, const std::optional<HeldBack>& held,
                     bool earlier_reached);

// Why a claim's making held the step back: a flag that stands is a busy
// node, any other failure to make it a flag not made.
inline HeldBack flag_refusal(HostStatus made) {
  return made.kind == HostStatus::exists ? HeldBack::busy_flag : HeldBack::no_flag;
}

// What a look at the tree tells the dry run of each step, without opening
// or making anything: a move's flag that could not be made in the step's
// directory, a claim beside the flow file, an entry the run would refuse.
// A busy node's files are the walk's, and a link that leads nowhere is for
// the run to find out.
class HeldBackLook {
 public:
  HeldBackLook(Host& host, const TransferPlan& plan, bool move)
      : host_(host), plan_(plan), move_(move) {}
  std::optional<HeldBack> of(const PlanStep& step);
  // What making a flag in the step's directory came to, as looked at.
  HostStatus flag_status(const PlanStep& step) const { return flag_status_[step.dir]; }

 private:
  Host& host_;
  const TransferPlan& plan_;
  const bool move_;
  std::vector<HostStatus> flag_status_;  // by directory, looked at once
  std::vector<unsigned char> flag_looked_;
};

// Adds to the totals what the walk itself kept from being handed over:
// read failures, and the busy nodes counted apart.
void count_walk_failures(const TransferPlan& plan, CopyTotals& totals);

// Counts a step held back: a busy node apart from the read failures.
void count_held_back(HeldBack why, CopyTotals& totals);

#endif
