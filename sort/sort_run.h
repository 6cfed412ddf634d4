#pragma once

#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "sort/line.h"
#include "sort/line_sort.h"
#include "sort/prepared_line.h"

namespace kestrane {

namespace sort_run_detail {

/// The scans of an ascending run against a pivot.
struct AscendingOrder {
  /// Returns true when `line` goes before the pivot: the left scan passes it.
  static bool GoesBefore(Line line, const PreparedLine& pivot) { return pivot.Compare(line) < 0; }
  /// Returns true when `line` goes after the pivot: the right scan passes it.
  static bool GoesAfter(Line line, const PreparedLine& pivot) { return pivot.Compare(line) > 0; }
};

/// The scans of a descending run against a pivot: the senses of the ascending run swapped.
struct DescendingOrder {
  /// Returns true when `line` goes before the pivot: the left scan passes it.
  static bool GoesBefore(Line line, const PreparedLine& pivot) { return pivot.Compare(line) > 0; }
  /// Returns true when `line` goes after the pivot: the right scan passes it.
  static bool GoesAfter(Line line, const PreparedLine& pivot) { return pivot.Compare(line) < 0; }
};

/// Sorts `run` by the keys of its elements with the scans of `Order`, by the steps that
/// QuickSortRun describes. Returns the most ranges that were pending at once.
template <class Order, class T, class KeyOf>
std::size_t QuickSort(std::span<T> run, KeyOf& key_of) {
  using Position = std::ptrdiff_t;  // signed: j steps to L - 1 when a range ends at 0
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

  Position left = 0;
  Position right = n - 1;
  for (;;) {
    // Partition left..right around the line in the middle.
    Position mid = static_cast<Position>(
        (static_cast<std::size_t>(left) + static_cast<std::size_t>(right)) >> 1);
    Position i = left;
    Position j = right;
    do {
      const PreparedLine pivot(key_of(run[static_cast<std::size_t>(mid)]));
      while (Order::GoesBefore(key_of(run[static_cast<std::size_t>(i)]), pivot)) ++i;
      while (Order::GoesAfter(key_of(run[static_cast<std::size_t>(j)]), pivot)) --j;
      if (i > j) break;
      if (i < j) {
        // Follow the pivot element when it is moved, so the pivot stays the same value.
        if (i == mid) {
          mid = j;
        } else if (j == mid) {
          mid = i;
        }
        using std::swap;
        swap(run[static_cast<std::size_t>(i)], run[static_cast<std::size_t>(j)]);
      }
      ++i;
      --j;
    } while (i <= j);

    // The right part waits; the left part is sorted next with the same left bound.
    if (i < right) {
      pending.push_back({i, right});
      if (pending.size() > most_pending) most_pending = pending.size();
    }
    right = j;
    if (left < right) continue;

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
  // The sense of both scans is fixed here, once per call.
  if (direction == Direction::kAscending) {
    return sort_run_detail::QuickSort<sort_run_detail::AscendingOrder>(run, key_of);
  }
  return sort_run_detail::QuickSort<sort_run_detail::DescendingOrder>(run, key_of);
}

}  // namespace kestrane
