#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>

#include "sort/line.h"

namespace kestrane {

/// The order of a run: 0 ascending, anything else descending.
enum class Direction : std::int16_t { kAscending = 0, kDescending = 1 };

/// The threads a sort may use besides the caller's own.
struct SortThreads {
  /// Starts a thread that runs `work`; throws std::system_error when none can be started.
  using Starter = std::function<std::thread(std::function<void()> work)>;

  /// How many threads may sort one run at once, the caller's included; 1 or less: only the
  /// caller's.
  unsigned count = 1;
  /// Starts each helper thread.
  Starter start;
  /// The fewest lines of a run that are sorted on several threads: below it, starting the
  /// threads costs more than they gain.
  std::size_t threshold = 200'000;
  /// The fewest lines of a part of a run that is handed to another thread.
  std::size_t smallest_part = 16'384;
};

/// How a sort runs besides its order.
struct SortOptions {
  /// The threads it may use; none: only the caller's thread.
  const SortThreads* threads = nullptr;
  /// Asked on the caller's thread between partitions, every few thousand lines of work, and
  /// every few milliseconds while other threads sort; true stops the sort.
  std::function<bool()> stop;
};

/// Sorts the run of lines in place by exchanging the views, never the text: an iterative
/// quicksort with a middle pivot, Hoare partitioning, and the right part always deferred. A
/// range partitioned deeper than twice the logarithm of the run's size is finished by a sort
/// bounded to n log n steps, so no list makes the sort slow; equal lines are identical, so the
/// result is byte for byte that of the quicksort's own steps. Large runs are sorted on several
/// threads by the same steps, with the same result. Returns false when `options.stop` stopped
/// the sort: the run then holds its lines in no particular order. The lines compare in `order`;
/// in the case-blind order too only identical lines are equal, so the result is the same.
bool SortLines(std::span<Line> run, Direction direction, const SortOptions& options = {},
               LineOrder order = LineOrder::kBytes);

}  // namespace kestrane
