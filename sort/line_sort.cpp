#include "sort/line_sort.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sort/bounded_sort.h"
#include "sort/headed_line.h"
#include "sort/sort_steps.h"

namespace kestrane {

namespace {

/// The fewest lines of a run for which heads are worth making: below it the run's text stays
/// in the processor's caches and the heads save nothing.
constexpr std::size_t kFewestLinesForHeads = 16'384;

/// The entries with heads take 24 bytes a line; they are made only when that is at most half
/// the run's text, so that memory stays within one and a half times the list.
constexpr std::size_t kTextBytesPerHeadedLine = 2 * sizeof(HeadedLine);

/// True when the heads are worth their memory: the run is large and its lines, which lie in
/// file order in one buffer until they are sorted, are long enough on average.
bool HeadsPayOff(std::span<const Line> run) {
  if (run.size() < kFewestLinesForHeads) return false;
  const auto first = reinterpret_cast<std::uintptr_t>(run.front().data());
  const auto end = reinterpret_cast<std::uintptr_t>(run.back().data() + run.back().size());
  if (end < first) return false;  // not in file order: no estimate of the text
  return end - first >= kTextBytesPerHeadedLine * run.size();
}

}  // namespace

bool SortLines(std::span<Line> run, Direction direction, const SortOptions& options,
               LineOrder order) {
  const auto identity = [](Line line) { return line; };
  if (order == LineOrder::kIgnoreCase) {
    return SortRun(run, direction,
                   sort_steps::CaseBlindKeyOrdering<Line, decltype(identity)>(identity), options);
  }
  if (HeadsPayOff(run)) {
    std::vector<HeadedLine> entries;
    entries.reserve(run.size());
    for (const Line line : run) entries.push_back(HeadedLine::Of(line));
    if (!SortRun(std::span<HeadedLine>(entries), direction, HeadedLineOrdering{}, options)) {
      return false;
    }
    std::transform(entries.begin(), entries.end(), run.begin(),
                   [](const HeadedLine& entry) { return entry.line; });
    return true;
  }
  return SortRun(run, direction, sort_steps::KeyOrdering<Line, decltype(identity)>(identity),
                 options);
}

}  // namespace kestrane
