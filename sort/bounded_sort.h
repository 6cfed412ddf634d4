#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstddef>
#include <span>
#include <vector>

#include "sort/line_sort.h"
#include "sort/sort_pool.h"
#include "sort/sort_steps.h"

namespace kestrane {

namespace bounded_sort_detail {

/// Lines of partitioning work between two calls of the stop check: often enough that a key is
/// seen within a fraction of a millisecond, rarely enough to cost nothing.
inline constexpr std::ptrdiff_t kWorkBetweenChecks = 32'768;

/// How long the caller's thread waits for the helpers between two calls of the stop check.
inline constexpr std::chrono::milliseconds kCheckInterval{2};

/// Sorts ranges of one run by the quicksort's steps, each range and its parts by the same
/// steps on whichever thread sorts it, so the run ends in the same order however its ranges
/// were shared out. A range more than twice the logarithm of the run's size partitions deep is
/// finished by std::sort instead, which is bounded by n log n comparisons; equal elements of
/// such a range may end in another order than the quicksort's (identical lines cannot tell).
template <class Scans, class T>
class RangeSorter {
 public:
  RangeSorter(std::span<T> run, const Scans& scans)
      : run_(run.data()),
        size_(run.size()),
        scans_(scans),
        depth_limit_(2 * static_cast<int>(std::bit_width(run.size()))) {}

  /// The whole run as one range.
  PendingRange Whole() const {
    return {0, static_cast<sort_steps::Position>(size_) - 1, 0};
  }

  /// Sorts `range` and every part of it that `hooks.HandOff(part)` does not take. Before each
  /// partition `hooks.KeepGoing(lines)` is told the range's size; when it returns false the sort
  /// stops and Sort returns false.
  template <class Hooks>
  bool Sort(PendingRange range, Hooks& hooks) const {
    // The stack holds one deferred part per partition level of the current range, and a range
    // past the depth limit is not partitioned, so the limit bounds it.
    std::vector<PendingRange> pending;
    pending.reserve(static_cast<std::size_t>(depth_limit_) + 2);
    for (;;) {
      if (range.left < range.right) {
        if (!hooks.KeepGoing(range.right - range.left + 1)) return false;
        if (range.depth > depth_limit_) {
          std::sort(run_ + range.left, run_ + range.right + 1,
                    [this](const T& a, const T& b) { return scans_.Before(a, b); });
        } else {
          const sort_steps::Split split =
              sort_steps::Partition(run_, range.left, range.right, scans_);
          ++range.depth;
          // The right part waits, here or on another thread; the left part is sorted next.
          if (split.i < range.right) {
            const PendingRange right_part{split.i, range.right, range.depth};
            if (!hooks.HandOff(right_part)) pending.push_back(right_part);
          }
          range.right = split.j;
          if (range.left < range.right) continue;
        }
      }
      if (pending.empty()) return true;
      range = pending.back();
      pending.pop_back();
    }
  }

 private:
  T* run_;
  std::size_t size_;
  const Scans& scans_;
  int depth_limit_;
};

/// Calls a stop check after every kWorkBetweenChecks lines of work.
class WorkMeter {
 public:
  explicit WorkMeter(const std::function<bool()>& stop) : stop_(stop) {}

  /// Counts `lines` of work; returns false when the stop check, if due, asks to stop.
  bool KeepGoing(std::ptrdiff_t lines) {
    budget_ -= lines;
    if (budget_ > 0) return true;
    budget_ = kWorkBetweenChecks;
    return !stop_ || !stop_();
  }

 private:
  const std::function<bool()>& stop_;
  std::ptrdiff_t budget_ = kWorkBetweenChecks;
};

/// The hooks of a sort on the caller's thread alone.
struct OneThreadHooks {
  WorkMeter meter;
  bool KeepGoing(std::ptrdiff_t lines) { return meter.KeepGoing(lines); }
  bool HandOff(const PendingRange&) { return false; }
};

/// What the threads of one sort share: the pool that takes large parts and the word to stop.
struct SharedSort {
  std::atomic<bool> stopping{false};
  std::size_t smallest_part = 0;
  SortPool* pool = nullptr;

