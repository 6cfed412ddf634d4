#include "sort/line_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sort/line.h"
#include "sort/prepared_line.h"
#include "sort/sort_run.h"
#include "testing/list_model.h"

namespace kestrane {
namespace {

using namespace std::string_literals;

int Sign(int value) { return (value > 0) - (value < 0); }

using testing::OrdersBefore;

struct OrderCase {
  std::string a;
  std::string b;
  int expected;  // sign of CompareLines(a, b)
};

TEST(CompareLinesTest, OrdersLinesByteByByteAsSignedBytes) {
  const std::vector<OrderCase> cases = {
      {"ABC", "ABCD", -1},
      {"ABD", "ABCD", 1},
      {"ABCD", "ABCD", 0},
      {"", "", 0},
      {"", "\x01", -1},
      {"", "\x80", -1},
      {"\x82UTIL.ZIP", "A", -1},
      {"\xFF", "\x00"s, -1},
      {"\x80", "\xFF", -1},
      {"\x7F", "\x80", 1},
      {"Z", "a", -1},
      {"a", "B", 1},
      {"FILE.ZIP 12", "FILE.ZIP  2", 1},
      {"\x00"s, " ", -1},
      // A difference past the first words, and one in the bytes after the last whole word.
      {"0123456789ABCDEF_x", "0123456789ABCDEF_\xE9", 1},
      {"0123456789ABC", "0123456789ABCDEF", -1},
      {"01234567\x90", "01234567A", -1},
      {"0123456789abcdeF", "0123456789abcdef", -1},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE("a=\"" + c.a + "\" b=\"" + c.b + "\"");
    EXPECT_EQ(Sign(CompareLines(c.a, c.b)), c.expected);
    EXPECT_EQ(Sign(CompareLines(c.b, c.a)), -c.expected);
    EXPECT_EQ(Sign(PreparedLine(c.b).Compare(c.a)), c.expected);
    EXPECT_EQ(Sign(PreparedLine(c.a).Compare(c.b)), -c.expected);
  }
}

TEST(CompareLinesTest, FastComparisonsAgreeWithBytewiseOrderOnRandomPairs) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 40);
  for (int round = 0; round < 20000; ++round) {
    // A shared prefix of any length, then tails that may or may not differ.
    std::string prefix(static_cast<std::size_t>(length(random)), '\0');
    for (char& c : prefix) c = static_cast<char>(byte(random));
    std::string a = prefix;
    std::string b = prefix;
    const int tail_a = length(random) % 4;
    const int tail_b = length(random) % 4;
    for (int k = 0; k < tail_a; ++k) a += static_cast<char>(byte(random));
    for (int k = 0; k < tail_b; ++k) b += static_cast<char>(byte(random));
    const int expected = OrdersBefore(a, b) ? -1 : (OrdersBefore(b, a) ? 1 : 0);
    ASSERT_EQ(Sign(CompareLines(a, b)), expected) << round;
    ASSERT_EQ(Sign(PreparedLine(b).Compare(a)), expected) << round;
  }
}

/// Lines held in one text buffer, with views into it, as a loaded list holds them.
struct LoadedLines {
  std::string text;
  std::vector<Line> lines;
};

LoadedLines RandomLines(std::mt19937& random, std::size_t count) {
  // Few distinct lines so that duplicates and shared prefixes are common; empty lines and bytes
  // above 0x7F among them.
  const std::vector<std::string> pieces = {"", "A", "a", "Z", "\x82", "\xFF", "ABC", " ", "0"};
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> piece_count(0, 3);
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  LoadedLines loaded;
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t start = loaded.text.size();
    for (int k = piece_count(random); k > 0; --k) loaded.text += pieces[pick(random)];
    spans.emplace_back(start, loaded.text.size() - start);
  }
  for (const auto& [start, size] : spans) {
    loaded.lines.push_back(Line(loaded.text).substr(start, size));
  }
  return loaded;
}

std::vector<std::string> Texts(std::span<const Line> lines) {
  return std::vector<std::string>(lines.begin(), lines.end());
}

/// Orders views by where they point, to compare two sets of views.
std::vector<Line> ByAddress(std::vector<Line> lines) {
  std::sort(lines.begin(), lines.end(), [](Line a, Line b) {
    return std::less<>()(a.data(), b.data()) || (a.data() == b.data() && a.size() < b.size());
  });
  return lines;
}

bool SameViews(const std::vector<Line>& a, const std::vector<Line>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](Line x, Line y) { return x.data() == y.data() && x.size() == y.size(); });
}

