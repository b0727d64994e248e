// CopyPool runs the copies of a plan (copy_step.h) on worker threads, a
// bounded number ahead of the committer, and hands their results over in
// plan order.
#ifndef HOLDXFER_OUTBOUND_COPY_POOL_H
#define HOLDXFER_OUTBOUND_COPY_POOL_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "outbound/copy_step.h"
#include "outbound/output_listing.h"
#include "outbound/transfer_plan.h"

class CopyPool {
 public:
  // Starts up to workers threads with at most ring copies in flight, each
  // copying with options and writing back early; running() is false when
  // none could start.
  CopyPool(Host& host, const TransferPlan& plan,
           const std::vector<StepDestination>& destinations, std::string output_host,
           int workers, int ring, CopyOptions options);
  ~CopyPool();  // stops the workers; copies not taken are dropped unnamed
  CopyPool(const CopyPool&) = delete;
  CopyPool& operator=(const CopyPool&) = delete;

  bool running() const { return !threads_.empty(); }
  // The result of step i, waiting for it; steps are taken in order.
  PreparedCopy take(std::uint32_t i);

 private:
  void work();
  void stop();

  Host& host_;
  const TransferPlan& plan_;
  const std::vector<StepDestination>& destinations_;  // read only while the workers run
  const std::string output_host_;
  const std::uint32_t steps_;
  CopyOptions options_;

  // A step's result passes from its worker to the committer through its
  // slot: the worker fills it and sets ready, the committer empties it and
  // clears ready. Step i uses slot i % ring_, which its worker may fill
  // only once the committer has taken step i - ring_.
  struct Slot {
    std::atomic<bool> ready{false};
    PreparedCopy result;
  };
  std::uint32_t ring_ = 0;
  std::unique_ptr<Slot[]> slots_;
  std::atomic<std::uint32_t> next_{0};   // the next step to hand out
  std::atomic<std::uint32_t> taken_{0};  // steps the committer has taken
  std::atomic<bool> stop_{false};
  // Sleeping is rare and goes through the mutex; the flags say who sleeps,
  // so that nobody takes the mutex to wake a thread that is not asleep.
  // - A worker whose step is ring_ or more ahead of taken_ sleeps on
  //   room_cv_, counted in sleeping_workers_. The committer wakes one of
  //   them after every half ring it takes, which wakes the rest, and all
  //   of them before it sleeps itself, so that no worker sleeps while the
  //   committer waits for its step.
  // - The committer, when its step is not ready after a short spin, sets
  //   committer_waiting_ under the mutex and sleeps on ready_cv_. A worker
  //   that fills a slot while the flag is set takes and releases the mutex
  //   (so the committer is either not yet asleep and sees ready, or asleep
  //   and gets the notice), then notifies outside it.
  // - stop_ wakes everybody, under the mutex.
  std::mutex mu_;
  std::condition_variable ready_cv_;  // the committer waits for its step
  std::condition_variable room_cv_;   // workers wait for room ahead of it
  std::atomic<bool> committer_waiting_{false};
  std::atomic<int> sleeping_workers_{0};
  // The committer counts the times it made room; passed_round_, under the
  // mutex, is the last of them a worker passed on to the others.
  std::atomic<std::uint32_t> room_round_{0};
  std::uint32_t passed_round_ = 0;

  std::vector<std::thread> threads_;  // touched by the constructor and destructor only
};

#endif
