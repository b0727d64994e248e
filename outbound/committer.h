// The committer names the results of the copies in plan order, merges
// where a destination is taken, and says everything the run says, in the
// order a run one step at a time would say it. What each step does at its
// destination was decided before the run (output_listing.h); the committer
// handles only what the run itself changes: an earlier step of the same
// destination that failed, and a name that appeared after the listing.
#ifndef HOLDXFER_OUTBOUND_COMMITTER_H
#define HOLDXFER_OUTBOUND_COMMITTER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "outbound/copier.h"
#include "outbound/copy_step.h"
#include "outbound/destination_merge.h"
#include "outbound/held_back.h"
#include "outbound/output_listing.h"
#include "outbound/transfer_plan.h"
#include "outbound/transfer_report.h"

// Owned by the one thread that commits; nothing in it is shared.
class Committer {
 public:
  Committer(Host& host, const TransferPlan& plan,
            const std::vector<StepDestination>& destinations, const CopySettings& settings,
            TransferReport& report, HandedSink* handed = nullptr);

  // Steps are committed in plan order, each once.
  void commit(std::uint32_t i, PreparedCopy prepared);
  // The notes after the last step, and the totals.
  CopyTotals finish();

 private:
  // How a step is named in what the run says.
  struct StepNames {
    StepPaths paths;
    std::string name;    // the H. name
    std::string dest;    // the destination as messages show it
    std::string source;  // the flow file as messages show it
  };

  void handle(std::uint32_t i, PreparedCopy& prepared, const StepNames& names, bool next_same);
  DestinationAction action_now(std::uint32_t i) const;
  bool make_destination(DestinationAction action, PreparedCopy& prepared,
                        const StepNames& names);
  HostStatus start_merge(const PreparedCopy& prepared, const StepNames& names, bool& adds);
  void place(std::uint32_t i, DestinationAction action, PreparedCopy& prepared,
             const StepNames& names, bool next_same, bool adds);
  void finish_pending(const StepNames& names);
  HostStatus settle_taken(OutputFile& file, const StepNames& names, Handed& handed);
  HostStatus add_copy(MergedDestination& merged, const PreparedCopy& prepared, bool& adds);
  void count(std::uint32_t i, Handed handed, bool names_root);
  void echo_lines(PreparedCopy& prepared);
  void warn_merged(const StepNames& names);
  void fail(const std::string& text, const std::string& host_path, HostStatus status,
            long& count);
  void write_failed(const StepNames& names, HostStatus status);
  std::string dest_host(const StepNames& names) const;
  std::string source_host(const StepPaths& paths, const PreparedCopy& prepared) const;
  void held_back(HeldBack why, const StepNames& names, const PreparedCopy& prepared);

  Host& host_;
  const TransferPlan& plan_;
  const std::vector<StepDestination>& destinations_;  // one per step
  const CopySettings& settings_;
  TransferReport& report_;
  const OutputPaths output_;
  NoteCursor notes_;   // the plan's notes said so far
  CopyTotals totals_;  // of the steps committed so far
  // By step: its lines reached a named file, so later steps of its
  // destination join it.
  std::vector<unsigned char> written_;
  std::vector<char> echo_buf_;  // for reading a large copy back; empty without diagnostics
  // The destination being built from consecutive steps that share it:
  // set by the first of them, given its name after the last (finish_pending),
  // empty between destinations.
  // pending_steps_ are the steps it holds and pending_handed_ what each did.
  std::unique_ptr<MergedDestination> pending_;
  std::vector<std::uint32_t> pending_steps_;
  std::vector<Handed> pending_handed_;
  std::vector<bool> pending_root_;  // which of them name files under the root
  // The step's merge into what its destination holds: its new file, made
  // before the step's lines are echoed (a copy whose destination cannot be
  // opened logs none), then the merge itself, made before the warning that
  // says it merged (a merge that adds nothing is not one). Both are empty
  // between steps.
  std::unique_ptr<OutputFile> merge_file_;
  std::unique_ptr<MergedDestination> merge_;
  HandedSink* handed_;  // told of each step handed over; none outside a move
  // The outbound of the last step committed, as messages show it: mostly
  // the next step comes from the same one.
  std::uint32_t outbound_ = TransferPlan::no_parent;
  std::string outbound_shown_;
};

#endif
