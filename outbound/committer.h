// The committer takes the copies in plan order, has the destination
// builder (destination_builder.h) name or merge each, and says everything
// the run says, in the order a run one step at a time would say it. What
// each step does at its destination was decided before the run
// (output_listing.h); the builder handles only what the run itself
// changes: an earlier step of the same destination that failed, and a name
// that appeared after the listing. The committer's thread only: the
// copier's calling thread, which owns everything in it.
#ifndef HOLDXFER_OUTBOUND_COMMITTER_H
#define HOLDXFER_OUTBOUND_COMMITTER_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/host.h"
#include "outbound/copy_settings.h"
#include "outbound/copy_step.h"
#include "outbound/copy_totals.h"
#include "outbound/destination_builder.h"
#include "outbound/held_back.h"
#include "outbound/lines_echo.h"
#include "outbound/output_listing.h"
#include "outbound/transfer_plan.h"
#include "outbound/transfer_report.h"

class Committer {
 public:
  // handed is told of every step handed over (a move's claims), or none.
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

  void hand_over(std::uint32_t i, PreparedCopy& prepared, const StepNames& names,
                 bool next_same);
  void say_naming(const StepNames& names, const Naming& naming);
  void say_held_back(HeldBack why, const StepNames& names, const PreparedCopy& prepared);
  void count(const HandedStep& step);
  void warn_merged(const StepNames& names);
  void fail(const std::string& text, const std::string& host_path, HostStatus status,
            long& count);
  void write_failed(const StepNames& names, HostStatus status);
  std::string dest_host(const StepNames& names) const;
  std::string source_host(const StepPaths& paths, const PreparedCopy& prepared) const;

  Host& host_;
  const TransferPlan& plan_;
  const CopySettings& settings_;
  TransferReport& report_;
  const OutputPaths output_;
  DestinationBuilder builder_;
  LinesEcho echo_;
  HandedSink* handed_;
  // What the translated lines of steps not yet counted named, by step,
  // for the lists that named anything to warn of.
  std::unordered_map<std::uint32_t, ListPaths> paths_;
  NoteCursor notes_;   // the plan's notes said so far
  CopyTotals totals_;  // of the steps committed so far
  // The outbound of the last step committed, as messages show it: mostly
  // the next step comes from the same one.
  std::uint32_t outbound_ = TransferPlan::no_parent;
  std::string outbound_shown_;
};

#endif
