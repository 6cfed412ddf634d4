#include "sort/description_sort.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kestrane {

namespace {

/// A file line and the description lines below it, as positions in the run.
struct Block {
  std::size_t first;
  std::size_t count;
};

}  // namespace

bool IsDescriptionLine(Line line) {
  return !line.empty() && (line.front() == ' ' || line.front() == '\t');
}

void SortLinesKeepingDescriptions(std::span<Line> run, Direction direction) {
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
  if (blocks.size() < 2) return;

  // The blocks are moved by reference; the lines are laid out again once at the end. Blocks
  // whose file lines are equal keep their order, so that sorting again moves nothing.
  const auto file_line = [files](const Block& block) { return files[block.first]; };
  if (direction == Direction::kAscending) {
    std::stable_sort(blocks.begin(), blocks.end(), [&](const Block& a, const Block& b) {
      return CompareLines(file_line(a), file_line(b)) < 0;
    });
  } else {
    std::stable_sort(blocks.begin(), blocks.end(), [&](const Block& a, const Block& b) {
      return CompareLines(file_line(a), file_line(b)) > 0;
    });
  }
  std::vector<Line> sorted;
  sorted.reserve(files.size());
  for (const Block& block : blocks) {
    const auto start = files.begin() + static_cast<std::ptrdiff_t>(block.first);
    sorted.insert(sorted.end(), start, start + static_cast<std::ptrdiff_t>(block.count));
  }
  std::copy(sorted.begin(), sorted.end(), files.begin());
}

}  // namespace kestrane
