#include "outbound/move.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "host/text_file.h"
#include "outbound/destination_merge.h"
#include "outbound/line_rewrite.h"
#include "outbound/step_messages.h"
#include "outbound/wrong_state.h"

namespace {

// How often a claim that a writer appended to is merged again before it is
// left for the next run.
constexpr int changed_claim_merges = 3;

}  // namespace

void remove_leftovers(Host& host, TransferPlan& plan) {
  // What stays (a flag or temporary file the system will not let go) is
  // no hold mail: the next move tries again, and nothing is said. One gone
  // meanwhile was removed all the same, by whoever took it.
  for (const Leftover& l : plan.leftovers()) {
    HostStatus st = host.remove_file(plan.entry_paths(l.dir, l.name).entry_host());
    if (st != HostStatus::ok && st != HostStatus::not_found) plan.withdraw_note(l.note);
  }
}

RunFinish::RunFinish(Host& host, const TransferPlan& plan, const CopySettings& settings,
                     const FinishPlaces& places, ClaimBook* book, TransferReport& report,
                     CopyTotals& totals)
    : host_(host), plan_(plan), settings_(settings), places_(places), book_(book),
      report_(report), totals_(totals) {}

namespace {

const char* phase_name(RunFinish::Phase phase) {
  switch (phase) {
    case RunFinish::Phase::carried_out: return "carried out";
    case RunFinish::Phase::tree_flushed: return "tree flushed";
    case RunFinish::Phase::output_flushed: return "output flushed";
    case RunFinish::Phase::output_unflushed: return "output not flushed";
    case RunFinish::Phase::settled: return "settled";
    case RunFinish::Phase::kept: return "kept";
    case RunFinish::Phase::done: return "done";
  }
  return "?";
}

}  // namespace

void RunFinish::require(Phase from, const char* call) const {
  if (phase_ != from) refuse_call("run finish", call, phase_name(phase_));
}

void RunFinish::require(Phase from, Phase or_from, const char* call) const {
  if (phase_ != from && phase_ != or_from) refuse_call("run finish", call, phase_name(phase_));
}

void RunFinish::flush_root() {
  // A root that could not be opened had no listing either: nothing was
  // claimed in it.
  if (!book_ || !places_.root) return;
  HostStatus st = places_.root->sync();
  if (st == HostStatus::ok) return;
  say_error(report_, error_writing(places_.root_shown, places_.root_host, st));
  ++totals_.input_failures;
}

void RunFinish::flush_tree() {
  require(Phase::carried_out, "flush_tree");
  phase_ = Phase::tree_flushed;
  flush_root();
}

void RunFinish::flush_output() {
  require(Phase::tree_flushed, "flush_output");
  // Status 0 tells the batch job it may remove the hold flow files: the
  // copies must be on disk by then, not only in the cache.
  phase_ = Phase::output_flushed;
  if (totals_.handed_over == 0) return;
  HostStatus st = HostStatus::ok;
  if (!places_.output) {
    st = host_.open_output_dir(settings_.output_host, opened_);
    if (st == HostStatus::ok) places_.output = opened_.get();
  }
  if (st == HostStatus::ok) st = places_.output->sync();
  if (st != HostStatus::ok) {
    say_error(report_, error_writing(settings_.output_shown, settings_.output_host, st));
    ++totals_.write_failures;
    phase_ = Phase::output_unflushed;
  }
}

void RunFinish::flush_tree_again() {
  require(Phase::settled, Phase::kept, "flush_tree_again");
  // Without the output on disk nothing was settled, and nothing changed.
  bool changed = phase_ == Phase::settled;
  phase_ = Phase::done;
  if (changed) flush_root();
}

void finish_run(Host& host, const TransferPlan& plan, const CopySettings& settings,
                const FinishPlaces& places, ClaimBook* book, TransferReport& report,
                CopyTotals& totals) {
  RunFinish finish(host, plan, settings, places, book, report, totals);
  finish.flush_tree();
  finish.flush_output();
  finish.settle_claims();
  finish.flush_tree_again();
}

