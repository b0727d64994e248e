/*
 * Sorts the H. names of one directory listing into three sets by entry type, then gives each step
 * of a plan its action from those sets and from the step's link to an earlier step. take comes
 * first: with empty sets every step that has no earlier one is fresh. Steps are handled in plan
 * order, because a joining step copies the standing already worked out for the earlier one.
 */
#include "outbound/output_listing.h"

void OutputListing::take(Host& host, const std::string& output_host) {
  DirListing entries;
  if (host.list_dir(output_host, entries) != HostStatus::ok) return;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    DirEntry e = entries[i];
    if (e.name.substr(0, 2) != "H.") continue;
    if (e.type == EntryType::regular)
      regular_.insert(e.name);
    else if (e.type == EntryType::symlink)
      symlinks_.insert(e.name);
    else
      others_.insert(e.name);
  }
}

EntryType OutputListing::type_of(std::string_view name, bool& present) const {
  present = true;
  if (regular_.contains(name)) return EntryType::regular;
  if (symlinks_.contains(name)) return EntryType::symlink;
  if (others_.contains(name)) return EntryType::other;
  present = false;
  return EntryType::other;
}

std::vector<StepDestination> decide_destinations(const TransferPlan& plan,
                                                 const OutputListing& listing) {
  const std::vector<PlanStep>& steps = plan.steps();
  std::vector<StepDestination> out(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const PlanStep& step = steps[i];
    if (step.earlier != PlanStep::none) {
      // The earlier step's index is below i, so its entry is filled. Three steps to one name held
      // by a regular file get merges, joins_run, joins_run, each with standing merges.
      out[i] = StepDestination{DestinationAction::joins_run, out[step.earlier].standing};
      continue;
    }
    DestinationAction standing = DestinationAction::fresh;
    // Mostly the output directory holds no H. file: no name to make.
    if (!listing.empty()) {
      bool present = false;
      EntryType type = listing.type_of(plan.address(step).hold_name(), present);
      if (present)
        standing = type == EntryType::regular   ? DestinationAction::merges
                   : type == EntryType::symlink ? DestinationAction::over_link
                                                : DestinationAction::blocked;
    }
    out[i] = StepDestination{standing, standing};
  }
  return out;
}
