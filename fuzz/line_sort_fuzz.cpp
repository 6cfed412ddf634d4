// Fuzz target: the line sort against a plain oracle. The input's lines (split at LF) are sorted
// both ways, by SortLines and by SortLinesKeepingDescriptions, and checked against std::sort
// with the byte-by-byte line order of the tests' list model; on several threads they give the
// one-thread result. The case-blind order is checked the same way against a folding oracle.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "sort/description_sort.h"
#include "sort/line.h"
#include "sort/line_sort.h"
#include "sort/sort_run.h"
#include "testing/list_model.h"

namespace kestrane {
namespace {

/// Stops the run with `what`, so that the fuzzer keeps the input as a crash.
[[noreturn]] void Mismatch(const char* what) {
  std::fprintf(stderr, "line sort mismatch: %s\n", what);
  std::abort();
}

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

/// True when both hold the same views (the same text at the same place) in the same order.
bool SamePlaces(std::span<const Line> a, std::span<const Line> b) {
  const auto same_place = [](Line x, Line y) {
    return x.data() == y.data() && x.size() == y.size();
  };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_place);
}

bool OracleIsDescription(Line line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

/// The case-blind order, written plainly: both lines folded to upper case and compared by the
/// list model's order, then the lines themselves when they are equal but for case.
bool CaseBlindOracleBefore(Line a, Line b) {
  const auto folded = [](Line line) {
    std::string text(line);
    for (char& c : text) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
  };
  const std::string fa = folded(a);
  const std::string fb = folded(b);
  if (testing::OrdersBefore(fa, fb)) return true;
  if (testing::OrdersBefore(fb, fa)) return false;
  return testing::OrdersBefore(a, b);
}

/// Checks the case-blind sort in both directions, on one thread and on several: the oracle's
/// order, descending its exact reverse, and with descriptions kept, blocks by their file lines.
void CheckCaseBlind(std::span<const Line> lines, const SortOptions& threaded) {
  std::vector<Line> expected(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end(), CaseBlindOracleBefore);
  for (std::size_t k = 1; k < lines.size(); ++k) {
    const int order = CompareLinesIgnoringCase(lines[k - 1], lines[k]);
    const int oracle = CaseBlindOracleBefore(lines[k - 1], lines[k])   ? -1
                       : CaseBlindOracleBefore(lines[k], lines[k - 1]) ? 1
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
  // Threads cost the fuzzer much of its speed: one direction shows that the order reaches them.
  std::vector<Line> on_threads(lines.begin(), lines.end());
  SortLines(on_threads, Direction::kAscending, threaded, LineOrder::kIgnoreCase);
  if (!SamePlaces(ascending, on_threads)) Mismatch("case-blind: threads give another permutation");
  for (const Direction direction : {Direction::kAscending, Direction::kDescending}) {
    std::vector<Line> one(lines.begin(), lines.end());
    SortLinesKeepingDescriptions(one, direction, {}, LineOrder::kIgnoreCase);
    if (direction == Direction::kAscending) {
      std::vector<Line> many(lines.begin(), lines.end());
      SortLinesKeepingDescriptions(many, direction, threaded, LineOrder::kIgnoreCase);
      if (!SamePlaces(one, many)) Mismatch("case-blind: threads give other blocks");
    }
    if (!SameViews(lines, one)) Mismatch("case-blind blocks: the views are not the lines given");
    // The file lines, in the order the blocks came out, follow the order; identical ones keep
    // their file order.
    Line previous;
    bool first = true;
    for (std::size_t k = 0; k < one.size(); ++k) {
      if (OracleIsDescription(one[k])) continue;
      if (!first) {
        const bool before = CaseBlindOracleBefore(previous, one[k]);
        const bool after = CaseBlindOracleBefore(one[k], previous);
        if (direction == Direction::kAscending ? after : before) {
          Mismatch("case-blind blocks out of order");
        }
        if (!before && !after && previous.data() > one[k].data()) {
          Mismatch("case-blind blocks with identical file lines left their file order");
        }
      }
      previous = one[k];
      first = false;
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
  // The lines are views into one buffer, as a loaded list's lines are.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<Line> lines;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }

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

  // On several threads, handing on parts of a few lines, the same permutation as on one.
  SortThreads threads;
  threads.count = 3;
  threads.start = [](std::function<void()> work) { return std::thread(std::move(work)); };
  threads.threshold = 2;
  threads.smallest_part = 2;
  SortOptions threaded;
  threaded.threads = &threads;
  for (const Direction direction : {Direction::kAscending, Direction::kDescending}) {
    std::vector<Line> one_thread = lines;
    SortLines(one_thread, direction);
    std::vector<Line> on_threads = lines;
    SortLines(on_threads, direction, threaded);
    if (!SamePlaces(one_thread, on_threads)) Mismatch("threads give another permutation");
    std::vector<Line> blocks_one = lines;
    SortLinesKeepingDescriptions(blocks_one, direction);
    std::vector<Line> blocks_threaded = lines;
    SortLinesKeepingDescriptions(blocks_threaded, direction, threaded);
    if (!SamePlaces(blocks_one, blocks_threaded)) Mismatch("threads give other blocks");
  }

  // The sort's own record of its pending stack stays within the bound it is sized for.
  std::vector<Line> counted = lines;
  const std::size_t most_pending =
      QuickSortRun(std::span<Line>(counted), Direction::kAscending, [](Line line) { return line; });
  if (most_pending > (lines.size() - 1) / 2) Mismatch("more ranges pending than (n - 1) / 2");

  CheckCaseBlind(lines, threaded);

  std::vector<Line> files_up = CheckKeepingDescriptions(lines, Direction::kAscending);
  const std::vector<Line> files_down = CheckKeepingDescriptions(lines, Direction::kDescending);
  std::reverse(files_up.begin(), files_up.end());
  if (!SameText(files_up, files_down)) Mismatch("descending blocks are not ascending reversed");
  return 0;
}
