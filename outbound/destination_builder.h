// Builds each step's destination in the output directory, in plan order:
// names a copy, merges it into what its destination holds, or builds one
// destination from consecutive steps that share it. It says nothing: every
// call returns what happened (statuses, what each step did, whether a merge
// is to be warned of), and the committer says it. The committer's thread
// only; it owns everything in it.
//
// States, for one step and across the steps of one destination:
//
//   idle     -open: a merge's new file made-------------------> opened
//   opened   -merge_standing: the copy merged into what stands-> merged
//   opened, merged -drop: the step failed----------------------> idle
//   merged   -name_or_join: more steps to come, or none-------> building
//   idle     -name_or_join: a copy whose destination is its own-> idle
//   idle     -name_or_join: the first of several steps--------> building
//   building -name_or_join: a further step's lines added------> building
//   building -finish: after the last step, the result named---> idle
#ifndef HOLDXFER_OUTBOUND_DESTINATION_BUILDER_H
#define HOLDXFER_OUTBOUND_DESTINATION_BUILDER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "outbound/copy_step.h"
#include "outbound/copy_totals.h"
#include "outbound/destination_merge.h"
#include "outbound/output_listing.h"
#include "outbound/transfer_plan.h"

enum class BuildState : unsigned char { idle, opened, merged, building };

// What opening a step's destination came to. Where it failed, a merge is
// warned of first (whether it would have added a line is not known).
struct Opening {
  enum class Failed : unsigned char { none, opening, writing };
  Failed failed = Failed::none;
  HostStatus status;
  bool warn_merged = false;
};

// A step whose list reached its destination.
struct HandedStep {
  std::uint32_t step;
  Handed kind;
  bool names_root_files;
};

// What naming a copy or a destination came to: a write failure of the
// destination where status is not ok, the steps handed over where it is.
struct Naming {
  HostStatus status;
  // What appeared at the name since the listing took the lines in and
  // gained some: a merge to be warned of, before any failure.
  bool warn_merged = false;
  std::vector<HandedStep> handed;
};

class DestinationBuilder {
 public:
  DestinationBuilder(Host& host, const TransferPlan& plan,
                     const std::vector<StepDestination>& destinations, std::string output_host);

  BuildState state() const { return state_; }
  bool building() const { return state_ == BuildState::building; }
  // The merge of the step found a symbolic link standing at its name: no
  // file stood there to be merged into.
  bool found_link() const { return merge_ && merge_->first_read_link(); }
  // The step's action as this run has it: a step that was to join earlier
  // steps of its destination, none of which got there, does what the
  // listing says of the name.
  DestinationAction action_now(std::uint32_t i) const;
  // Opens what the step writes to before any of its lines is echoed, as a
  // copy opens its destination before it copies a line: a copy kept in
  // memory gets a file of its own, a merge its new file.
  Opening open(DestinationAction action, PreparedCopy& prepared);
  // Merges a whole copy into what its destination holds, into the file
  // open made; adds tells whether it brought a line (true when unknown).
  HostStatus merge_standing(const PreparedCopy& prepared, const std::string& name, bool& adds);
  // The step failed: what open and merge_standing made is dropped.
  void drop();
  // Names the step's copy, or starts or adds to the destination being
  // built; next_same: the next step goes to the same destination.
  Naming name_or_join(std::uint32_t i, DestinationAction action, PreparedCopy& prepared,
               const std::string& name, bool next_same, bool adds);
  // Names the destination built, after its last step.
  Naming finish(const std::string& name);

 private:
  // The destination's name was free when the directory was listed and is
  // taken now: what stands there decides.
  HostStatus settle_taken(OutputFile& file, const std::string& name, Handed& handed,
                          bool& warn_merged);
  void start_building(std::unique_ptr<MergedDestination> build, std::uint32_t i, Handed kind,
                      bool names_root);

  Host& host_;
  const TransferPlan& plan_;
  const std::vector<StepDestination>& destinations_;  // one per step
  const std::string output_host_;
  BuildState state_ = BuildState::idle;
  // By step: its lines reached a named file, so later steps of its
  // destination join it.
  std::vector<unsigned char> written_;
  // opened: the step's merge's new file; merged: the merge itself, made
  // before the warning that says it merged (a merge that adds nothing is
  // not one).
  std::unique_ptr<OutputFile> merge_file_;
  std::unique_ptr<MergedDestination> merge_;
  // building: the destination, and the steps it holds with what each did.
  std::unique_ptr<MergedDestination> pending_;
  std::vector<HandedStep> pending_steps_;
};

#endif
