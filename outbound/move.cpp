#include "outbound/move.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "host/text_file.h"
#include "outbound/destination_merge.h"
#include "outbound/line_rewrite.h"

namespace {

// How often a claim that a writer appended to is merged again before it is
// left for the next run.
constexpr int merges_again = 3;

// Reads the claim again, rewritten as a copy is, and merges it into its
// destination: only the lines the destination lacks are added. read
// becomes the claim's state as it was read now.
HostStatus merge_again(Host& host, const CopySettings& settings, const std::string& claim_host,
                       const std::string& dest_name, FileState& read) {
  std::unique_ptr<ByteSource> in;
  HostStatus st = host.open_regular(claim_host, in);
  if (st != HostStatus::ok) return st;
  in->opened_state(read);
  std::string text;
  StringSink sink(text, std::numeric_limits<std::size_t>::max());
  TextReader reader(in.get());
  TextWriter writer(&sink);
  // Translated as the copy was, or its lines would be new lines beside it.
  std::optional<LineTranslator> translator;
  if (settings.translation) translator.emplace(*settings.translation);
  if (copy_flow_text(reader, writer, st, nullptr, nullptr,
                     translator ? &*translator : nullptr) != CopyResult::ok)
    return st;
  StringSource lines(text);
  bool added = false;
  return merge_into_existing(host, settings.output_host, dest_name, lines, added);
}

}  // namespace

void remove_leftovers(Host& host, TransferPlan& plan) {
  // What stays (a flag or temporary file the system will not let go) is
  // no hold mail: the next move tries again, and nothing is said. One gone
  // meanwhile was removed all the same, by whoever took it.
  for (const Leftover& l : plan.leftovers()) {
    HostStatus st = host.remove_file(join_host_path(plan.dir_host(l.dir), l.name));
    if (st != HostStatus::ok && st != HostStatus::not_found) plan.withdraw_note(l.note);
  }
}

RunFinish::RunFinish(Host& host, const TransferPlan& plan, const CopySettings& settings,
                     const FinishPlaces& places, ClaimBook* claims, TransferReport& report,
                     CopyTotals& totals)
    : host_(host), plan_(plan), settings_(settings), places_(places), claims_(claims),
      report_(report), totals_(totals) {}

bool RunFinish::advance(Phase from, Phase to) {
  if (phase_ != from) return false;
  phase_ = to;
  return true;
}

void RunFinish::flush_root() {
  // A root that could not be opened had no listing either: nothing was
  // claimed in it.
  if (!claims_ || !places_.root) return;
  HostStatus st = places_.root->sync();
  if (st == HostStatus::ok) return;
  report_.error("Error writing " + places_.root_shown + "\n",
                FailureCause(places_.root_host, st));
  ++totals_.read_failures;
}

bool RunFinish::flush_tree() {
  if (!advance(Phase::carried_out, Phase::tree_flushed)) return false;
  flush_root();
  return true;
}

bool RunFinish::flush_output() {
  if (!advance(Phase::tree_flushed, Phase::output_flushed)) return false;
  // Status 0 tells the batch job it may remove the hold flow files: the
  // copies must be on disk by then, not only in the cache.
  output_flushed_ = true;
  if (totals_.copied == 0) return true;
  HostStatus st = HostStatus::ok;
  if (!places_.output) {
    st = host_.open_output_dir(settings_.output_host, opened_);
    if (st == HostStatus::ok) places_.output = opened_.get();
  }
  if (st == HostStatus::ok) st = places_.output->sync();
  if (st != HostStatus::ok) {
    report_.error("Error writing " + settings_.output_shown + "\n",
                  FailureCause{settings_.output_host, st});
    ++totals_.write_failures;
    output_flushed_ = false;
  }
  return true;
}

bool RunFinish::flush_tree_again() {
  if (!advance(Phase::settled, Phase::done)) return false;
  // Without the output on disk nothing was settled, and nothing changed.
  if (output_flushed_) flush_root();
  return true;
}

void finish_run(Host& host, const TransferPlan& plan, const CopySettings& settings,
                const FinishPlaces& places, ClaimBook* claims, TransferReport& report,
                CopyTotals& totals) {
  RunFinish finish(host, plan, settings, places, claims, report, totals);
  finish.flush_tree();
  finish.flush_output();
  finish.settle_claims();
  finish.flush_tree_again();
}

