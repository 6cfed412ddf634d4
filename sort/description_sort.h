#pragma once

#include <span>

#include "sort/line.h"
#include "sort/line_sort.h"

namespace kestrane {

/// True for a line that continues the description of the file line above it: one that begins
/// with a blank or a tab.
bool IsDescriptionLine(Line line);

/// Sorts a run of list lines keeping every file line together with the description lines that
/// follow it: the blocks are ordered by their file lines in the order of SortLines, blocks whose
/// file lines are equal keep the order they had in either direction, and the lines inside a
/// block keep their order. Description lines at the start of the run, with no file line above
/// them, stay where they are. Sorting the result again changes nothing. `options` and `order`
/// as for SortLines; returns false when its stop check stopped the sort, the run then left as
/// it was given.
bool SortLinesKeepingDescriptions(std::span<Line> run, Direction direction,
                                  const SortOptions& options = {},
                                  LineOrder order = LineOrder::kBytes);

}  // namespace kestrane
