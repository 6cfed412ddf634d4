// Fuzz target: the line sort against a plain oracle. The input's lines (split at LF) are sorted
// both ways, by SortLines and by SortLinesKeepingDescriptions, and checked against std::sort
// with the byte-by-byte line order of the tests' list model. The case-blind order is checked the
// same way against a folding oracle. sort_threads_fuzz checks the sort on several threads.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/sort_fuzz_lines.h"
#include "sort/description_sort.h"
#include "sort/line.h"
#include "sort/line_sort.h"
#include "sort/sort_run.h"
#include "testing/list_model.h"

namespace kestrane {
namespace {

using sort_fuzz::Mismatch;

int OracleCompare(Line a, Line b) {
  if (testing::OrdersBefore(a, b)) return -1;
  return testing::OrdersBefore(b, a) ? 1 : 0;
}

int Sign(int value) { return (value > 0) - (value < 0); }

/// True when both hold the same lines by value, in the same order.
bool SameText(std::span<const Line> a, std::span<const Line> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

/// True when `sorted` holds exactly the views of `original` (the same text at the same place),
/// each once: lines were exchanged, never copied or changed.
bool SameViews(std::span<const Line> original, std::span<const Line> sorted) {
  const auto by_place = [](Line a, Line b) {
    return std::less<const char*>()(a.data(), b.data()) ||
           (a.data() == b.data() && a.size() < b.size());
  };
  std::vector<Line> a(original.begin(), original.end());
  std::vector<Line> b(sorted.begin(), sorted.end());
  std::sort(a.begin(), a.end(), by_place);
  std::sort(b.begin(), b.end(), by_place);
  const auto same_place = [](Line x, Line y) {
    return x.data() == y.data() && x.size() == y.size();
  };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_place);
}

bool OracleIsDescription(Line line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

/// A line beside its upper-case form, for the case-blind oracle to fold each line once.
struct FoldedLine {
  Line line;
  std::string folded;
};

std::vector<FoldedLine> Folded(std::span<const Line> lines) {
  std::vector<FoldedLine> folded;
  folded.reserve(lines.size());
  for (const Line line : lines) {
    std::string text(line);
    for (char& c : text) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    folded.push_back({line, std::move(text)});
  }
  return folded;
}

/// The case-blind order, written plainly: both lines folded to upper case and compared by the
/// list model's order, then the lines themselves when they are equal but for case.
bool CaseBlindOracleBefore(const FoldedLine& a, const FoldedLine& b) {
  if (testing::OrdersBefore(a.folded, b.folded)) return true;
  if (testing::OrdersBefore(b.folded, a.folded)) return false;
  return testing::OrdersBefore(a.line, b.line);
}

/// Checks the case-blind sort in both directions: the oracle's order, descending its exact
/// reverse, and with descriptions kept, blocks by their file lines.
void CheckCaseBlind(std::span<const Line> lines) {
  const std::vector<FoldedLine> folded = Folded(lines);
  std::vector<FoldedLine> oracle_order = folded;
  std::sort(oracle_order.begin(), oracle_order.end(), CaseBlindOracleBefore);
  std::vector<Line> expected;
  for (const FoldedLine& line : oracle_order) expected.push_back(line.line);
  for (std::size_t k = 1; k < lines.size(); ++k) {
    const int order = CompareLinesIgnoringCase(lines[k - 1], lines[k]);
    const int oracle = CaseBlindOracleBefore(folded[k - 1], folded[k])   ? -1
                       : CaseBlindOracleBefore(folded[k], folded[k - 1]) ? 1
                                                                         : 0;
    if (Sign(order) != oracle) Mismatch("CompareLinesIgnoringCase differs from the oracle");
  }
  std::vector<Line> ascending(lines.begin(), lines.end());
  SortLines(ascending, Direction::kAscending, {}, LineOrder::kIgnoreCase);
  if (!SameViews(lines, ascending)) Mismatch("case-blind: the views are not the lines given");
  if (!SameText(ascending, expected)) Mismatch("case-blind: not the oracle's order");
  std::vector<Line> descending(lines.begin(), lines.end());
  SortLines(descending, Direction::kDescending, {}, LineOrder::kIgnoreCase);
  std::reverse(descending.begin(), descending.end());
  if (!SameText(descending, ascending)) Mismatch("case-blind descending is not the reverse");
  // Where each line's folded form lies, for the block checks below.
  std::map<const char*, const FoldedLine*> folded_at;
  for (const FoldedLine& line : folded) folded_at.emplace(line.line.data(), &line);
  const auto folded_of = [&](Line line) -> const FoldedLine& { return *folded_at.at(line.data()); };
  for (const Direction direction : {Direction::kAscending, Direction::kDescending}) {
    std::vector<Line> one(lines.begin(), lines.end());
    SortLinesKeepingDescriptions(one, direction, {}, LineOrder::kIgnoreCase);
    if (!SameViews(lines, one)) Mismatch("case-blind blocks: the views are not the lines given");
    // The file lines, in the order the blocks came out, follow the order; identical ones keep
    // their file order.
    const FoldedLine* previous = nullptr;
    for (std::size_t k = 0; k < one.size(); ++k) {
      if (OracleIsDescription(one[k])) continue;
      const FoldedLine& current = folded_of(one[k]);
      if (previous != nullptr) {
        const bool before = CaseBlindOracleBefore(*previous, current);
        const bool after = CaseBlindOracleBefore(current, *previous);
        if (direction == Direction::kAscending ? after : before) {
          Mismatch("case-blind blocks out of order");
        }
        if (!before && !after && previous->line.data() > current.line.data()) {
          Mismatch("case-blind blocks with identical file lines left their file order");
        }
      }
      previous = &current;
    }
  }
}

/// The blocks of a run from `first_file` on: each a file line and the description lines below it.
std::vector<std::span<const Line>> BlocksOf(std::span<const Line> run, std::size_t first_file) {
  std::vector<std::span<const Line>> blocks;
  for (std::size_t k = first_file; k < run.size();) {
    std::size_t end = k + 1;
    while (end < run.size() && OracleIsDescription(run[end])) ++end;
    blocks.push_back(run.subspan(k, end - k));
    k = end;
  }
  return blocks;
}

/// Checks one direction of SortLinesKeepingDescriptions: the leading description lines stay
/// put, every block comes out whole (the same views in the same order), each block once, the
/// blocks are ordered by their file lines, and blocks with equal file lines keep their file
/// order. Returns the file lines in their new order.
std::vector<Line> CheckKeepingDescriptions(std::span<const Line> lines, Direction direction) {
  std::vector<Line> run(lines.begin(), lines.end());
  SortLinesKeepingDescriptions(run, direction);

  std::size_t first_file = 0;
  while (first_file < lines.size() && OracleIsDescription(lines[first_file])) ++first_file;
  for (std::size_t k = 0; k < first_file; ++k) {
    if (run[k].data() != lines[k].data()) Mismatch("a leading description line moved");
  }

  // Each block of the input, by where its file line's text lies.
  std::map<const char*, std::span<const Line>> unused;
  for (const auto block : BlocksOf(lines, first_file)) unused.emplace(block[0].data(), block);
  std::vector<Line> file_lines;
  for (const auto block : BlocksOf(run, first_file)) {
    const auto original = unused.find(block[0].data());
    if (original == unused.end()) Mismatch("a block starts with a line that starts no block");
    const auto same = [](Line x, Line y) { return x.data() == y.data() && x.size() == y.size(); };
    if (!std::equal(block.begin(), block.end(), original->second.begin(), original->second.end(),
                    same)) {
      Mismatch("a block did not come out whole");
    }
    unused.erase(original);
    file_lines.push_back(block[0]);
  }
  if (!unused.empty()) Mismatch("a block was lost");
  for (std::size_t k = 1; k < file_lines.size(); ++k) {
    const int order = OracleCompare(file_lines[k - 1], file_lines[k]);
    if (direction == Direction::kAscending ? order > 0 : order < 0) {
      Mismatch("blocks out of order");
    }
    // The lines lie in the buffer in file order.
    if (order == 0 && file_lines[k - 1].data() > file_lines[k].data()) {
      Mismatch("blocks with equal file lines left their file order");
    }
  }
  return file_lines;
}

}  // namespace
}  // namespace kestrane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  const std::vector<Line> lines = sort_fuzz::LinesOf(data, size);