bool RunFinish::settle_claims() {
  if (!advance(Phase::output_flushed, Phase::settled)) return false;
  // Without the output on disk, the claims hold the only durable copy.
  if (!claims_ || !output_flushed_) return true;
  std::vector<Claim>& claims = claims_->claims();
  // First, on several threads: every handed-over claim that is as it was
  // read is removed; a tree of a hundred thousand claims waits on the
  // file system, not on this thread. Each claim is its thread's alone;
  // the messages follow in plan order.
  std::vector<HostStatus> removed(claims.size());
  std::vector<unsigned char> tried(claims.size(), 0);
  std::atomic<std::size_t> next{0};
  auto pass = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < claims.size();) {
      Claim& c = claims[k];
      if (c.state() != ClaimState::handed || !c.read_known()) continue;
      std::string claim = plan_.paths(plan_.steps()[c.step()]).claim_host();
      FileState now;
      HostStatus st = host_.changed_at(claim, now);
      if (st == HostStatus::ok && now != c.as_read()) {
        c.found_changed();
        continue;
      }
      removed[k] = st == HostStatus::ok ? host_.remove_file(claim) : st;
      if (removed[k] == HostStatus::ok || removed[k] == HostStatus::not_found)
        c.remove();
      else
        tried[k] = 1;
    }
  };
  std::vector<std::thread> helpers;
  int threads = std::min<int>(settings_.jobs, static_cast<int>(claims.size() / 256));
  try {
    for (int t = 1; t < threads; ++t) helpers.emplace_back(pass);
  } catch (const std::system_error&) {
    // Fewer threads remove the claims, or this one alone.
  }
  pass();
  for (std::thread& t : helpers) t.join();

  OutputPaths output(settings_.output_shown, settings_.output_host);
  // A claim that changed: merged again, the output flushed after each
  // merge, at most merges_again times. One at a time, in plan order with
  // the other claims' messages.
  auto settle_changed = [&](Claim& c) {
    StepPaths paths = plan_.paths(plan_.steps()[c.step()]);
    std::string claim = paths.claim_host(), dest = paths.dest_name();
    for (int round = 0;; ++round) {
      FileState now;
      if (host_.changed_at(claim, now) != HostStatus::ok || now == c.as_read()) {
        c.settle();
        break;
      }
      if (round == merges_again) {
        report_.busy(paths.flow_shown() + " changed while it was moved; kept for the next run\n",
                     FailureCause());
        // A writer that ignores the flag is busy with the node: the next
        // run merges what it added.
        ++totals_.busy;
        c.give_up(totals_);
        break;
      }
      FileState read = c.as_read();
      HostStatus st = merge_again(host_, settings_, claim, dest, read);
      c.merge_again(read);
      if (st == HostStatus::ok && places_.output) st = places_.output->sync();
      if (st != HostStatus::ok) {
        report_.error("Error writing " + paths.dest_shown(output, dest) + "\n",
                      FailureCause(paths.dest_host(output, dest), st));
        ++totals_.write_failures;
        c.give_up(totals_);
        break;
      }
    }
  };
  // Last, in plan order: the claims that changed, what the first pass
  // could not remove, the rest of the handed-over claims, and the claims of
  // failed copies given back. With DIAGNOSTICS each claim removed, in the
  // first pass or here, is logged as moved.
  auto moved = [&](const StepPaths& paths) {
    if (settings_.diagnostics) report_.diagnostic("moved " + paths.flow_shown() + "\n");
  };
  for (std::size_t k = 0; k < claims.size(); ++k) {
    Claim& c = claims[k];
    if (c.state() == ClaimState::changed) settle_changed(c);
    if (c.state() == ClaimState::kept) continue;
    StepPaths paths = plan_.paths(plan_.steps()[c.step()]);
    if (c.state() == ClaimState::removed) {
      moved(paths);
      continue;
    }
    std::string claim = paths.claim_host();
    if (c.state() == ClaimState::handed) {
      HostStatus st = tried[k] ? removed[k] : host_.remove_file(claim);
      if (st != HostStatus::ok && st != HostStatus::not_found) {
        report_.error("Error writing " + paths.claim_shown() + "\n", FailureCause(claim, st));
        ++totals_.read_failures;
      } else {
        c.remove();
        moved(paths);
      }
    } else {
      // Its copy failed: the old mailer may still send it. A fresh flow
      // file of the node in its place keeps it a claim for the next run.
      HostStatus st = host_.rename_no_replace(claim, paths.flow_host());
      if (st != HostStatus::ok && st != HostStatus::exists && st != HostStatus::not_found) {
        report_.error("Error writing " + paths.claim_shown() + "\n", FailureCause(claim, st));
        ++totals_.read_failures;
      } else if (st == HostStatus::ok) {
        c.give_back();
      }
    }
  }
  return true;
}
