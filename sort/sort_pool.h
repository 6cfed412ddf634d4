#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "sort/line_sort.h"
#include "sort/sort_steps.h"

namespace kestrane {

/// A range of a run still to be sorted, and how many partitions deep it lies.
struct PendingRange {
  sort_steps::Position left = 0;
  sort_steps::Position right = 0;
  int depth = 0;
};

/// Helper threads for the sort of one run: the thread that sorts the run hands them ranges,
/// which they sort by the same steps while it goes on with its own. Every range handed over is
/// counted until the thread that sorted it calls Complete, so the caller knows when all is done.
class SortPool {
 public:
  /// Sorts one range and every part of it that is not handed on; called on a helper thread.
  using RangeSort = std::function<void(const PendingRange& range)>;

  /// Starts `helpers` threads with `start`, fewer when a thread cannot be started (then the
  /// ranges are sorted by those there are, or by the caller alone).
  SortPool(unsigned helpers, const SortThreads::Starter& start, RangeSort sort_range);
  /// Drops the ranges still queued and joins the threads after the ranges they are sorting.
  ~SortPool();

  SortPool(const SortPool&) = delete;
  SortPool& operator=(const SortPool&) = delete;

  /// How many helper threads are running.
  std::size_t helpers() const { return threads_.size(); }

  /// Queues `range` for a helper unless enough ranges already wait. Returns true when it was
  /// queued: then it is no longer the caller's to sort.
  bool Offer(const PendingRange& range);

  /// Waits at most `wait` for a queued range and takes it, for the caller to sort and then call
  /// Complete. Returns nothing when none came or when every range has been sorted.
  std::optional<PendingRange> Take(std::chrono::milliseconds wait);

  /// Records that a range taken with Take has been sorted.
  void Complete();

  /// True when every range handed over has been sorted (or dropped by Cancel).
  bool Idle();

  /// Drops the queued ranges and waits until the helpers have left the ones they hold.
  void Cancel();

 private:
  void Serve();
  void CompleteLocked();

  RangeSort sort_range_;
  std::mutex mutex_;
  std::condition_variable work_ready_;  // a range was queued, or the pool is closing
  std::condition_variable changed_;     // a range was queued or finished
  std::deque<PendingRange> queue_;
  std::size_t outstanding_ = 0;  // ranges queued or being sorted
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kestrane