void RunFinish::settle_claims() {
  require(Phase::output_flushed, Phase::output_unflushed, "settle_claims");
  // Without the output on disk, the claims hold the only durable copy.
  if (phase_ == Phase::output_unflushed) {
    phase_ = Phase::kept;
    return;
  }
  phase_ = Phase::settled;
  if (!book_) return;
  remove_unchanged_claims();
  for (Claim& c : book_->claims()) settle_in_order(c);
}

StepPaths RunFinish::paths_of(const Claim& claim) const {
  return plan_.paths(plan_.steps()[claim.step()]);
}

void RunFinish::remove_unchanged_claims() {
  // On several threads: a tree of a hundred thousand claims waits on the
  // file system, not on this thread. Each thread owns one run of the
  // claims, this one the first; the messages follow in plan order. A claim
  // read without its state is left for the last pass.
  std::vector<Claim>& claims = book_->claims();
  auto pass = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      Claim& c = claims[k];
      if (c.state() != ClaimState::handed || !c.as_read()) continue;
      StepPaths paths = paths_of(c);
      HostStatus looked = c.found_changed(host_, paths);
      if (c.state() == ClaimState::handed) c.remove(host_, paths, looked);
    }
  };
  std::size_t threads = std::max<std::size_t>(
      1, std::min<std::size_t>(static_cast<std::size_t>(std::max(settings_.jobs, 1)),
                               claims.size() / 256));
  std::vector<std::thread> helpers;
  // What a helper that could not be started would have owned stays with
  // this thread.
  std::size_t mine = claims.size();
  for (std::size_t t = threads; t-- > 1;) {
    std::size_t from = claims.size() * t / threads;
    try {
      helpers.emplace_back(pass, from, mine);
    } catch (const std::system_error&) {
      continue;
    }
    mine = from;
  }
  pass(0, mine);
  for (std::thread& t : helpers) t.join();
}

void RunFinish::merge_changed_claim(Claim& c, const StepPaths& paths) {
  // One at a time, in plan order with the other claims' messages.
  for (int round = 0;; ++round) {
    if (c.settle(host_, paths)) return;
    if (round == changed_claim_merges) {
      ErrorLine e = changed_while_moved(paths);
      report_.busy(e.text, e.cause);
      // A writer that ignores the flag is busy with the node: the next
      // run merges what it added.
      ++totals_.busy;
      c.give_up(totals_);
      return;
    }
    HostStatus st = c.merge_again(host_, settings_, paths);
    if (st == HostStatus::ok && places_.output) st = places_.output->sync();
    if (st != HostStatus::ok) {
      OutputPaths output(settings_.output_shown, settings_.output_host);
      std::string dest = paths.dest_name();
      say_error(report_,
                error_writing(paths.dest_shown(output, dest), paths.dest_host(output, dest), st));
      ++totals_.write_failures;
      c.give_up(totals_);
      return;
    }
  }
}

void RunFinish::settle_in_order(Claim& c) {
  // With DIAGNOSTICS each claim removed, in the first pass or here, is
  // logged as moved.
  if (c.state() == ClaimState::kept) return;
  StepPaths paths = paths_of(c);
  if (c.state() == ClaimState::changed) {
    merge_changed_claim(c, paths);
    if (c.state() == ClaimState::kept) return;
  }
  if (c.state() == ClaimState::handed) c.remove(host_, paths);
  switch (c.state()) {
    case ClaimState::removed:
      if (settings_.diagnostics) report_.diagnostic("moved " + paths.flow_shown() + "\n");
      return;
    case ClaimState::not_removed:
      fail_claim(paths, c.removal_failure());
      return;
    case ClaimState::claimed:
    case ClaimState::copied: {
      HostStatus st = c.give_back(host_, paths);
      if (st != HostStatus::ok) fail_claim(paths, st);
      return;
    }
    default: return;
  }
}

void RunFinish::fail_claim(const StepPaths& paths, HostStatus status) {
  say_error(report_, error_writing(paths.claim_shown(), paths.claim_host(), status));
  ++totals_.input_failures;
}
