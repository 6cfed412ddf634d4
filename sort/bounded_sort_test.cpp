#include "sort/bounded_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <random>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "sort/description_sort.h"
#include "sort/line.h"
#include "sort/line_sort.h"
#include "sort/sort_run.h"
#include "sort/sort_steps.h"

namespace kestrane {
namespace {

/// Threads that take the threaded path for runs of a few hundred lines and hand on small parts,
/// so that every case below shares its ranges out among the threads.
SortThreads ManyThreads(unsigned count = 4) {
  SortThreads threads;
  threads.count = count;
  threads.start = [](std::function<void()> work) { return std::thread(std::move(work)); };
  threads.threshold = 2;
  threads.smallest_part = 16;
  return threads;
}

/// A list held as one text buffer and views into it, in file order, as a loaded list is.
struct List {
  std::string text;
  std::vector<Line> lines;
};

/// Lays `texts` out in one buffer, one after another, and returns the views.
List ListOf(const std::vector<std::string>& texts) {
  List list;
  for (const std::string& text : texts) list.text += text + "\n";
  std::size_t at = 0;
  for (const std::string& text : texts) {
    list.lines.emplace_back(list.text.data() + at, text.size());
    at += text.size() + 1;
  }
  return list;
}

/// Random lines that share prefixes, repeat, and use bytes above 0x7F: `length` bytes on average.
std::vector<std::string> RandomTexts(std::mt19937& random, std::size_t count, std::size_t length) {
  static const std::vector<std::string> prefixes = {"",         "FILE",       "FILE0000",
                                                    "\x82UTIL", "FILEFILE\xE9", " desc"};
  std::uniform_int_distribution<std::size_t> pick_prefix(0, prefixes.size() - 1);
  std::uniform_int_distribution<std::size_t> pick_length(0, 2 * length);
  std::uniform_int_distribution<int> pick_byte(0, 255);
  std::uniform_int_distribution<int> pick_narrow('A', 'D');
  std::vector<std::string> texts;
  for (std::size_t k = 0; k < count; ++k) {
    if (!texts.empty() && pick_byte(random) < 40) {  // a duplicate of an earlier line
      texts.push_back(texts[std::uniform_int_distribution<std::size_t>(0, k - 1)(random)]);
      continue;
    }
    std::string text = prefixes[pick_prefix(random)];
    const bool narrow = pick_byte(random) < 128;  // few byte values: many long shared prefixes
    for (std::size_t n = pick_length(random); n > 0; --n) {
      text += static_cast<char>(narrow ? pick_narrow(random) : pick_byte(random));
    }
    texts.push_back(text);
  }
  return texts;
}

/// The start of each view: which line of the text stands at each position.
std::vector<const char*> Places(std::span<const Line> lines) {
  std::vector<const char*> places;
  for (const Line line : lines) places.push_back(line.data());
  return places;
}

std::vector<std::string> Texts(std::span<const Line> lines) {
  return {lines.begin(), lines.end()};
}

const auto kIdentity = [](Line line) { return line; };

/// Sorts `lines` with SortRun's bounded steps on one thread.
void SortOnOneThread(std::span<Line> lines, Direction direction) {
  SortRun(lines, direction, sort_steps::KeyOrdering<Line, decltype(kIdentity)>(kIdentity),
          SortOptions{});
}

TEST(BoundedSortTest, ThreadsGiveTheOneThreadPermutation) {
  std::mt19937 random(20260101);
  const SortThreads threads = ManyThreads();
  SortOptions threaded;
  threaded.threads = &threads;
  for (const std::size_t count : {300u, 2000u, 20000u}) {
    for (const std::size_t length : {6u, 60u}) {  // long lines also take the path with heads
      const List list = ListOf(RandomTexts(random, count, length));
      for (const Direction direction : {Direction::kAscending, Direction::kDescending}) {
        std::vector<Line> described = list.lines;
        QuickSortRun(std::span<Line>(described), direction, kIdentity);
        std::vector<Line> one_thread = list.lines;
        SortOnOneThread(one_thread, direction);
        std::vector<Line> on_threads = list.lines;
        ASSERT_TRUE(SortLines(on_threads, direction, threaded));

        // The same lines at the same places: the same permutation, not only the same bytes.
        EXPECT_EQ(Places(on_threads), Places(one_thread)) << count << " " << length;
        EXPECT_EQ(Texts(on_threads), Texts(described)) << count << " " << length;
      }
    }
  }
}

TEST(BoundedSortTest, ThreadsGiveTheDescribedPermutationWhenNoRangeIsTooDeep) {
  // Distinct random lines never come near the depth limit, so every range is partitioned by
  // the quicksort's own steps, on whichever thread.
  std::mt19937 random(7);
  std::vector<std::string> texts;
  for (int k = 0; k < 50000; ++k) texts.push_back(std::to_string(random()) + "-" + std::to_string(k));
  const List list = ListOf(texts);
  const SortThreads threads = ManyThreads(8);
  SortOptions threaded;
  threaded.threads = &threads;
  for (const Direction direction : {Direction::kAscending, Direction::kDescending}) {
    std::vector<Line> described = list.lines;
    QuickSortRun(std::span<Line>(described), direction, kIdentity);
    std::vector<Line> on_threads = list.lines;
    ASSERT_TRUE(SortLines(on_threads, direction, threaded));
    EXPECT_EQ(Places(on_threads), Places(described));
  }
}

/// The run sorted with its description lines by the plain way: the blocks (each a file line
/// and the description lines below it) by std::stable_sort on their file lines, the leading
/// description lines left in front.
std::vector<Line> StableSortOfBlocks(std::span<const Line> run, Direction direction) {
  const auto is_description = [](Line line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
  };
  std::size_t first_file = 0;
  while (first_file < run.size() && is_description(run[first_file])) ++first_file;
  std::vector<std::vector<Line>> blocks;
  for (std::size_t k = first_file; k < run.size(); ++k) {
    if (is_description(run[k])) {
      blocks.back().push_back(run[k]);
    } else {
      blocks.push_back({run[k]});
    }
  }
  std::stable_sort(blocks.begin(), blocks.end(), [direction](const auto& a, const auto& b) {
    const int order = CompareLines(a.front(), b.front());
    return direction == Direction::kAscending ? order < 0 : order > 0;
  });
  std::vector<Line> sorted(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(first_file));
  for (const auto& block : blocks) sorted.insert(sorted.end(), block.begin(), block.end());
  return sorted;
}

TEST(BoundedSortTest, BlocksComeOutAsAStableSortOfThemOnAnyNumberOfThreads) {
  std::mt19937 random(99);
  const SortThreads threads = ManyThreads();
  SortOptions threaded;
  threaded.threads = &threads;
  for (const std::size_t count : {40u, 5000u, 30000u}) {
    std::vector<std::string> texts = RandomTexts(random, count, 12);
    // About every third line a description line of the line above, and a few at the start.
    for (std::size_t k = 0; k < texts.size(); ++k) {
      if (k < 2 || random() % 3 == 0) texts[k] = (k % 2 == 0 ? " " : "\t") + texts[k];
    }
    const List list = ListOf(texts);
    for (const Direction direction : {Direction::kAscending, Direction::kDescending}) {
      const std::vector<Line> expected = StableSortOfBlocks(list.lines, direction);
      std::vector<Line> one_thread = list.lines;
      ASSERT_TRUE(SortLinesKeepingDescriptions(one_thread, direction));
      EXPECT_EQ(Places(one_thread), Places(expected)) << count;
      std::vector<Line> on_threads = list.lines;
      ASSERT_TRUE(SortLinesKeepingDescriptions(on_threads, direction, threaded));
      EXPECT_EQ(Places(on_threads), Places(expected)) << count;
    }
  }
}

TEST(BoundedSortTest, AThreadThatCannotStartLeavesTheSortToTheCaller) {
  SortThreads threads = ManyThreads();
  threads.start = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  SortOptions options;
  options.threads = &threads;
  std::mt19937 random(3);
  const List list = ListOf(RandomTexts(random, 3000, 10));
  std::vector<Line> described = list.lines;
  QuickSortRun(std::span<Line>(described), Direction::kAscending, kIdentity);
  std::vector<Line> sorted = list.lines;
  ASSERT_TRUE(SortLines(sorted, Direction::kAscending, options));
  EXPECT_EQ(Texts(sorted), Texts(described));
}

/// The order of lines, counting its comparisons.
class CountingOrdering {
 public:
  using Pivot = Line;
  Pivot MakePivot(Line element) const { return element; }
  int Compare(Line a, Line b) const {
    ++count_;
    return CompareLines(a, b);
  }
  std::size_t count() const { return count_; }

