// The copying half of the copier: a copy is read, rewritten and written
// into an unnamed file, and waits there for the committer to name it.
// CopyPool runs copies on worker threads, a bounded number ahead of the
// committer, and hands their results over in plan order.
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
#include "host/text_file.h"
#include "outbound/line_rewrite.h"
#include "outbound/transfer_plan.h"

struct PreparedCopy {
  enum Outcome : unsigned char {
    copied, open_failed, create_failed, read_failed, write_failed, out_of_memory
  };
  Outcome outcome = copied;
  std::unique_ptr<OutputFile> file;  // unnamed; with read and write failures too
  // A copy that is only going to be merged is kept in memory when small.
  bool in_memory = false;
  std::string text;
  bool echo_kept = false;            // echo holds the whole copy
  std::string echo;
};

// The buffers of one copying thread, kept from copy to copy.
struct CopyBuffers {
  TextReader reader;
  TextWriter writer;
};

struct CopyOptions {
  // The copy starts on its way to the disk as soon as it is written, so
  // that the final flush has less to wait for.
  bool writeback = false;
  // A small copy's text is kept for the diagnostic log.
  bool keep_echo = false;
  // The copy goes into a destination that exists: kept in memory when small.
  bool merging = false;
};

PreparedCopy prepare_copy(Host& host, const std::string& source,
                          const std::string& output_host, CopyBuffers& buffers,
                          const CopyOptions& options);

// Whether step will be merged into what its destination holds, as far as
// the plan and the listing of the output directory tell.
class OutputListing;
bool merges(const TransferPlan& plan, const PlanStep& step, const OutputListing& listing);

class CopyPool {
 public:
  // Starts up to workers threads with at most ring copies in flight;
  // running() is false when none could start.
  CopyPool(Host& host, const TransferPlan& plan, const OutputListing& listing,
           std::string output_host, int workers, int ring, bool keep_echo);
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
  const OutputListing& listing_;  // read only while the workers run
  const std::string output_host_;
  const std::uint32_t steps_;
  const bool keep_echo_;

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
  // Sleeping is rare and goes through the mutex; the flags say who sleeps.
  std::mutex mu_;
  std::condition_variable ready_cv_;  // the committer waits for its step
  std::condition_variable room_cv_;   // workers wait for room ahead of it
  std::atomic<bool> committer_waiting_{false};
  std::atomic<int> sleeping_workers_{0};

  std::vector<std::thread> threads_;  // touched by the constructor and destructor only
};

#endif
