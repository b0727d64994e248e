/*
 * Shows what a run would do without carrying any of it out. It scans the outbound tree into a
 * plan, lists the output directory and decides the destinations, as convert does, but then prints
 * each step's fate instead of copying. Two passes go over the steps: the first finds which are
 * held back, the second prints in plan order and adds up failures. Those totals are what
 * run_holdxfer turns into the exit status.
 */
#include "run/dry_run.h"

#include <optional>
#include <string>
#include <vector>

#include "outbound/outbound_scan.h"
#include "outbound/output_listing.h"
#include "outbound/step_fate.h"
#include "outbound/step_messages.h"
#include "run/run_report.h"

CopyTotals dry_run(Host& host, const RunSettings& settings, bool move, bool quiet) {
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
  // Every step is looked at before anything is printed, since a planned
  // copy decides whether the output directory is looked at.
  HeldBackLook look(host, plan, move);
  // An empty entry means nothing holds the step back. Index i names the same step here, in
  // destinations and in plan.steps().
  std::vector<std::optional<HeldBack>> held(steps.size());
  long planned = 0;
  for (std::uint32_t i = 0; i < steps.size(); ++i) {
    held[i] = look.of(steps[i]);
    if (!held[i]) ++planned;
  }
  CopyTotals totals;
  count_walk_failures(plan, totals);
  // With every step held back the output directory is not probed, so one that cannot be written to
  // adds no failure then. Otherwise it adds one, before any step is printed.
  if (planned > 0) {
    HostStatus st = host.can_create_in(settings.output_host_dir);
    if (st != HostStatus::ok) {
      say_error(report,
                error_writing(printable(settings.output_dir), settings.output_host_dir, st));
      ++totals.write_failures;
    }
  }
  OutputPaths output(settings.output_dir, settings.output_host_dir);
  NoteCursor notes;
  ReachedSteps reached(steps.size());
  // The outbound whose zone was named last: the walk is depth first, so an
  // outbound's steps, its point directories' too, stand together.
  std::uint32_t named = TransferPlan::no_parent;
  for (std::uint32_t i = 0; i < steps.size(); ++i) {
    const PlanStep& step = steps[i];
    notes.emit_until(plan, i, report);
    emit_step_preamble(step, false, report);
    StepPaths paths = plan.paths(step);
    StepFate fate = decide_step(destinations[i], held[i], reached.earlier_reached(plan, i));
    if (fate.kind == StepFate::Kind::held_back) {
      // Only no_flag has a flag status to ask for; every other reason passes ok.
      HostStatus flag = fate.why == HeldBack::no_flag ? look.flag_status(step) : HostStatus::ok;
      say_held_back(report, fate.why, held_back_error(host, fate.why, paths, std::string(), flag));
      count_held_back(fate.why, totals);
      continue;
    }
    // Held-back steps have left the loop by now, so they are not marked for the earlier_reached of
    // later steps, and an outbound with nothing else gets no zone line.
    reached.mark(i);
    std::string name = paths.dest_name();
    std::uint32_t outbound = plan.outbound_of(step);
    if (outbound != named) {
      named = outbound;
      host.out(zone_line(plan.dir_shown(outbound), step.zone, plan.zone_reason(outbound)));
    }
    host.out(plan_line(paths.flow_shown(), printable(name), fate.action));
    if (fate.kind == StepFate::Kind::blocked) {
      say_error(report, error_opening_for_writing(paths.dest_shown(output, name),
                                                  paths.dest_host(output, name),
                                                  HostStatus::not_regular));
      ++totals.write_failures;
    }
  }
  // Brings out the notes still due after the last step, or all of them when the plan has no steps.
  notes.emit_until(plan, static_cast<std::uint32_t>(steps.size()), report);
  host.out(planned_line(planned, move));
  if (long others = plan.left_mail().other_flavours; others > 0)
    host.out(left_for_old_mailer_line(others));
  return totals;
}
