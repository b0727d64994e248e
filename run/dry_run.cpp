#include "run/dry_run.h"

#include "outbound/copier.h"
#include "outbound/outbound_scan.h"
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
  DryRunReport report(host);
  NoteCursor notes;
  const std::vector<PlanStep>& steps = plan.steps();
  for (std::uint32_t i = 0; i < steps.size(); ++i) {
    const PlanStep& step = steps[i];
    notes.emit_until(plan, i, report);
    emit_step_preamble(step, false, report);
    std::string name = plan.address(step).hold_name();
    bool present = false;
    EntryType type = listing.type_of(name, present);
    const char* mark = step.earlier != PlanStep::none               ? " (appended)"
                       : present && type == EntryType::regular ? " (merged)"
                                                               : "";
    host.out(plan.source_shown(step) + " -> " + name + mark + "\n");
  }
  notes.emit_until(plan, static_cast<std::uint32_t>(steps.size()), report);
  host.out(std::to_string(static_cast<long>(steps.size())) + " hold flow files to copy\n");
  return ExitSuccess;
}
