#pragma once

#include <cstddef>
#include <utility>

#include "sort/line.h"
#include "sort/line_sort.h"
#include "sort/prepared_line.h"

namespace kestrane::sort_steps {

/// A position in a run. Signed: j steps to L - 1 when a range ends at 0.
using Position = std::ptrdiff_t;

/// The order of elements whose line is the one `key_of` gives: the line order. An ordering
/// tells the sort how its elements compare; another order of lines (or elements that carry
/// part of their line) fits the sort by providing the same three members.
template <class T, class KeyOf>
class KeyOrdering {
 public:
  /// The pivot of a partition, made ready to be compared with many elements.
  using Pivot = PreparedLine;

  explicit KeyOrdering(KeyOf key_of) : key_of_(std::move(key_of)) {}

  /// Returns the pivot made from `element`, which stays in the run while the pivot is used.
  Pivot MakePivot(const T& element) const { return Pivot(key_of_(element)); }

  /// Returns the order of `element` against `pivot`: negative when it orders first.
  int Compare(const T& element, const Pivot& pivot) const {
    return pivot.Compare(key_of_(element));
  }

  /// Returns the order of `a` against `b`: negative when `a` orders first.
  int Compare(const T& a, const T& b) const { return CompareLines(key_of_(a), key_of_(b)); }

 private:
  KeyOf key_of_;
};

/// The case-blind order of elements whose line is the one `key_of` gives: CompareLinesIgnoringCase.
/// Its pivot is the line itself, since folding the case leaves no head to prepare.
template <class T, class KeyOf>
class CaseBlindKeyOrdering {
 public:
  /// The pivot of a partition: its line.
  struct Pivot {
    Line line;
  };

  explicit CaseBlindKeyOrdering(KeyOf key_of) : key_of_(std::move(key_of)) {}

  /// Returns the pivot made from `element`, which stays in the run while the pivot is used.
  Pivot MakePivot(const T& element) const { return {key_of_(element)}; }

  /// Returns the order of `element` against `pivot`: negative when it orders first.
  int Compare(const T& element, const Pivot& pivot) const {
    return CompareLinesIgnoringCase(key_of_(element), pivot.line);
  }

  /// Returns the order of `a` against `b`: negative when `a` orders first.
  int Compare(const T& a, const T& b) const {
    return CompareLinesIgnoringCase(key_of_(a), key_of_(b));
  }

 private:
  KeyOf key_of_;
};

/// The two scans of an ascending run: the left scan passes elements before the pivot, the right
/// scan elements after it.
template <class Ordering>
struct AscendingScans {
  const Ordering& order;

  template <class T, class Pivot>
  bool LeftPasses(const T& element, const Pivot& pivot) const {
    return order.Compare(element, pivot) < 0;
  }
  template <class T, class Pivot>
  bool RightPasses(const T& element, const Pivot& pivot) const {
    return order.Compare(element, pivot) > 0;
  }
  /// True when `a` belongs before `b` in the sorted run.
  template <class T>
  bool Before(const T& a, const T& b) const {
    return order.Compare(a, b) < 0;
  }
};

/// The two scans of a descending run: the senses of the ascending scans swapped.
template <class Ordering>
struct DescendingScans {
  const Ordering& order;

  template <class T, class Pivot>
  bool LeftPasses(const T& element, const Pivot& pivot) const {
    return order.Compare(element, pivot) > 0;
  }
  template <class T, class Pivot>
  bool RightPasses(const T& element, const Pivot& pivot) const {
    return order.Compare(element, pivot) < 0;
  }
  /// True when `a` belongs before `b` in the sorted run.
  template <class T>
  bool Before(const T& a, const T& b) const {
    return order.Compare(a, b) > 0;
  }
};

/// Where a partition ended: the first position of the right part and the last of the left.
struct Split {
  Position i;
  Position j;
};

/// Partitions `left..right` of `run` (left < right) around the element in the middle, by Hoare's
/// steps: the pivot is taken again from `mid` after each exchange, and `mid` follows the pivot
/// element when it is moved, so the pivot stays the same value for the whole partition.
#if defined(__GNUC__) || defined(__clang__)
#define KESTRANE_SORT_INLINE [[gnu::always_inline]] inline
#else
#define KESTRANE_SORT_INLINE inline
#endif

template <class Scans, class T>
KESTRANE_SORT_INLINE Split Partition(T* run, Position left, Position right, const Scans& scans) {
  Position mid = static_cast<Position>(
      (static_cast<std::size_t>(left) + static_cast<std::size_t>(right)) >> 1);
  Position i = left;
  Position j = right;
  do {
    const auto pivot = scans.order.MakePivot(run[mid]);
    while (scans.LeftPasses(run[i], pivot)) ++i;
    while (scans.RightPasses(run[j], pivot)) --j;
    if (i > j) break;
    if (i < j) {
      if (i == mid) {
        mid = j;
      } else if (j == mid) {
        mid = i;
      }
      using std::swap;
      swap(run[i], run[j]);
    }
    ++i;
    --j;
  } while (i <= j);
  return {i, j};
}

}  // namespace kestrane::sort_steps
