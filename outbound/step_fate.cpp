#include "outbound/step_fate.h"

bool ReachedSteps::earlier_reached(const TransferPlan& plan, std::uint32_t i) const {
  const std::vector<PlanStep>& steps = plan.steps();
  for (std::uint32_t j = steps[i].earlier; j != PlanStep::none; j = steps[j].earlier)
    if (reached_[j]) return true;
  return false;
}

StepFate decide_step(StepDestination destination, const std::optional<HeldBack>& held,
                     bool earlier_reached) {
  StepFate fate{StepFate::Kind::carried_out, HeldBack::busy_flag, destination.action};
  if (held) {
    fate.kind = StepFate::Kind::held_back;
    fate.why = *held;
    return fate;
  }
  // A step that was to join earlier steps of its destination, none of
  // which got there, does what the listing says of the name.
  if (fate.action == DestinationAction::joins_run && !earlier_reached)
    fate.action = destination.standing;
  // A destination that is no file blocks every step of it, joined or not.
  if (destination.standing == DestinationAction::blocked)
    fate.kind = StepFate::Kind::blocked;
  else if (fate.action == DestinationAction::joins_run)
    fate.kind = StepFate::Kind::joins_earlier;
  return fate;
}

std::optional<HeldBack> HeldBackLook::of(const PlanStep& step) {
  if (move_ && !step.claim) {
    if (step.dir >= flag_looked_.size()) {
      flag_looked_.resize(step.dir + 1);
      flag_status_.resize(step.dir + 1);
    }
    if (!flag_looked_[step.dir]) {
      flag_looked_[step.dir] = 1;
      flag_status_[step.dir] = host_.can_create_in(plan_.dir_host(step.dir));
    }
    // A look cannot tell a flag that would stand: busy nodes are the walk's.
    if (flag_status_[step.dir] != HostStatus::ok) return HeldBack::no_flag;
    if (step.beside_claim) return HeldBack::claim_beside;
  }
  if (step.entry_special) return HeldBack::not_regular;
  if (!step.entry_link) return std::nullopt;
  EntryType type;
  if (host_.file_type(plan_.paths(step).entry_host(), type) == HostStatus::ok &&
      type != EntryType::regular)
    return HeldBack::not_regular;
  return std::nullopt;
}

void count_walk_failures(const TransferPlan& plan, CopyTotals& totals) {
  totals.input_failures += plan.walk_errors() - plan.walk_busy();
  totals.busy += plan.walk_busy();
}

void count_held_back(HeldBack why, CopyTotals& totals) {
  ++(node_busy(why) ? totals.busy : totals.input_failures);
}
