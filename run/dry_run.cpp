#include "run/dry_run.h"

#include <optional>
#include <string>
#include <vector>

#include "outbound/flow_address.h"
#include "outbound/held_back.h"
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
  return host.file_type(plan.paths(step).entry_host(), type) == HostStatus::ok &&
         type != EntryType::regular;
}

}  // namespace

int dry_run(Host& host, const RunSettings& settings, bool move, bool quiet) {
  ScanRequest request;
  request.domains = &settings.domains;
  request.root_shown = printable(settings.binkley_root);
  request.root_host = settings.binkley_host_root;
  request.move = move;
  request.stale_before_ns = settings.stale_before_ns;
  TransferPlan plan = scan_outbound_tree(host, request);
  OutputListing listing;
  listing.take(host, settings.output_host_dir);
  std::vector<StepDestination> destinations = decide_destinations(plan, listing);
  DryRunReport report(host, quiet);
  const std::vector<PlanStep>& steps = plan.steps();
  // What the run would hold back of each step, looked at before anything
  // is printed, since a planned copy decides whether the output directory
  // is looked at.
  std::vector<std::optional<HeldBack>> held(steps.size());
  std::vector<HostStatus> flag_status;  // by directory, for a move: whether a flag can be made
  std::vector<bool> flag_looked;
  long planned = 0;
  for (std::uint32_t i = 0; i < steps.size(); ++i) {
    const PlanStep& step = steps[i];
    if (move && !step.claim) {
      if (step.dir >= flag_looked.size()) {
        flag_looked.resize(step.dir + 1);
        flag_status.resize(step.dir + 1);
      }
      if (!flag_looked[step.dir]) {
        flag_looked[step.dir] = true;
        flag_status[step.dir] = host.can_create_in(plan.dir_host(step.dir));
      }
      if (flag_status[step.dir] != HostStatus::ok)
        held[i] = HeldBack::no_flag;
      else if (step.beside_claim)
        held[i] = HeldBack::claim_beside;
    }
    if (!held[i] && refused(host, plan, step)) held[i] = HeldBack::not_regular;
    if (!held[i]) ++planned;
  }
  long read_failures = plan.walk_errors() - plan.walk_busy(), busy = plan.walk_busy();
  long write_failures = 0;
  if (planned > 0) {
    HostStatus st = host.can_create_in(settings.output_host_dir);
    if (st != HostStatus::ok) {
      report.error("Error writing " + printable(settings.output_dir) + "\n",
                   FailureCause{settings.output_host_dir, st});
      ++write_failures;
    }
  }
  OutputPaths output(settings.output_dir, settings.output_host_dir);
  NoteCursor notes;
  // The outbound whose zone was named last: the walk is depth first, so an
  // outbound's steps, its point directories' too, stand together.
  std::uint32_t named = TransferPlan::no_parent;
  for (std::uint32_t i = 0; i < steps.size(); ++i) {
    const PlanStep& step = steps[i];
    notes.emit_until(plan, i, report);
    emit_step_preamble(step, false, report);
    StepPaths paths = plan.paths(step);
    if (held[i]) {
      ErrorLine e = held_back_error(host, *held[i], paths, std::string(),
                                    *held[i] == HeldBack::no_flag ? flag_status[step.dir]
                                                                  : HostStatus::ok);
      if (node_busy(*held[i]))
        report.busy(e.text, e.cause);
      else
        report.error(e.text, e.cause);
      ++(node_busy(*held[i]) ? busy : read_failures);
      continue;
    }
    DestinationAction action = destinations[i].action;
    // A step joins an earlier one only when the run would make one of them.
    if (action == DestinationAction::joins_run) {
      bool any = false;
      for (std::uint32_t j = step.earlier; j != PlanStep::none && !any; j = steps[j].earlier)
        any = !held[j];
      if (!any) action = destinations[i].standing;
    }
    const char* mark = action == DestinationAction::joins_run ? " (appended)"
                       : action == DestinationAction::merges  ? " (merged)"
                                                              : "";
    std::string name = paths.dest_name();
    std::uint32_t outbound = plan.outbound_of(step);
    if (outbound != named) {
      named = outbound;
      host.out(plan.dir_shown(outbound) + " is zone " + std::to_string(step.zone) + " (" +
               plan.zone_reason(outbound) + ")\n");
    }
    host.out(paths.flow_shown() + " -> " + printable(name) + mark + "\n");
    if (destinations[i].standing == DestinationAction::blocked) {
      report.error("Error opening " + paths.dest_shown(output, name) + " for writing\n",
                   FailureCause{paths.dest_host(output, name), HostStatus::not_regular});
      ++write_failures;
    }
  }
  notes.emit_until(plan, static_cast<std::uint32_t>(steps.size()), report);
  host.out(std::to_string(planned) + (move ? " hold flow files to move\n"
                                           : " hold flow files to copy\n"));
  if (long others = plan.left_mail().other_flavours; others > 0)
    host.out("left for the old mailer: " + std::to_string(others) +
             " flow files and packets of other flavours\n");
  return status_of_failures(host, write_failures, read_failures, busy, false, quiet);
}
