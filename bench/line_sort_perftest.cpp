// Speed of SortLines against std::sort with the same line order, on the same views.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sort/line.h"
#include "host/host_process.h"
#include "sort/line_sort.h"
#include "sort/sort_run.h"

namespace kestrane {
namespace {

enum class Shape { kRandom, kSorted, kReversed, kManyEqual, kLongPrefixes, kAgainstMiddlePivot };

/// A list held as one text buffer and views into it, as a loaded list file is.
struct List {
  std::string text;
  std::vector<Line> lines;
};

/// Returns a list line: a file name, a size and a short description.
std::string ListLine(std::mt19937& random) {
  std::uniform_int_distribution<int> name_char('A', 'Z');
  std::uniform_int_distribution<int> name_length(1, 8);
  std::uniform_int_distribution<int> size(1, 999999);
  std::uniform_int_distribution<int> description_char(0x20, 0xFE);
  std::string line;
  for (int k = name_length(random); k > 0; --k) line += static_cast<char>(name_char(random));
  line += ".ZIP";
  line.resize(13, ' ');
  line += std::to_string(size(random));
  line += "  ";
  for (int k = 0; k < 30; ++k) line += static_cast<char>(description_char(random));
  return line;
}

/// List lines laid out so that the middle line of every range is the smallest left: each
/// partition of the plain middle-pivot quicksort splits off one line.
std::vector<std::string> AgainstTheMiddlePivot(std::size_t count, std::mt19937& random) {
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < count; ++k) lines.push_back(ListLine(random));
  std::sort(lines.begin(), lines.end(),
            [](const std::string& a, const std::string& b) { return CompareLines(a, b) < 0; });
  std::vector<std::size_t> at(count);  // at[position] = the line that stands there now
  for (std::size_t k = 0; k < count; ++k) at[k] = k;
  std::vector<std::string> laid_out(count);
  for (std::size_t left = 0; left < count; ++left) {
    const std::size_t mid = (left + count - 1) / 2;
    laid_out[at[mid]] = lines[left];
    std::swap(at[left], at[mid]);
  }
  return laid_out;
}

std::vector<std::string> LinesOfShape(Shape shape, std::size_t count) {
  std::mt19937 random(static_cast<unsigned>(count));
  std::vector<std::string> lines;
  lines.reserve(count);
  switch (shape) {
    case Shape::kAgainstMiddlePivot:
      return AgainstTheMiddlePivot(count, random);
    case Shape::kRandom:
    case Shape::kSorted:
    case Shape::kReversed:
      for (std::size_t k = 0; k < count; ++k) lines.push_back(ListLine(random));
      break;
    case Shape::kManyEqual: {
      std::vector<std::string> few;
      for (int k = 0; k < 10; ++k) few.push_back(ListLine(random));
      std::uniform_int_distribution<std::size_t> pick(0, few.size() - 1);
      for (std::size_t k = 0; k < count; ++k) lines.push_back(few[pick(random)]);
      break;
    }
    case Shape::kLongPrefixes: {
      const std::string prefix =
          "DESCRIPTION OF THE AREA'S FILES, SHARED BY EVERY LINE: " + std::string(40, '=');
      for (std::size_t k = 0; k < count; ++k) lines.push_back(prefix + ListLine(random));
      break;
    }
  }
  const auto before = [](const std::string& a, const std::string& b) {
    return CompareLines(a, b) < 0;
  };
  if (shape == Shape::kSorted) std::sort(lines.begin(), lines.end(), before);
  if (shape == Shape::kReversed) {
    std::sort(lines.begin(), lines.end(), before);
    std::reverse(lines.begin(), lines.end());
  }
  return lines;
}

/// Returns the list of one shape and size, made once and kept for every benchmark that uses it.
const List& ListOf(Shape shape, std::size_t count) {
  static std::map<std::pair<Shape, std::size_t>, std::unique_ptr<List>> made;
  std::unique_ptr<List>& list = made[{shape, count}];
  if (!list) {
    list = std::make_unique<List>();
    const std::vector<std::string> lines = LinesOfShape(shape, count);
    std::vector<std::size_t> starts;
    for (const std::string& line : lines) {
      starts.push_back(list->text.size());
      list->text += line;
    }
    for (std::size_t k = 0; k < lines.size(); ++k) {
      list->lines.push_back(Line(list->text).substr(starts[k], lines[k].size()));
    }
  }
  return *list;
}

void SortWithSortLines(std::span<Line> lines) { SortLines(lines, Direction::kAscending); }

/// SortLines with every processor the process may use, as the program sorts a large run.
void SortWithThreads(std::span<Line> lines) {
  static const SortThreads threads = [] {
    SortThreads all;
    all.count = UsableProcessors();
    all.start = StartSignalFreeThread;
    return all;
  }();
  SortOptions options;
  options.threads = &threads;
  SortLines(lines, Direction::kAscending, options);
}

/// The quicksort's own steps on one thread, on the views alone: no heads, no depth bound.
void SortWithDescribedSteps(std::span<Line> lines) {
  QuickSortRun(lines, Direction::kAscending, [](Line line) { return line; });
}

void SortWithStdSort(std::span<Line> lines) {
  std::sort(lines.begin(), lines.end(), [](Line a, Line b) { return CompareLines(a, b) < 0; });
}

void BM_Sort(benchmark::State& state, void (*sort)(std::span<Line>), Shape shape) {
  const List& list = ListOf(shape, static_cast<std::size_t>(state.range(0)));
  std::vector<Line> lines(list.lines.size());
  for (auto _ : state) {
    // Copying the views back costs the same for both sorts and is small beside the sort.
    std::copy(list.lines.begin(), list.lines.end(), lines.begin());
    sort(lines);
    benchmark::DoNotOptimize(lines.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

#define KESTRANE_SORT_BENCHMARKS(name, shape)                            \
  BENCHMARK_CAPTURE(BM_Sort, name##_SortLines, SortWithSortLines, shape) \
      ->Arg(1600)                                                        \
      ->Arg(1000000)                                                     \
      ->Unit(benchmark::kMicrosecond);                                   \
  BENCHMARK_CAPTURE(BM_Sort, name##_StdSort, SortWithStdSort, shape)     \
      ->Arg(1600)                                                        \
      ->Arg(1000000)                                                     \
      ->Unit(benchmark::kMicrosecond)

KESTRANE_SORT_BENCHMARKS(random, Shape::kRandom);
KESTRANE_SORT_BENCHMARKS(sorted, Shape::kSorted);
KESTRANE_SORT_BENCHMARKS(reversed, Shape::kReversed);
KESTRANE_SORT_BENCHMARKS(many_equal, Shape::kManyEqual);
KESTRANE_SORT_BENCHMARKS(long_prefixes, Shape::kLongPrefixes);

// The sort step of a large run on every processor, and on one thread: against the quicksort's
// own steps on the views (the heads' gain, and the threads').
BENCHMARK_CAPTURE(BM_Sort, random_Threads, SortWithThreads, Shape::kRandom)
    ->Arg(1000000)
    ->Arg(4000000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Sort, random_DescribedSteps, SortWithDescribedSteps, Shape::kRandom)
    ->Arg(1000000)
    ->Arg(4000000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// A list built against the middle pivot, beside a random list of the same size.
BENCHMARK_CAPTURE(BM_Sort, hostile_SortLines, SortWithSortLines, Shape::kAgainstMiddlePivot)
    ->Arg(400000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Sort, random_SortLines, SortWithSortLines, Shape::kRandom)
    ->Arg(400000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
