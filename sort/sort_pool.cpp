/*
 * Passes ranges between one sorting thread and its helpers through a queue, with one mutex
 * guarding the queue, the closing flag and the count of unfinished ranges. Offer raises that
 * count; taking a range leaves it alone, and only finishing or dropping one lowers it. Zero
 * therefore means nothing is queued or in work.
 */
#include "sort/sort_pool.h"

#include <system_error>
#include <utility>

namespace kestrane {

SortPool::SortPool(unsigned helpers, const SortThreads::Starter& start, RangeSort sort_range)
    : sort_range_(std::move(sort_range)) {
  threads_.reserve(helpers);
  for (unsigned k = 0; k < helpers; ++k) {
    try {
      threads_.push_back(start([this] { Serve(); }));
    } catch (const std::system_error&) {
      break;  // the threads there are will do, down to none
    }
  }
}

SortPool::~SortPool() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
    outstanding_ -= queue_.size();
    queue_.clear();
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool SortPool::Offer(const PendingRange& range) {
  {
    const std::lock_guard lock(mutex_);
    // A queue longer than the helpers only moves work that the caller could do as well.
    if (closing_ || threads_.empty() || queue_.size() >= threads_.size()) return false;
    queue_.push_back(range);
    ++outstanding_;
  }
  work_ready_.notify_one();
  // Take waits on this condition, not on work_ready_, so a waiting caller can't use up the single
  // wake-up meant for a helper.
  changed_.notify_all();
  return true;
}

std::optional<PendingRange> SortPool::Take(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [this] { return !queue_.empty() || outstanding_ == 0; });
  if (queue_.empty()) return std::nullopt;
  const PendingRange range = queue_.front();
  queue_.pop_front();
  return range;
}

void SortPool::Complete() {
  const std::lock_guard lock(mutex_);
  CompleteLocked();
}

bool SortPool::Idle() {
  const std::lock_guard lock(mutex_);
  return outstanding_ == 0;
}

void SortPool::Cancel() {
  std::unique_lock lock(mutex_);
  outstanding_ -= queue_.size();
  queue_.clear();
  // A range the caller took also counts, so calling this between Take and Complete on one thread
  // would wait forever.
  changed_.wait(lock, [this] { return outstanding_ == 0; });
}

void SortPool::Serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closing
    const PendingRange range = queue_.front();
    queue_.pop_front();
    lock.unlock();
    // Runs unlocked so that other threads can queue and take ranges meanwhile, and so that the
    // sort itself may call Offer, which locks the same mutex.
    sort_range_(range);
    lock.lock();
    CompleteLocked();
  }
}

void SortPool::CompleteLocked() {
  if (--outstanding_ == 0) changed_.notify_all();
}

}  // namespace kestrane
