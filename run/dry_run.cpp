#include "run/dry_run.h"

#include "outbound/outbound_scan.h"
#include "outbound/output_listing.h"
#include "run/exit_status.h"
#include "run/run_report.h"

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
  NoteCursor notes;
  const std::vector<PlanStep>& steps = plan.steps();
  for (std::uint32_t i = 0; i < steps.size(); ++i) {
    const PlanStep& step = steps[i];
    notes.emit_until(plan, i, report);
    emit_step_preamble(step, false, report);
    DestinationAction action = destinations[i].action;
    const char* mark = action == DestinationAction::joins_run ? " (appended)"
                       : action == DestinationAction::merges  ? " (merged)"
                                                              : "";
    host.out(plan.source_shown(step) + " -> " + plan.address(step).hold_name() + mark + "\n");
  }
  notes.emit_until(plan, static_cast<std::uint32_t>(steps.size()), report);
  host.out(std::to_string(static_cast<long>(steps.size())) + " hold flow files to copy\n");
  return ExitSuccess;
}