  /// Hands `part` to a helper when it is large enough to be worth a thread.
  bool HandOff(const PendingRange& part) const {
    return static_cast<std::size_t>(part.right - part.left + 1) >= smallest_part &&
           pool->Offer(part);
  }
};

/// The hooks of a helper thread: it stops when the caller's thread has been told to.
struct HelperHooks {
  const SharedSort& shared;
  bool KeepGoing(std::ptrdiff_t) const { return !shared.stopping.load(std::memory_order_relaxed); }
  bool HandOff(const PendingRange& part) const { return shared.HandOff(part); }
};

/// The hooks of the caller's thread when helpers sort beside it.
struct CallerHooks {
  SharedSort& shared;
  WorkMeter meter;
  bool KeepGoing(std::ptrdiff_t lines) {
    if (meter.KeepGoing(lines)) return true;
    shared.stopping.store(true, std::memory_order_relaxed);
    return false;
  }
  bool HandOff(const PendingRange& part) const { return shared.HandOff(part); }
};

/// Sorts the run on the caller's thread and `helpers` more; see SortRun.
template <class Scans, class T>
bool SortOnThreads(const RangeSorter<Scans, T>& sorter, const SortThreads& threads,
                   const std::function<bool()>& stop) {
  SharedSort shared;
  shared.smallest_part = std::max<std::size_t>(threads.smallest_part, 2);
  SortPool pool(threads.count - 1, threads.start, [&sorter, &shared](const PendingRange& range) {
    HelperHooks hooks{shared};
    sorter.Sort(range, hooks);
  });
  if (pool.helpers() == 0) {
    OneThreadHooks hooks{WorkMeter(stop)};
    return sorter.Sort(sorter.Whole(), hooks);
  }
  shared.pool = &pool;

  CallerHooks hooks{shared, WorkMeter(stop)};
  bool sorted = sorter.Sort(sorter.Whole(), hooks);
  // Help with the parts still queued; while the helpers hold them all, keep asking the stop
  // check, as the caller's own partitions do.
  while (sorted) {
    if (const auto range = pool.Take(kCheckInterval)) {
      sorted = sorter.Sort(*range, hooks);
      pool.Complete();
      continue;
    }
    if (pool.Idle()) break;
    if (stop && stop()) sorted = false;
  }
  if (!sorted) {
    shared.stopping.store(true, std::memory_order_relaxed);
    pool.Cancel();
  }
  return sorted;
}

}  // namespace bounded_sort_detail

/// Sorts `run` in place in `direction` by `order` (an ordering such as
/// sort_steps::KeyOrdering), by the steps SortLines describes: on the caller's thread, or for a
/// run of at least `threads->threshold` elements also on helper threads, with the same result.
/// Returns false when `stop` stopped it.
template <class Ordering, class T>
bool SortRun(std::span<T> run, Direction direction, const Ordering& order,
             const SortOptions& options) {
  using namespace bounded_sort_detail;
  const auto sort = [&](const auto& scans) {
    const RangeSorter sorter(run, scans);
    const SortThreads* threads = options.threads;
    if (threads != nullptr && threads->count > 1 && threads->start &&
        run.size() >= threads->threshold) {
      return SortOnThreads(sorter, *threads, options.stop);
    }
    OneThreadHooks hooks{WorkMeter(options.stop)};
    return sorter.Sort(sorter.Whole(), hooks);
  };
  if (run.size() < 2) return true;
  // The sense of both scans is fixed here, once per call.
  if (direction == Direction::kAscending) return sort(sort_steps::AscendingScans<Ordering>{order});
  return sort(sort_steps::DescendingScans<Ordering>{order});
}

}  // namespace kestrane
