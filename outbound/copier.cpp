#include "outbound/copier.h"

#include <algorithm>
#include <memory>

#include "outbound/committer.h"
#include "outbound/copy_pool.h"
#include "outbound/copy_step.h"

CopyTotals carry_out_plan(Host& host, const TransferPlan& plan,
                          const std::vector<StepDestination>& destinations,
                          const CopySettings& settings, TransferReport& report,
                          ClaimBook* claims) {
  NodeLocks nodes;
  Committer committer(host, plan, destinations, settings, report, claims);
  std::uint32_t n = static_cast<std::uint32_t>(plan.steps().size());
  int jobs = settings.jobs < 1 ? 1 : settings.jobs;
  if (static_cast<std::uint32_t>(jobs) > n) jobs = static_cast<int>(n);
  // Every copy in flight holds its file open, and every worker a source:
  // under a tight limit on open files fewer copies fly, or none.
  int spare = host.descriptor_limit() - 32;
  if (jobs > spare / 3) jobs = spare / 3;
  CopyOptions options;
  options.binkley_root = settings.binkley_root;
  options.translation = settings.translation;
  options.node_locks = settings.move ? &nodes : nullptr;
  options.keep_sent = settings.diagnostics;
  std::unique_ptr<CopyPool> pool;
  if (jobs > 1) {
    int ring = std::min(16 * jobs, spare - jobs);
    CopyOptions pooled = options;
    pooled.keep_echo = settings.diagnostics;
    pool = std::make_unique<CopyPool>(host, plan, destinations, settings.output_host, jobs,
                                      ring, pooled);
    if (!pool->running()) pool.reset();
  }
  if (n > 0)
    report.progress(0, static_cast<long>(n), plan.dir_shown(plan.outbound_of(plan.steps()[0])));
  // A move's claims go into the book in plan order, each before its step
  // is committed, which tells the book whether it was handed over.
  auto commit = [&](std::uint32_t i, PreparedCopy prepared) {
    if (claims && prepared.claim) claims->add(*prepared.claim);
    committer.commit(i, std::move(prepared));
  };
  if (pool) {
    for (std::uint32_t i = 0; i < n; ++i) commit(i, pool->take(i));
  } else {
    // One thread does everything: writing back early would only make it
    // wait for the disk file by file.
    StepCopier copier(host, plan, destinations, settings.output_host, options);
    for (std::uint32_t i = 0; i < n; ++i) commit(i, copier.copy(i));
  }
  // The pool is stopped first: no worker claims a flow file after this.
  pool.reset();
  return committer.finish();
}
