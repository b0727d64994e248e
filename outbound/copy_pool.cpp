#include "outbound/copy_pool.h"

#include <new>
#include <system_error>

CopyPool::CopyPool(Host& host, const TransferPlan& plan, std::string output_host, int workers)
    : host_(host), plan_(plan), output_host_(std::move(output_host)),
      steps_(static_cast<std::uint32_t>(plan.steps().size())) {
  // Enough copies in flight that no worker waits while the committer
  // names the others; few enough that descriptors and memory stay flat.
  slots_.resize(static_cast<std::size_t>(workers) * 8);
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
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  room_cv_.notify_all();
  ready_cv_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void CopyPool::work() {
  CopyBuffers* buffers = nullptr;
  std::unique_ptr<CopyBuffers> owned;
  std::uint32_t dir = TransferPlan::no_parent;
  std::string dir_host;
  const std::uint32_t ring = static_cast<std::uint32_t>(slots_.size());
  for (;;) {
    std::uint32_t i;
    {
      std::unique_lock<std::mutex> lock(mu_);
      while (!stop_ && next_ < steps_ && next_ >= taken_ + ring) {
        ++waiting_workers_;
        room_cv_.wait(lock);
        --waiting_workers_;
      }
      if (stop_ || next_ >= steps_) return;
      i = next_++;
    }
    PreparedCopy result;
    try {
      if (!buffers) {
        owned = std::make_unique<CopyBuffers>();
        buffers = owned.get();
      }
      const PlanStep& step = plan_.steps()[i];
      if (step.dir != dir) {
        dir_host = plan_.dir_host(step.dir);
        dir = step.dir;
      }
      result = prepare_copy(host_, join_host_path(dir_host, plan_.name(step)), output_host_,
                            *buffers);
    } catch (const std::bad_alloc&) {
      // Reported by the committer at this step's place in the plan.
      result = PreparedCopy();
      result.outcome = PreparedCopy::out_of_memory;
    }
    std::lock_guard<std::mutex> lock(mu_);
    Slot& slot = slots_[i % ring];
    slot.result = std::move(result);
    slot.ready = true;
    if (committer_waiting_) ready_cv_.notify_one();
  }
}

PreparedCopy CopyPool::take(std::uint32_t i) {
  const std::uint32_t ring = static_cast<std::uint32_t>(slots_.size());
  std::unique_lock<std::mutex> lock(mu_);
  Slot& slot = slots_[i % ring];
  if (!slot.ready) {
    // Workers asleep for want of room must see what was taken so far.
    if (waiting_workers_ > 0) room_cv_.notify_all();
    committer_waiting_ = true;
    ready_cv_.wait(lock, [&] { return slot.ready; });
    committer_waiting_ = false;
  }
  PreparedCopy result = std::move(slot.result);
  slot.ready = false;
  taken_ = i + 1;
  // Room is handed out a quarter of the ring at a time, not step by step.
  if (waiting_workers_ > 0 && taken_ % (ring / 4 == 0 ? 1 : ring / 4) == 0)
    room_cv_.notify_all();
  return result;
}
