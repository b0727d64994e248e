#include "outbound/copy_pool.h"

#include <new>
#include <system_error>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// A pause in a spin that leaves the processor to its sibling thread and
// makes no system call.
inline void cpu_relax() {
#ifdef __SSE2__
  _mm_pause();
#else
  std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

}  // namespace

CopyPool::CopyPool(Host& host, const TransferPlan& plan,
                   const std::vector<StepDestination>& destinations, std::string output_host,
                   int workers, int ring, CopyOptions options)
    : host_(host), plan_(plan), destinations_(destinations),
      output_host_(std::move(output_host)),
      steps_(static_cast<std::uint32_t>(plan.steps().size())), options_(std::move(options)) {
  // Workers have time to spare while the committer names copies.
  options_.writeback = true;
  // Enough copies in flight that no worker waits while the committer
  // names the others; few enough that descriptors and memory stay flat.
  ring_ = static_cast<std::uint32_t>(ring < 2 ? 2 : ring);
  slots_.reset(new Slot[ring_]);
  threads_.reserve(static_cast<std::size_t>(workers));
  try {
    for (int w = 0; w < workers; ++w) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // A machine short of threads copies with those it has, or on the
    // committer's own thread.
  }
}

CopyPool::~CopyPool() { stop(); }

void CopyPool::stop() {
  stop_ = true;
  {
    std::lock_guard<std::mutex> lock(mu_);
    room_cv_.notify_all();
    ready_cv_.notify_all();
  }
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void CopyPool::work() {
  std::unique_ptr<StepCopier> copier;
  for (;;) {
    std::uint32_t i = next_.fetch_add(1);
    if (i >= steps_ || stop_) return;
    if (i >= taken_.load() + ring_) {
      std::unique_lock<std::mutex> lock(mu_);
      ++sleeping_workers_;
      while (!stop_ && i >= taken_.load() + ring_) {
        room_cv_.wait(lock);
        // The first worker up after the committer made room wakes the
        // others, once for that room.
        std::uint32_t round = room_round_.load();
        if (passed_round_ != round) {
          passed_round_ = round;
          if (sleeping_workers_ > 1) room_cv_.notify_all();
        }
      }
      --sleeping_workers_;
      if (stop_) return;
    }
    PreparedCopy result;
    try {
      if (!copier)
        copier = std::make_unique<StepCopier>(host_, plan_, destinations_, output_host_,
                                              options_);
      result = copier->copy(i);
    } catch (const std::bad_alloc&) {
      // Reported by the committer at this step's place in the plan.
      result = PreparedCopy();
      result.outcome = PreparedCopy::out_of_memory;
    }
    Slot& slot = slots_[i % ring_];
    slot.result = std::move(result);
    slot.ready.store(true);
    if (committer_waiting_.load()) {
      // Taken and let go at once, so the committer cannot miss the news;
      // it is woken outside the lock, so it does not wake into a held one.
      { std::lock_guard<std::mutex> lock(mu_); }
      ready_cv_.notify_one();
    }
  }
}

PreparedCopy CopyPool::take(std::uint32_t i) {
  Slot& slot = slots_[i % ring_];
  // The committer is the slower side: a step is mostly ready when asked
  // for, and a short spin saves a sleep when it is not.
  for (int spin = 0; spin < 2000 && !slot.ready.load(std::memory_order_acquire); ++spin)
    cpu_relax();
  if (!slot.ready.load()) {
    std::unique_lock<std::mutex> lock(mu_);
    committer_waiting_ = true;
    // Workers asleep for want of room must see what was taken so far.
    if (sleeping_workers_ > 0) room_cv_.notify_all();
    ready_cv_.wait(lock, [&] { return slot.ready.load(); });
    committer_waiting_ = false;
  }
  PreparedCopy result = std::move(slot.result);
  slot.result = PreparedCopy();
  slot.ready.store(false);
  taken_.store(i + 1);
  // Room is handed out half the ring at a time, not step by step, and to
  // one worker, which wakes the others: each thread woken costs a system
  // call, and the committer's time is the run's.
  if (sleeping_workers_.load() > 0 && (i + 1) % (ring_ / 2) == 0) {
    room_round_.fetch_add(1);
    { std::lock_guard<std::mutex> lock(mu_); }
    room_cv_.notify_one();
  }
  return result;
}
