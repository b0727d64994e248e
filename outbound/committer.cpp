/*
 * Turns each prepared copy into a named or merged destination, or into one error and one count.
 * commit() says what is due before the step, then hand_over() decides its fate and stops there or
 * goes on to builder_, whose Naming comes back through say_naming() to count(). A destination
 * built from several steps can be named at a later step than the one being committed, so paths_
 * keeps a list's warnings until that list is counted. finish() belongs after the last commit(),
 * since it completes the totals.
 */
#include "outbound/committer.h"

#include <new>
#include <optional>

#include "outbound/flow_address.h"
#include "outbound/second_look.h"

Committer::Committer(Host& host, const TransferPlan& plan,
                     const std::vector<StepDestination>& destinations,
                     const CopySettings& settings, TransferReport& report, HandedSink* handed)
    : host_(host), plan_(plan), destinations_(destinations), settings_(settings),
      report_(report), output_(settings.output_shown, settings.output_host),
      builder_(host, plan, settings.output_host), echo_(settings.diagnostics),
      handed_(handed) {}

CopyTotals Committer::finish() {
  notes_.emit_until(plan_, static_cast<std::uint32_t>(plan_.steps().size()), report_);
  count_walk_failures(plan_, totals_);
  // With 10 steps, 2 held back by the plan and 1 vanished, met is 10 + 2 - 1 = 11.
  totals_.met = static_cast<long>(plan_.steps().size()) + plan_.held_back() - totals_.vanished;
  return totals_;
}

void Committer::fail(const ErrorLine& e, long& count) {
  say_error(report_, e);
  ++count;
}

void Committer::write_failed(const StepNames& names, HostStatus status) {
  fail(error_writing(names.dest, dest_host(names), status), totals_.write_failures);
}

std::string Committer::dest_host(const StepNames& names) const {
  return names.paths.dest_host(output_, names.name);
}

// What a read of the step failed on: the claim it was copied from, if any.
std::string Committer::source_host(const StepPaths& paths, const PreparedCopy& prepared) const {
  // A path recorded with the failure wins: a refused claim leaves no claim to name, and the
  // entry's path would then be shown instead.
  if (!prepared.cause_path.empty()) return prepared.cause_path;
  return prepared.claim ? paths.claim_host() : paths.entry_host();
}

void Committer::warn_merged(const StepNames& names) {
  report_.warning(merged_into_existing(names.dest));
}

void Committer::count(const HandedStep& step) {
  if (step.names_root_files) ++totals_.root_lists;
  auto named = paths_.find(step.step);
  if (named != paths_.end()) {
    const ListPaths& p = named->second;
    // The old value of the counter is tested, so the text kept is that of the first such list
    // counted, while later ones only raise the number.
    if (p.unmapped_drive && totals_.unmapped_lists++ == 0) totals_.unmapped_first = p.unmapped_text;
    if (p.missing_file && totals_.missing_lists++ == 0) totals_.missing_first = p.missing_text;
    paths_.erase(named);
  }
  if (handed_) handed_->on_handed(step.step, step.kind);
  totals_.count_handed(step.kind);
  // Said of each step of a destination built from several once the
  // destination is named, with the kind the summary counts.
  StepPaths paths = plan_.paths(plan_.steps()[step.step]);
  report_.handed_over(printable(paths.flow_shown()) + " -> " + printable(paths.dest_name()) +
                      " (" + handed_name(step.kind) + ")\n");
}

void Committer::say_held_back(HeldBack why, const StepNames& names,
                              const PreparedCopy& prepared) {
  ::say_held_back(report_, why,
                  held_back_error(host_, why, names.paths, prepared.cause_path, prepared.cause));
  count_held_back(why, totals_);
}

// The merge warning comes before the status is looked at, so it is said even when naming failed;
// after a failure no step in handed is counted.
void Committer::say_naming(const StepNames& names, const Naming& naming) {
  if (naming.warn_merged) warn_merged(names);
  if (naming.status != HostStatus::ok) return write_failed(names, naming.status);
  for (const HandedStep& step : naming.handed) count(step);
}