TEST(SortLinesTest, MatchesAnIndependentSortInBothDirections) {
  std::mt19937 random(1600);
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 200; ++n) sizes.push_back(n);
  for (std::size_t n : {1000, 1600, 5000}) sizes.push_back(n);
  for (std::size_t n : sizes) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE("n=" + std::to_string(n) + " round=" + std::to_string(round));
      const LoadedLines loaded = RandomLines(random, n);

      std::vector<std::string> expected = Texts(loaded.lines);
      std::sort(expected.begin(), expected.end(),
                [](const std::string& a, const std::string& b) { return OrdersBefore(a, b); });

      std::vector<Line> ascending = loaded.lines;
      SortLines(ascending, Direction::kAscending);
      ASSERT_EQ(Texts(ascending), expected);

      std::vector<Line> descending = loaded.lines;
      SortLines(descending, Direction::kDescending);
      std::reverse(expected.begin(), expected.end());
      ASSERT_EQ(Texts(descending), expected);

      // Only the views moved: each sorted run holds exactly the original views.
      ASSERT_TRUE(SameViews(ByAddress(ascending), ByAddress(loaded.lines)));
      ASSERT_TRUE(SameViews(ByAddress(descending), ByAddress(loaded.lines)));
    }
  }
}

TEST(SortLinesTest, AnyDirectionOtherThanZeroIsDescending) {
  std::vector<Line> lines = {"B", "", "\x82", "C", "A"};
  SortLines(lines, static_cast<Direction>(-3));
  EXPECT_EQ(Texts(lines), (std::vector<std::string>{"C", "B", "A", "\x82", ""}));
}

TEST(SortLinesTest, EmptyAndSingleRunsTouchNothing) {
  for (std::size_t n : {0, 1}) {
    const std::vector<Line> before = {"Z", "A", "M"};
    std::vector<Line> lines = before;
    SortLines(std::span<Line>(lines).subspan(1, n), Direction::kAscending);
    SortLines(std::span<Line>(lines).subspan(1, n), Direction::kDescending);
    EXPECT_TRUE(SameViews(lines, before)) << n;
  }
}

TEST(SortLinesTest, RunOfIdenticalLinesStaysAsItIs) {
  for (std::size_t n : {2, 3, 17, 1600}) {
    const std::string text(n * 3, 'x');
    std::vector<Line> lines;
    for (std::size_t k = 0; k < n; ++k) lines.push_back(Line(text).substr(k * 3, 3));
    for (Direction direction : {Direction::kAscending, Direction::kDescending}) {
      std::vector<Line> sorted = lines;
      SortLines(sorted, direction);
      EXPECT_EQ(Texts(sorted), Texts(lines)) << n;
      EXPECT_TRUE(SameViews(ByAddress(sorted), lines)) << n;
    }
  }
}

/// A block of a list: the line it is sorted by and a tag telling equal keys apart.
struct Block {
  Line key;
  int tag;
  friend bool operator==(const Block&, const Block&) = default;
};

std::vector<Block> SortBlocks(std::vector<Block> blocks, Direction direction) {
  QuickSortRun(std::span<Block>(blocks), direction, [](const Block& b) { return b.key; });
  return blocks;
}

TEST(QuickSortRunTest, LeavesEqualKeysWhereTheStepsPutThem) {
  // Ascending B1 A1 B2 A2: range 0..3, mid 1, pivot A. i stops at 0 (B), j at 3 (A): exchange,
  // A2 A1 B2 B1, i=1 j=2. Pivot A again: i stops at 1, j moves to 1; i = j, so no exchange;
  // i=2 j=0. Push (2,3); left range 0..0 is done. Pop 2..3: mid 2, pivot B, i stops at 2, j at 3;
  // i is mid, so mid becomes 3; exchange: A2 A1 B1 B2.
  const std::vector<Block> mixed = {{"B", 1}, {"A", 1}, {"B", 2}, {"A", 2}};
  EXPECT_EQ(SortBlocks(mixed, Direction::kAscending),
            (std::vector<Block>{{"A", 2}, {"A", 1}, {"B", 1}, {"B", 2}}));

  // Descending B1 A1 B2 A2: mid 1, pivot A. i passes B1 and stops at 1, j stops at 3; i is mid,
  // so mid becomes 3; exchange: B1 A2 B2 A1, i=2 j=2. Pivot A1 at 3: i passes B2 to 3, j stays
  // at 2: done, i=3 is not below R=3, so nothing is pushed; R=2. Range 0..2: mid 1, pivot A2;
  // i passes B1 to 1, j stops at 2; mid becomes 2; exchange: B1 B2 A2 A1, i=2 j=1; R=1.
  // Range 0..1: mid 0, pivot B1; i stops at 0, j at 1; mid becomes 1; exchange: B2 B1 A2 A1.
  // Not the reverse of the ascending result: equal keys are not simply mirrored.
  EXPECT_EQ(SortBlocks(mixed, Direction::kDescending),
            (std::vector<Block>{{"B", 2}, {"B", 1}, {"A", 2}, {"A", 1}}));
}

