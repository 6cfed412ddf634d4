#include "sort/description_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "sort/line.h"

namespace kestrane {
namespace {

using Lines = std::vector<std::string>;

Lines Sorted(const Lines& lines, Direction direction) {
  std::vector<Line> views(lines.begin(), lines.end());
  SortLinesKeepingDescriptions(views, direction);
  return Lines(views.begin(), views.end());
}

TEST(DescriptionSortTest, KeepsEveryDescriptionUnderItsFile) {
  struct Case {
    std::string name;
    Lines lines;
    Lines ascending;
    Lines descending;
  };
  const std::vector<Case> cases = {
      {"blank and bar continuations",
       {"ZIP.EXE  archiver", "   | fast", "   | small", "ARJ.EXE  archiver", "   | old"},
       {"ARJ.EXE  archiver", "   | old", "ZIP.EXE  archiver", "   | fast", "   | small"},
       {"ZIP.EXE  archiver", "   | fast", "   | small", "ARJ.EXE  archiver", "   | old"}},
      {"tabs, plus signs and a blank-led heading",
       {"TETRIS.ZIP", "\tfalling blocks", "CHESS.ZIP", "   ----- Board games -----",
        "  + versus the computer", "ADVENT.ZIP"},
       {"ADVENT.ZIP", "CHESS.ZIP", "   ----- Board games -----", "  + versus the computer",
        "TETRIS.ZIP", "\tfalling blocks"},
       {"TETRIS.ZIP", "\tfalling blocks", "CHESS.ZIP", "   ----- Board games -----",
        "  + versus the computer", "ADVENT.ZIP"}},
      {"descriptions before the first file stay first",
       {"  left over from above", "\tand more", "B.ZIP", " b", "A.ZIP"},
       {"  left over from above", "\tand more", "A.ZIP", "B.ZIP", " b"},
       {"  left over from above", "\tand more", "B.ZIP", " b", "A.ZIP"}},
      {"an empty line is a file line of its own",
       {"B.ZIP", " b", "", "A.ZIP", " a"},
       {"", "A.ZIP", " a", "B.ZIP", " b"},
       {"B.ZIP", " b", "A.ZIP", " a", ""}},
      {"only descriptions", {" x", "\ty"}, {" x", "\ty"}, {" x", "\ty"}},
      // Equal file lines: the order comes from the sort's own steps. With two blocks the
      // pivot is the first, neither scan moves, and the two are exchanged, whichever the
      // direction; so descending is not the reverse of ascending here.
      {"two equal file lines",
       {"SAME.ZIP", " first", "SAME.ZIP", " second"},
       {"SAME.ZIP", " second", "SAME.ZIP", " first"},
       {"SAME.ZIP", " second", "SAME.ZIP", " first"}},
      // Three blocks B, A1, A2: the pivot is A1; the scans stop at once on B and A2, which are
      // exchanged; the scans then meet on A1 and the partition ends with A2, A1, B.
      {"a tie behind a larger file line",
       {"B.ZIP", " b", "A.ZIP", " one", "A.ZIP", " two"},
       {"A.ZIP", " two", "A.ZIP", " one", "B.ZIP", " b"},
       // Descending, the left scan passes B and stops on the pivot A1, the right scan stops on
       // A2; the two are exchanged (the pivot followed to position 2), and the part B, A2 that
       // is left needs no exchange.
       {"B.ZIP", " b", "A.ZIP", " two", "A.ZIP", " one"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sorted(c.lines, Direction::kAscending), c.ascending) << c.name;
    EXPECT_EQ(Sorted(c.lines, Direction::kDescending), c.descending) << c.name;
  }
}

TEST(DescriptionSortTest, RandomListsKeepTheirBlocksAndOrderTheirFileLines) {
  std::mt19937 random(20261222);
  const Lines words = {"A.ZIP",
                       "B.ZIP",
                       "a.zip",
                       "\x82"
                       "T.ZIP",
                       "",
                       "C.ZIP"};
  const Lines descriptions = {" x", "\ty", "   | z", " "};
  for (int round = 0; round < 500; ++round) {
    Lines lines;
    const int count = static_cast<int>(random() % 30);
    for (int k = 0; k < count; ++k) {
      const bool description = random() % 3 == 0;
      const Lines& pool = description ? descriptions : words;
      lines.push_back(pool[random() % pool.size()]);
    }
    for (const Direction direction : {Direction::kAscending, Direction::kDescending}) {
      const Lines sorted = Sorted(lines, direction);
      // Cut both into blocks: the leading descriptions, then each file line with its own.
      const auto blocks_of = [](const Lines& list) {
        std::vector<Lines> blocks(1);
        for (const std::string& line : list) {
          const bool description = !line.empty() && (line[0] == ' ' || line[0] == '\t');
          if (!description) blocks.emplace_back();
          blocks.back().push_back(line);
        }
        return blocks;
      };
      std::vector<Lines> before = blocks_of(lines);
      std::vector<Lines> after = blocks_of(sorted);
      ASSERT_EQ(after.front(), before.front()) << "leading descriptions moved";
      for (std::size_t k = 2; k < after.size(); ++k) {
        const int order = CompareLines(after[k - 1].front(), after[k].front());
        EXPECT_TRUE(direction == Direction::kAscending ? order <= 0 : order >= 0);
      }
      std::sort(before.begin() + 1, before.end());
      std::sort(after.begin() + 1, after.end());
      EXPECT_EQ(after, before) << "the blocks changed";
    }
  }
}

}  // namespace
}  // namespace kestrane
