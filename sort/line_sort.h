#pragma once

#include <cstdint>
#include <span>

#include "sort/line.h"

namespace kestrane {

/// The order of a run: 0 ascending, anything else descending.
enum class Direction : std::int16_t { kAscending = 0, kDescending = 1 };

/// Sorts the run of lines in place by exchanging the views, never the text: an iterative
/// quicksort with a middle pivot, Hoare partitioning, and the right part always deferred.
void SortLines(std::span<Line> run, Direction direction);

}  // namespace kestrane
