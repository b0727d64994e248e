// What stands in the output directory before the run, and what each step
// of a plan does at its destination because of it. The decision is made
// once, from the plan and one listing; the workers, the dry run and the
// committer read it.
#ifndef HOLDXFER_OUTBOUND_OUTPUT_LISTING_H
#define HOLDXFER_OUTBOUND_OUTPUT_LISTING_H

#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "outbound/name_set.h"
#include "outbound/transfer_plan.h"

// The names of H. files in the output directory and what each is, taken
// once: a run takes it under the directory's lock, the dry run without.
class OutputListing {
 public:
  // A directory that cannot be listed holds nothing to merge with; every
  // copy into it fails on its own.
  void take(Host& host, const std::string& output_host);
  EntryType type_of(std::string_view name, bool& present) const;
  bool empty() const { return regular_.size() + symlinks_.size() + others_.size() == 0; }

 private:
  NameSet regular_, symlinks_, others_;
};

enum class DestinationAction : unsigned char {
  fresh,      // nothing stands there: the copy is given the name
  over_link,  // a symbolic link stands there: the copy replaces the link itself
  joins_run,  // an earlier step of this run goes there: the lines are appended
  merges,     // a regular file stood there before the run: merged into
  blocked,    // not a regular file, or its state unreadable: a write failure
};

struct StepDestination {
  DestinationAction action;
  // What the listing says of the name, never joins_run: what a step that
  // joins the run does when no earlier step of its destination got there.
  DestinationAction standing;
};

// One entry per step of the plan.
std::vector<StepDestination> decide_destinations(const TransferPlan& plan,
                                                 const OutputListing& listing);

// Whether a step's copy is only going to be merged into what its
// destination holds, so that no file of its own is needed.
inline bool only_merged(StepDestination d) {
  return d.action == DestinationAction::joins_run || d.action == DestinationAction::merges;
}

#endif