TEST(QuickSortRunTest, FollowsThePivotWhenItIsExchanged) {
  // Ascending C1 B1 A1 C2 B2: range 0..4, mid 2, pivot A1. i stops at 0 (C1); j passes B2 and
  // C2 and stops at 2; j is mid, so mid becomes 0; exchange: A1 B1 C1 C2 B2, i=1 j=1. The pivot
  // is A1 again (now at 0), so i stops at 1 and j goes down to 0: done. Push (1,4), the left
  // range 0..0 is done. Pop 1..4: mid 2, pivot C1; i passes B1 to 2, j stops at 4 (B2); i is mid,
  // so mid becomes 4; exchange: A1 B1 B2 C2 C1, i=3 j=3. Pivot C1 at 4: i stays at 3 (C2), j
  // stays at 3; no exchange; i=4 j=2. Nothing pushed, R=2. Range 1..2: mid 1, pivot B1; i stops
  // at 1, j at 2; mid becomes 2; exchange: A1 B2 B1 C2 C1.
  const std::vector<Block> mixed = {{"C", 1}, {"B", 1}, {"A", 1}, {"C", 2}, {"B", 2}};
  EXPECT_EQ(SortBlocks(mixed, Direction::kAscending),
            (std::vector<Block>{{"A", 1}, {"B", 2}, {"B", 1}, {"C", 2}, {"C", 1}}));
}

/// Ranks 0..n-1 laid out so that every partition leaves a right part of two lines and a left
/// part two lines shorter: the largest rank at R and the next largest at the middle, which the
/// partition moves to R - 1. Each step pushes one range, n / 2 - 1 in all (799 for 1,600).
std::vector<std::size_t> DeepestStackRanks(std::size_t n) {
  std::vector<std::size_t> at(n);  // at[position] = index of the element that starts there
  for (std::size_t k = 0; k < n; ++k) at[k] = k;
  std::vector<std::size_t> rank(n);
  std::size_t next = n;
  std::size_t right = n - 1;
  for (; right >= 3; right -= 2) {
    const std::size_t mid = right / 2;
    rank[at[right]] = --next;
    rank[at[mid]] = --next;
    std::swap(at[mid], at[right - 1]);
  }
  for (std::size_t k = 0; k <= right; ++k) rank[at[k]] = --next;
  return rank;
}

TEST(QuickSortRunTest, SortsTheInputThatDefersTheMostRanges) {
  for (std::size_t n : {1600, 1601}) {
    for (Direction direction : {Direction::kAscending, Direction::kDescending}) {
      const std::vector<std::size_t> ranks = DeepestStackRanks(n);
      std::vector<std::string> texts;
      for (std::size_t r : ranks) {
        const std::size_t key = direction == Direction::kAscending ? r : n - 1 - r;
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%06zu", key);
        texts.push_back(buffer);
      }
      std::vector<Line> lines(texts.begin(), texts.end());

      const std::size_t most_pending =
          QuickSortRun(std::span<Line>(lines), direction, [](Line line) { return line; });

      EXPECT_EQ(most_pending, n / 2 - 1) << n;
      std::vector<std::string> expected = texts;
      std::sort(expected.begin(), expected.end());
      if (direction == Direction::kDescending) std::reverse(expected.begin(), expected.end());
      EXPECT_EQ(Texts(lines), expected) << n;
    }
  }
}

TEST(QuickSortRunTest, SortsEverySmallRunWithinTheReservedStack) {
  // Every order of n distinct lines, and every run of n lines over three values, for small n.
  for (std::size_t n = 1; n <= 8; ++n) {
    std::vector<std::string> distinct;
    for (std::size_t k = 0; k < n; ++k)
      distinct.push_back(std::string(1, static_cast<char>('A' + k)));
    std::vector<std::vector<std::string>> runs;
    do {
      runs.push_back(distinct);
    } while (std::next_permutation(distinct.begin(), distinct.end()));
    std::vector<std::size_t> digits(n, 0);
    for (;;) {
      std::vector<std::string> run;
      for (std::size_t d : digits) run.push_back(d == 0 ? "" : std::string(d, '\x90'));
      runs.push_back(run);
      std::size_t k = 0;
      while (k < n && ++digits[k] == 3) digits[k++] = 0;
      if (k == n) break;
    }
    for (const std::vector<std::string>& run : runs) {
      for (Direction direction : {Direction::kAscending, Direction::kDescending}) {
        std::vector<Line> lines(run.begin(), run.end());
        const std::size_t most_pending =
            QuickSortRun(std::span<Line>(lines), direction, [](Line line) { return line; });
        ASSERT_LE(most_pending, (n - 1) / 2);
        std::vector<std::string> expected = run;
        std::sort(expected.begin(), expected.end(),
                  [](const std::string& a, const std::string& b) { return OrdersBefore(a, b); });
        if (direction == Direction::kDescending) std::reverse(expected.begin(), expected.end());
        ASSERT_EQ(Texts(lines), expected);
      }
    }
  }
}

}  // namespace
}  // namespace kestrane
