#pragma once

#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "sort/line.h"
#include "sort/line_sort.h"
#include "sort/sort_steps.h"

namespace kestrane {

namespace sort_run_detail {

/// Sorts `run` with `scans` by the steps that QuickSortRun describes. Returns the most ranges
/// that were pending at once.
template <class Scans, class T>
std::size_t QuickSort(std::span<T> run, const Scans& scans) {
  using sort_steps::Position;
  struct Range {
    Position left;
    Position right;
  };

  const auto n = static_cast<Position>(run.size());
  if (n <= 0) return 0;

  // Deferring the right part every time can leave (n - 1) / 2 ranges pending at once; reserving
  // that much once keeps every push free of allocation.
  std::vector<Range> pending;
  pending.reserve(static_cast<std::size_t>((n - 1) / 2));
  std::size_t most_pending = 0;

  // Every range, however small, takes the same pivot, scans, exchanges and deferral (no switch to
  // another sort): equal keys then end in exactly the order these steps give, on every build.
  Position left = 0;
  Position right = n - 1;
  for (;;) {
    if (left < right) {
      const sort_steps::Split split = sort_steps::Partition(run.data(), left, right, scans);
      // The right part waits; the left part is sorted next with the same left bound.
      if (split.i < right) {
        pending.push_back({split.i, right});
        if (pending.size() > most_pending) most_pending = pending.size();
      }
      right = split.j;
      if (left < right) continue;
    }

    if (pending.empty()) return most_pending;
    left = pending.back().left;
    right = pending.back().right;
    pending.pop_back();
  }
}

}  // namespace sort_run_detail

/// Sorts `run` in place by the line that `key_of` gives for each element: an iterative
/// quicksort with a middle pivot, Hoare partitioning, and the right part always deferred on a
/// stack while the left part is sorted at once. Elements are exchanged with swap, never copied.
/// Elements with equal keys end in the order these steps leave them (the sort is not stable).
/// Returns the most ranges that were pending at once, at most (size - 1) / 2.
template <class T, class KeyOf>
std::size_t QuickSortRun(std::span<T> run, Direction direction, KeyOf key_of) {
  // A view, not a string: a key made afresh for each call would be gone before it is compared.
  static_assert(std::is_same_v<std::invoke_result_t<KeyOf&, T&>, Line>,
                "key_of must give a view of a line that lives in the run's text");
  const sort_steps::KeyOrdering<T, KeyOf> order(std::move(key_of));
  // The sense of both scans is fixed here, once per call.
  if (direction == Direction::kAscending) {
    return sort_run_detail::QuickSort(run, sort_steps::AscendingScans<decltype(order)>{order});
  }
  return sort_run_detail::QuickSort(run, sort_steps::DescendingScans<decltype(order)>{order});
}

}  // namespace kestrane
