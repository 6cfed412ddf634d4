#include "sort/description_sort.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "sort/bounded_sort.h"
#include "sort/prepared_line.h"

namespace kestrane {

namespace {

/// A file line and the description lines below it, as positions in the run.
struct Block {
  std::size_t first;
  std::size_t count;
};

/// The order of blocks: by their file lines in the run's direction, and blocks whose file lines
/// are equal in the order they had, in either direction. No two blocks are equal, so every
/// correct sort gives this one result, the stable sort's, on any number of threads.
class BlockOrdering {
 public:
  /// A partition's pivot: its block and its file line made ready for many comparisons.
  struct Pivot {
    PreparedLine line;
    std::size_t first;
  };

  BlockOrdering(std::span<const Line> files, Direction direction, LineOrder order)
      : files_(files),
        descending_(direction != Direction::kAscending),
        case_blind_(order == LineOrder::kIgnoreCase) {}

  /// Returns the pivot made from `block`.
  Pivot MakePivot(const Block& block) const {
    return {PreparedLine(files_[block.first]), block.first};
  }

  /// Returns the order of `block` against `pivot`: negative when it goes first.
  int Compare(const Block& block, const Pivot& pivot) const {
    const int line_order = case_blind_
                               ? CompareLinesIgnoringCase(files_[block.first], files_[pivot.first])
                               : pivot.line.Compare(files_[block.first]);
    return Decide(line_order, block.first, pivot.first);
  }

  /// Returns the order of `a` against `b`: negative when `a` goes first.
  int Compare(const Block& a, const Block& b) const {
    const Line line_a = files_[a.first];
    const Line line_b = files_[b.first];
    const int line_order =
        case_blind_ ? CompareLinesIgnoringCase(line_a, line_b) : CompareLines(line_a, line_b);
    return Decide(line_order, a.first, b.first);
  }

 private:
  int Decide(int line_order, std::size_t a_first, std::size_t b_first) const {
    if (line_order != 0) return descending_ ? -line_order : line_order;
    return a_first < b_first ? -1 : (a_first > b_first ? 1 : 0);
  }

  std::span<const Line> files_;
  bool descending_;
  bool case_blind_;
};

}  // namespace

bool IsDescriptionLine(Line line) {
  return !line.empty() && (line.front() == ' ' || line.front() == '\t');
}

bool SortLinesKeepingDescriptions(std::span<Line> run, Direction direction,
                                  const SortOptions& options, LineOrder order) {
  const auto first_file = std::find_if_not(run.begin(), run.end(), IsDescriptionLine);
  const std::span<Line> files(first_file, run.end());

  std::vector<Block> blocks;
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (IsDescriptionLine(files[k])) {
      ++blocks.back().count;
    } else {
      blocks.push_back({k, 1});
    }
  }
  if (blocks.size() < 2) return true;

  // The blocks are moved by reference; the lines are laid out again once at the end. Blocks
  // whose file lines are equal keep their order, so that sorting again moves nothing. The
  // direction is in the order itself, so the scans are the ascending ones.
  if (!SortRun(std::span<Block>(blocks), Direction::kAscending,
               BlockOrdering(files, direction, order), options)) {
    return false;
  }
  std::vector<Line> sorted;
  sorted.reserve(files.size());
  for (const Block& block : blocks) {
    const auto start = files.begin() + static_cast<std::ptrdiff_t>(block.first);
    sorted.insert(sorted.end(), start, start + static_cast<std::ptrdiff_t>(block.count));
  }
  std::copy(sorted.begin(), sorted.end(), files.begin());
  return true;
}

}  // namespace kestrane
