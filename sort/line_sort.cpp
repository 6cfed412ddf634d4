#include "sort/line_sort.h"

#include "sort/sort_run.h"

namespace kestrane {

void SortLines(std::span<Line> run, Direction direction) {
  QuickSortRun(run, direction, [](Line line) { return line; });
}

}  // namespace kestrane