  for (std::size_t k = 1; k < lines.size(); ++k) {
    if (Sign(CompareLines(lines[k - 1], lines[k])) != OracleCompare(lines[k - 1], lines[k])) {
      Mismatch("CompareLines differs from the oracle");
    }
  }

  std::vector<Line> expected = lines;
  std::sort(expected.begin(), expected.end(), testing::OrdersBefore);

  std::vector<Line> ascending = lines;
  SortLines(ascending, Direction::kAscending);
  if (!SameViews(lines, ascending)) Mismatch("ascending: the views are not the lines given");
  if (!SameText(ascending, expected)) Mismatch("ascending: not the oracle's order");

  std::vector<Line> descending = lines;
  SortLines(descending, Direction::kDescending);
  if (!SameViews(lines, descending)) Mismatch("descending: the views are not the lines given");
  std::reverse(descending.begin(), descending.end());
  if (!SameText(descending, ascending)) Mismatch("descending is not ascending reversed");

  // The sort's own record of its pending stack stays within the bound it is sized for.
  std::vector<Line> counted = lines;
  const std::size_t most_pending =
      QuickSortRun(std::span<Line>(counted), Direction::kAscending, [](Line line) { return line; });
  if (most_pending > (lines.size() - 1) / 2) Mismatch("more ranges pending than (n - 1) / 2");

  CheckCaseBlind(lines);

  std::vector<Line> files_up = CheckKeepingDescriptions(lines, Direction::kAscending);
  const std::vector<Line> files_down = CheckKeepingDescriptions(lines, Direction::kDescending);
  std::reverse(files_up.begin(), files_up.end());
  if (!SameText(files_up, files_down)) Mismatch("descending blocks are not ascending reversed");
  return 0;
}
