/*
 * Checks that sorting with descriptions moves each file line and the description lines below it as
 * one block. A table gives exact results in both directions, including ties, empty lines and
 * leading descriptions, and sorts each result a second time. Random lists are then cut into blocks
 * before and after the sort, and the two sets of blocks are compared.
 */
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

// Sorts views into `lines` and returns copies of their text, so one input can be sorted in both
// directions.
Lines Sorted(const Lines& lines, Direction direction) {
  std::vector<Line> views(lines.begin(), lines.end());
  SortLinesKeepingDescriptions(views, direction);
  return Lines(views.begin(), views.end());
}

TEST(DescriptionSortTest, KeepsEveryDescriptionUnderItsFileAndEqualFileLinesInTheirFileOrder) {
  struct Case {
    std::string name;
    Lines lines;
    Lines ascending;
    Lines descending;
  };
  // Descending is not the mirror of ascending where file lines tie. In the row with ties on both
  // sides, the M blocks start at positions 0, 6 and 12 and come out as 1, 2, 3 in either
  // direction, while the groups A, M and Z change places.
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
      // Blocks with equal file lines keep their file order in both directions.
      {"two equal file lines",
       {"SAME.ZIP", " first", "SAME.ZIP", " second"},
       {"SAME.ZIP", " first", "SAME.ZIP", " second"},
       {"SAME.ZIP", " first", "SAME.ZIP", " second"}},
      {"a tie behind a larger file line",
       {"B.ZIP", " b", "A.ZIP", " one", "A.ZIP", " two"},
       {"A.ZIP", " one", "A.ZIP", " two", "B.ZIP", " b"},
       {"B.ZIP", " b", "A.ZIP", " one", "A.ZIP", " two"}},
      {"ties on both sides of other blocks",
       {"M", " 1", "Z", " 1", "A", " 1", "M", " 2", "A", " 2", "Z", " 2", "M", " 3"},
       {"A", " 1", "A", " 2", "M", " 1", "M", " 2", "M", " 3", "Z", " 1", "Z", " 2"},
       {"Z", " 1", "Z", " 2", "M", " 1", "M", " 2", "M", " 3", "A", " 1", "A", " 2"}},
      {"equal empty file lines", {"", " 1", "", " 2"}, {"", " 1", "", " 2"}, {"", " 1", "", " 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Sorted(c.lines, Direction::kAscending), c.ascending);
    EXPECT_EQ(Sorted(c.lines, Direction::kDescending), c.descending);
    // Sorted again, nothing moves.
    EXPECT_EQ(Sorted(c.ascending, Direction::kAscending), c.ascending);
    EXPECT_EQ(Sorted(c.descending, Direction::kDescending), c.descending);
  }
}

TEST(DescriptionSortTest, RandomListsKeepTheirBlocksAndOrderTheirFileLines) {
  std::mt19937 random(20261222);
  // So few file lines in lists of up to 29 lines make ties common. The empty string belongs here
  // because an empty line counts as a file line.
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
    // A count of 0 is possible, so the empty list is covered too.
    const int count = static_cast<int>(random() % 30);
    for (int k = 0; k < count; ++k) {
      // About one line in three is a description, wherever it falls, so some lists begin with
      // descriptions that have no file line above them.
      const bool description = random() % 3 == 0;
      const Lines& pool = description ? descriptions : words;
      lines.push_back(pool[random() % pool.size()]);
    }
    for (const Direction direction : {Direction::kAscending, Direction::kDescending}) {
      const Lines sorted = Sorted(lines, direction);
      // Cut both into blocks: the leading descriptions, then each file line with its own.
      const auto blocks_of = [](const Lines& list) {
        // The first block is there from the start and takes the leading descriptions; it stays
        // empty when there are none. For " x", "B.ZIP", " y", "A.ZIP" the blocks are {" x"},
        // {"B.ZIP", " y"} and {"A.ZIP"}.
        std::vector<Lines> blocks(1);
        for (const std::string& line : list) {
          // The rule is written out here and not taken from IsDescriptionLine, so that a mistake
          // there would not be repeated in the check.
          const bool description = !line.empty() && (line[0] == ' ' || line[0] == '\t');
          if (!description) blocks.emplace_back();
          blocks.back().push_back(line);
        }
        return blocks;
      };
      std::vector<Lines> before = blocks_of(lines);
      std::vector<Lines> after = blocks_of(sorted);
      ASSERT_EQ(after.front(), before.front()) << "leading descriptions moved";
      // Starts at 2 because block 0 has no file line and may be empty, where front() would be
      // undefined; the first pair compared is blocks 1 and 2. Equal neighbours pass in both
      // directions.
      for (std::size_t k = 2; k < after.size(); ++k) {
        const int order = CompareLines(after[k - 1].front(), after[k].front());
        EXPECT_TRUE(direction == Direction::kAscending ? order <= 0 : order >= 0);
      }
      // Sorting both sides takes the order of the blocks out of the comparison but leaves the
      // lines inside each block as they stand. A description that moved to another file line, or
      // changed places within its block, therefore still shows. Block 0 is left out, having been
      // compared above.
      std::sort(before.begin() + 1, before.end());
      std::sort(after.begin() + 1, after.end());
      EXPECT_EQ(after, before) << "the blocks changed";
    }
  }
}

}  // namespace
}  // namespace kestrane