 private:
  mutable std::size_t count_ = 0;
};

/// Lines of equal length whose order makes the middle line of every range the first in the
/// sorted order (the last, descending): each partition then splits off one line, and the plain
/// quicksort takes time in the square of the lines.
std::vector<std::string> AgainstTheMiddlePivot(std::size_t n, Direction direction) {
  std::vector<std::size_t> at(n);  // at[position] = the line that stands there now
  for (std::size_t k = 0; k < n; ++k) at[k] = k;
  std::vector<std::size_t> rank(n);
  for (std::size_t left = 0; left < n; ++left) {
    const std::size_t mid = (left + n - 1) / 2;
    rank[at[mid]] = direction == Direction::kAscending ? left : n - 1 - left;
    std::swap(at[left], at[mid]);  // the partition moves the pivot to the front of the range
  }
  std::vector<std::string> texts;
  for (const std::size_t r : rank) {
    char text[16];
    std::snprintf(text, sizeof text, "L%08zu", r);
    texts.push_back(text);
  }
  return texts;
}

TEST(BoundedSortTest, AListBuiltAgainstTheMiddlePivotTakesNLogNComparisons) {
  constexpr std::size_t n = 20000;
  for (const Direction direction : {Direction::kAscending, Direction::kDescending}) {
    const std::vector<std::string> texts = AgainstTheMiddlePivot(n, direction);
    const List list = ListOf(texts);

    // The list is what it claims to be: the quicksort's own steps look at a line about n * n / 2
    // times for such a list (here of 2,000 lines), once per comparison.
    constexpr std::size_t few = 2000;
    const List small_list = ListOf(AgainstTheMiddlePivot(few, direction));
    std::vector<Line> small = small_list.lines;
    std::size_t looks = 0;
    QuickSortRun(std::span<Line>(small), direction, [&looks](Line line) {
      ++looks;
      return line;
    });
    EXPECT_GT(looks, few * few / 4);

    CountingOrdering counter;
    std::vector<Line> bounded = list.lines;
    ASSERT_TRUE(SortRun(std::span<Line>(bounded), direction, counter, SortOptions{}));
    std::vector<std::string> expected = texts;
    std::sort(expected.begin(), expected.end());
    if (direction == Direction::kDescending) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(Texts(bounded), expected);
    // The plain steps would make about n * n / 2 = 200,000,000 comparisons.
    const double bound = 4.0 * n * std::log2(static_cast<double>(n));
    EXPECT_LE(static_cast<double>(counter.count()), bound);

    std::vector<Line> through_sort_lines = list.lines;
    ASSERT_TRUE(SortLines(through_sort_lines, direction));
    EXPECT_EQ(Texts(through_sort_lines), expected);
  }
}

TEST(BoundedSortTest, TheStopCheckStopsTheSort) {
  std::mt19937 random(11);
  const List list = ListOf(RandomTexts(random, 60000, 60));
  const SortThreads threads = ManyThreads();
  for (const bool on_threads : {false, true}) {
    for (const bool long_lines : {false, true}) {
      std::vector<Line> lines = list.lines;
      if (!long_lines) {
        for (Line& line : lines) line = line.substr(0, 4);
      }
      const std::vector<Line> given = lines;
      int calls = 0;
      SortOptions options;
      if (on_threads) options.threads = &threads;
      // On threads, helpers may finish the rest before a later check comes; the first check
      // comes after the first partition whatever the machine's speed.
      const int stop_at = on_threads ? 1 : 3;
      options.stop = [&calls, stop_at] { return ++calls == stop_at; };
      EXPECT_FALSE(SortLines(lines, Direction::kAscending, options)) << on_threads << long_lines;
      EXPECT_EQ(calls, stop_at);
      std::vector<Line> sorted_given = given;
      std::vector<Line> sorted_left = lines;
      SortOnOneThread(sorted_given, Direction::kAscending);
      SortOnOneThread(sorted_left, Direction::kAscending);
      EXPECT_EQ(Places(sorted_left), Places(sorted_given)) << "the run keeps all its lines";
    }
  }
}

TEST(BoundedSortTest, AStopCheckThatNeverStopsIsAskedWhileALongSortRuns) {
  std::mt19937 random(5);
  const List list = ListOf(RandomTexts(random, 100000, 20));
  const SortThreads threads = ManyThreads();
  for (const bool on_threads : {false, true}) {
    std::atomic<int> calls{0};
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> elsewhere{false};
    SortOptions options;
    if (on_threads) options.threads = &threads;
    options.stop = [&] {
      ++calls;
      if (std::this_thread::get_id() != caller) elsewhere = true;
      return false;
    };
    std::vector<Line> lines = list.lines;
    EXPECT_TRUE(SortLines(lines, Direction::kDescending, options));
    EXPECT_GE(calls.load(), 5) << on_threads;
    EXPECT_FALSE(elsewhere.load()) << "the stop check runs on the caller's thread only";
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end(),
                               [](Line a, Line b) { return CompareLines(a, b) > 0; }));
  }
}

}  // namespace
}  // namespace kestrane