// Says why the step was not copied, or has its copy named or merged and
// says what that came to.
void Committer::hand_over(std::uint32_t i, PreparedCopy& prepared, const StepNames& names,
                          bool next_same) {
  std::optional<HeldBack> held;
  if (prepared.outcome == PreparedCopy::held_back) held = prepared.held;
  StepFate fate = decide_step(destinations_[i], held, builder_.earlier_reached(i));
  if (fate.kind == StepFate::Kind::held_back) return say_held_back(fate.why, names, prepared);
  // These three outcomes leave no copy, so they end before the builder is touched. A failed read
  // or write goes on through default, so that its merge warning and echo come before its error.
  switch (prepared.outcome) {
    case PreparedCopy::open_failed:
      return fail(error_opening_for_reading(names.source, source_host(names.paths, prepared),
                                            prepared.cause),
                  totals_.input_failures);
    case PreparedCopy::create_failed:
      return fail(error_opening_for_writing(names.dest, dest_host(names), prepared.cause),
                  totals_.write_failures);
    case PreparedCopy::vanished:
      // The old mailer sent it since the listing: nothing to hand over.
      ++totals_.vanished;
      return;
    default: break;
  }
  DestinationAction action = fate.action;
  if (fate.kind == StepFate::Kind::joins_earlier)
    report_.warning(also_maps_to(names.source, names.dest));
  Opening opened = builder_.open(action, prepared);
  if (opened.warn_merged) warn_merged(names);
  if (opened.failed == Opening::Failed::writing) return write_failed(names, opened.status);
  if (opened.failed == Opening::Failed::opening)
    return fail(error_opening_for_writing(names.dest, dest_host(names), opened.status),
                totals_.write_failures);
  // Both keep these values when the builder is not in its opened state, so a step joining a build
  // under way counts as adding lines.
  bool adds = true;
  HostStatus merged = HostStatus::ok;
  if (builder_.state() == BuildState::opened)
    merged = builder_.merge_standing(prepared, names.name, adds);
  if (action == DestinationAction::merges && adds && !builder_.found_link()) warn_merged(names);
  if (settings_.diagnostics) echo_.echo(prepared, report_);
  // One step gives at most one error here: if the read failed and the merge did too, only the read
  // is reported and counted.
  HostStatus failed = merged;
  if (prepared.outcome == PreparedCopy::read_failed) {
    fail(error_reading(names.source, source_host(names.paths, prepared), prepared.cause),
         totals_.input_failures);
    failed = prepared.cause;
  } else if (prepared.outcome == PreparedCopy::write_failed) {
    failed = prepared.cause;
    write_failed(names, failed);
  } else if (fate.kind == StepFate::Kind::blocked) {
    // No call failed for a blocked step, so a status is set here to give the message its reason
    // and to make the test below drop the build.
    failed = HostStatus::not_regular;
    write_failed(names, failed);
  } else if (merged != HostStatus::ok) {
    write_failed(names, merged);
  }
  if (failed != HostStatus::ok) return builder_.drop();
  // Stored before name_or_join(), because the Naming it returns may already list this step, and
  // count() looks its paths up by number.
  if (prepared.paths.unmapped_drive || prepared.paths.missing_file)
    paths_[i] = std::move(prepared.paths);
  say_naming(names, builder_.name_or_join(i, action, prepared, names.name, next_same, adds));
}

void Committer::commit(std::uint32_t i, PreparedCopy prepared) {
  // Thrown here, before anything is said of the step, because an exception leaving a worker thread
  // would end the program.
  if (prepared.outcome == PreparedCopy::out_of_memory) throw std::bad_alloc();
  const std::vector<PlanStep>& steps = plan_.steps();
  const PlanStep& step = steps[i];
  notes_.emit_until(plan_, i, report_, &prepared.removed_flags);
  emit_step_preamble(step, settings_.diagnostics, report_);
  StepPaths paths = plan_.paths(step);
  std::string name = paths.dest_name();
  StepNames names{paths, name, paths.dest_shown(output_, name), paths.flow_shown()};
  // A list read while a tosser was half-way through a line is held back,
  // never handed over with half a line.
  if (!settings_.move) look_again(host_, paths, plan_.stale_before_ns(), prepared);
  // A flow file its claim held back is not copied: nothing to say of a copy.
  if (settings_.diagnostics && prepared.outcome != PreparedCopy::held_back) {
    report_.diagnostic(plan_.address(step).text() + " ... copy HLO file\n");
    report_.diagnostic(names.source + " to .. Plume outbound " + names.dest + "\n");
  }
  // If step 5 has earlier 4 and step 6 has earlier 5, this is true at 4 and 5 and false at 6,
  // where the destination is complete. The bound is tested first, as the last step has no
  // successor.
  bool next_same = i + 1 < steps.size() && steps[i + 1].earlier == i;
  hand_over(i, prepared, names, next_same);
  // Runs however hand_over() ended: when the last step of a destination could not be opened, the
  // earlier ones may still be waiting in the builder for their name.
  if (builder_.building() && !next_same) say_naming(names, builder_.finish(names.name));
  std::uint32_t outbound = plan_.outbound_of(step);
  if (outbound != outbound_) {
    outbound_ = outbound;
    outbound_shown_ = plan_.dir_shown(outbound);
  }
  // Progress counts steps handed over, not i + 1, so failed steps and those still waiting for
  // their destination's name do not advance it.
  report_.progress(totals_.handed_over, static_cast<long>(steps.size()), outbound_shown_);
}
