#include "run/dry_run.h"

#include <string>
#include <vector>

#include "outbound/outbound_scan.h"
#include "outbound/output_listing.h"
#include "run/exit_status.h"
#include "run/run_report.h"

namespace {

// A hold flow file the run would refuse when it opens it, as far as its
// directory entry and a look through a link tell.
bool refused(Host& host, const TransferPlan& plan, const PlanStep& step) {
  if (step.entry_special) return true;
  if (!step.entry_link) return false;
  EntryType type;
  // A link that leads nowhere is for the run to find out.
  return host.file_type(plan.source_host(step), type) == HostStatus::ok &&
         type != EntryType::regular;
}

}  // namespace

int dry_run(Host& host, const RunSettings& settings) {
  ScanRequest request;
  request.domains = &settings.domains;
  request.root_shown = settings.binkley_root;
  request.root_host = settings.binkley_host_root;
  TransferPlan plan = scan_outbound_tree(host, request);
  OutputListing listing;
  listing.take(host, settings.output_host_dir);
  std::vector<StepDestination> destinations = decide_destinations(plan, listing);
  DryRunReport report(host);
  const std::vector<PlanStep>& steps = plan.steps();
  std::vector<bool> refusing(steps.size());
  long planned = 0;
  for (std::uint32_t i = 0; i < steps.size(); ++i) {
    refusing[i] = refused(host, plan, steps[i]);
    if (!refusing[i]) ++planned;
  }
  bool read_failure = plan.walk_errors() > 0, write_failure = false;
  if (planned > 0) {
    HostStatus st = host.can_create_in(settings.output_host_dir);
    if (st != HostStatus::ok) {
      report.error("Error writing " + settings.output_dir + "\n",
                   FailureCause{settings.output_host_dir, st});
      write_failure = true;
    }
  }
  NoteCursor notes;
  for (std::uint32_t i = 0; i < steps.size(); ++i) {
    const PlanStep& step = steps[i];
    notes.emit_until(plan, i, report);
    emit_step_preamble(step, false, report);
    if (refusing[i]) {
      report.error("Error opening " + plan.source_shown(step) + " for reading\n",
                   FailureCause{plan.source_host(step), HostStatus::not_regular});
      read_failure = true;
      continue;
    }
    DestinationAction action = destinations[i].action;
    const char* mark = action == DestinationAction::joins_run ? " (appended)"
                       : action == DestinationAction::merges  ? " (merged)"
                                                              : "";
    std::string name = plan.address(step).hold_name();
    host.out(plan.source_shown(step) + " -> " + name + mark + "\n");
    if (destinations[i].standing == DestinationAction::blocked) {
      report.error("Error opening " + shown_path(settings.output_dir, shown_separator(settings.output_dir), name) + " for writing\n",
                   FailureCause{join_host_path(settings.output_host_dir, name),
                                HostStatus::not_regular});
      write_failure = true;
    }
  }
  notes.emit_until(plan, static_cast<std::uint32_t>(steps.size()), report);
  host.out(std::to_string(planned) + " hold flow files to copy\n");
  if (write_failure) {
    host.err("Unable to write the output files.\n");
    return ExitOutputFiles;
  }
  if (read_failure) {
    host.err("Unable to read the input files.\n");
    return ExitInputFiles;
  }
  return ExitSuccess;
}
