#include "outbound/move.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

#include "host/text_file.h"
#include "outbound/destination_merge.h"
#include "outbound/flow_address.h"
#include "outbound/flow_name.h"
#include "outbound/line_rewrite.h"

namespace {

// How often a claim that a writer appended to is merged again before it is
// left for the next run.
constexpr int merges_again = 3;

struct ClaimPaths {
  std::string claim_host, flow_host, claim_shown, flow_shown, dest_name;
};

ClaimPaths paths_of(const TransferPlan& plan, const PlanStep& step) {
  StepPaths paths = plan.paths(step);
  ClaimPaths p;
  p.claim_host = paths.claim_host();
  p.flow_host = paths.flow_host();
  p.claim_shown = paths.claim_shown();
  p.flow_shown = paths.flow_shown();
  p.dest_name = paths.dest_name();
  return p;
}

// Reads the claim again, rewritten as a copy is, and merges it into its
// destination: only the lines the destination lacks are added. read
// becomes the claim's state as it was read now.
HostStatus merge_again(Host& host, const CopySettings& settings, const ClaimPaths& p,
                       FileState& read) {
  std::unique_ptr<ByteSource> in;
  HostStatus st = host.open_regular(p.claim_host, in);
  if (st != HostStatus::ok) return st;
  in->opened_state(read);
  std::string text;
  StringSink sink(text, std::numeric_limits<std::size_t>::max());
  TextReader reader(in.get());
  TextWriter writer(&sink);
  if (copy_flow_text(reader, writer, st) != CopyResult::ok) return st;
  std::unique_ptr<OutputFile> file;
  st = host.create_output(settings.output_host, file);
  if (st != HostStatus::ok) return st;
  MergedDestination merged;
  st = merged.start_from_existing(host, settings.output_host, p.dest_name, std::move(file));
  StringSource lines(text);
  bool added = false;
  if (st == HostStatus::ok) st = merged.add(lines, added);
  if (st == HostStatus::ok) st = merged.finish(p.dest_name);
  return st;
}

void uncount(CopyTotals& totals, Handed kind) {
  --totals.copied;
  switch (kind) {
    case Handed::created: --totals.created; break;
    case Handed::merged: --totals.merged; break;
    case Handed::unchanged: --totals.unchanged; break;
  }
}

}  // namespace

void remove_leftovers(Host& host, const TransferPlan& plan) {
  // What stays (a flag or temporary file the system will not let go) is
  // no hold mail: the next move tries again, and nothing is said.
  for (const Leftover& l : plan.leftovers())
    (void)host.remove_file(join_host_path(plan.dir_host(l.dir), l.name));
}

void flush_tree(const MoveFinish& finish, TransferReport& report, CopyTotals& totals) {
  // A root that could not be opened had no listing either: nothing was
  // claimed in it.
  if (!finish.root) return;
  HostStatus st = finish.root->sync();
  if (st == HostStatus::ok) return;
  report.error("Error writing " + finish.root_shown + "\n", FailureCause(finish.root_host, st));
  ++totals.read_failures;
}

// What the first pass over the claims found of one: it was removed, it
// changed since it was read (a writer ignored the flag), or it is left to
// the second pass (not handed over, or its state unknown).
enum class FirstPass : unsigned char { later, removed, changed, remove_failed };

void finish_move(Host& host, const TransferPlan& plan, const CopySettings& settings,
                 std::vector<MoveClaim>& claims, const MoveFinish& finish,
                 TransferReport& report, CopyTotals& totals) {
  // Without the output on disk, the claims hold the only durable copy.
  if (!finish.output_flushed) return;
  // First, on several threads: every handed-over claim that is as it was
  // read is removed; a tree of a hundred thousand claims waits on the
  // file system, not on this thread. Results go by index; the messages
  // follow in plan order.
  std::vector<FirstPass> first(claims.size(), FirstPass::later);
  std::vector<HostStatus> removed(claims.size());
  std::atomic<std::size_t> next{0};
  auto pass = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < claims.size();) {
      const MoveClaim& c = claims[k];
      if (!c.handed || !c.state_known) continue;
      std::string claim = plan.paths(plan.steps()[c.step]).claim_host();
      FileState now;
      HostStatus st = host.changed_at(claim, now);
      if (st == HostStatus::ok && now != c.read) {
        first[k] = FirstPass::changed;
        continue;
      }
      removed[k] = st == HostStatus::ok ? host.remove_file(claim) : st;
      first[k] = removed[k] == HostStatus::ok || removed[k] == HostStatus::not_found
                     ? FirstPass::removed
                     : FirstPass::remove_failed;
    }
  };
  std::vector<std::thread> helpers;
  int threads = std::min<int>(settings.jobs, static_cast<int>(claims.size() / 256));
  try {
    for (int t = 1; t < threads; ++t) helpers.emplace_back(pass);
  } catch (const std::system_error&) {
    // Fewer threads remove the claims, or this one alone.
  }
  pass();
  for (std::thread& t : helpers) t.join();

  char out_sep = shown_separator(settings.output_shown);
  // Then, one at a time, the claims that changed: merged again, the output
  // flushed after each, at most merges_again times.
  for (std::size_t k = 0; k < claims.size(); ++k) {
    if (first[k] != FirstPass::changed) continue;
    MoveClaim& c = claims[k];
    ClaimPaths p = paths_of(plan, plan.steps()[c.step]);
    for (int round = 0;; ++round) {
      FileState now;
      if (host.changed_at(p.claim_host, now) != HostStatus::ok || now == c.read) break;
      if (round == merges_again) {
        report.error(p.flow_shown + " changed while it was moved; kept for the next run\n",
                     FailureCause());
        ++totals.read_failures;
        uncount(totals, c.kind);
        c.handed = false;
        c.keep = true;
        break;
      }
      HostStatus st = merge_again(host, settings, p, c.read);
      if (st == HostStatus::ok && finish.output) st = finish.output->sync();
      if (st != HostStatus::ok) {
        report.error("Error writing " + shown_path(settings.output_shown, out_sep, p.dest_name) +
                         "\n",
                     FailureCause(join_host_path(settings.output_host, p.dest_name), st));
        ++totals.write_failures;
        uncount(totals, c.kind);
        c.handed = false;
        c.keep = true;
        break;
      }
    }
  }
  // Last, in plan order: what the first pass could not remove, the rest of
  // the handed-over claims, and the claims of failed copies given back.
  for (std::size_t k = 0; k < claims.size(); ++k) {
    const MoveClaim& c = claims[k];
    if (c.keep || first[k] == FirstPass::removed) continue;
    ClaimPaths p = paths_of(plan, plan.steps()[c.step]);
    if (c.handed) {
      HostStatus st =
          first[k] == FirstPass::remove_failed ? removed[k] : host.remove_file(p.claim_host);
      if (st != HostStatus::ok && st != HostStatus::not_found) {
        report.error("Error writing " + p.claim_shown + "\n", FailureCause(p.claim_host, st));
        ++totals.read_failures;
      }
    } else {
      // Its copy failed: the old mailer may still send it. A fresh flow
      // file of the node in its place keeps it a claim for the next run.
      HostStatus st = host.rename_no_replace(p.claim_host, p.flow_host);
      if (st != HostStatus::ok && st != HostStatus::exists && st != HostStatus::not_found) {
        report.error("Error writing " + p.claim_shown + "\n", FailureCause(p.claim_host, st));
        ++totals.read_failures;
      }
    }
  }
  flush_tree(finish, report, totals);
}
