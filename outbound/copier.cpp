#include "outbound/copier.h"

#include <algorithm>
#include <memory>

#include "outbound/committer.h"
#include "outbound/copy_pool.h"
#include "outbound/copy_step.h"

CopyTotals carry_out_plan(Host& host, const TransferPlan& plan,
                          const std::vector<StepDestination>& destinations,
                          const CopySettings& settings, TransferReport& report,
                          std::vector<MoveClaim>* claims) {
  NodeLocks nodes;
  Committer committer(host, plan, destinations, settings, report);
  std::uint32_t n = static_cast<std::uint32_t>(plan.steps().size());
  int jobs = settings.jobs < 1 ? 1 : settings.jobs;
  if (static_cast<std::uint32_t>(jobs) > n) jobs = static_cast<int>(n);
  // Every copy in flight holds its file open, and every worker a source:
  // under a tight limit on open files fewer copies fly, or none.
  int spare = host.descriptor_limit() - 32;
  if (jobs > spare / 3) jobs = spare / 3;
  CopyOptions options;
  options.binkley_root = settings.binkley_root;
  options.move = settings.move ? &nodes : nullptr;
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
  if (pool) {
    for (std::uint32_t i = 0; i < n; ++i) committer.commit(i, pool->take(i));
  } else {
    // One thread does everything: writing back early would only make it
    // wait for the disk file by file.

    StepCopier copier(host, plan, destinations, settings.output_host, options);
    for (std::uint32_t i = 0; i < n; ++i) committer.commit(i, copier.copy(i));
  }
  // The pool is stopped first: no worker claims a flow file after this.
  pool.reset();
  if (claims) *claims = committer.take_claims();
  return committer.finish();
}
