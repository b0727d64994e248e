#include "outbound/move.h"

#include <limits>
#include <memory>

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
  ClaimPaths p;
  std::string dir_host = plan.dir_host(step.dir), dir_shown = plan.dir_shown(step.dir);
  std::string claim = step.claim ? std::string(plan.name(step)) : claim_name(plan.name(step));
  p.claim_host = join_host_path(dir_host, claim);
  p.flow_host = join_host_path(dir_host, plan.flow_name(step));
  p.claim_shown = plan.shown_in(dir_shown, claim);
  p.flow_shown = plan.source_shown(step);
  p.dest_name = plan.address(step).hold_name();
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

void finish_move(Host& host, const TransferPlan& plan, const CopySettings& settings,
                 std::vector<MoveClaim>& claims, const MoveFinish& finish,
                 TransferReport& report, CopyTotals& totals) {
  // Without the output on disk, the claims hold the only durable copy.
  if (!finish.output_flushed) return;
  char out_sep = shown_separator(settings.output_shown);
  for (MoveClaim& c : claims) {
    if (!c.handed || !c.state_known) continue;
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
  for (const MoveClaim& c : claims) {
    if (c.keep) continue;
    ClaimPaths p = paths_of(plan, plan.steps()[c.step]);
    if (c.handed) {
      HostStatus st = host.remove_file(p.claim_host);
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
