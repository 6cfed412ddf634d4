/*
 * Checks the case-blind order first on single comparisons, then on whole lists sorted with
 * LineOrder::kIgnoreCase, with and without description lines. A helper sorts views of the given
 * strings and copies the result out, so the tests compare plain lists of strings. Tables fix the
 * exact results for ties and blocks, while random lists are held to properties that need no
 * expected output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "sort/description_sort.h"
#include "sort/line.h"
#include "sort/line_sort.h"

namespace kestrane {
namespace {

using Lines = std::vector<std::string>;

// The views point into the strings of `lines`, so `lines` must outlive them; the sort moves only
// the views and the caller's list stays as it was. The return value copies the text.
Lines Sorted(const Lines& lines, Direction direction, bool keep_descriptions) {
  std::vector<Line> views(lines.begin(), lines.end());
  if (keep_descriptions) {
    SortLinesKeepingDescriptions(views, direction, {}, LineOrder::kIgnoreCase);
  } else {
    SortLines(views, direction, {}, LineOrder::kIgnoreCase);
  }
  return Lines(views.begin(), views.end());
}

TEST(CaseBlindOrderTest, FoldsOnlyAToZAndBreaksTiesByBytes) {
  struct Case {
    std::string a;
    std::string b;
    int sign;  // of CompareLinesIgnoringCase(a, b)
  };
  // The rows with '_' and '[' pin the fold to upper case: folded to lower case, 'a' would be 0x61
  // and 'z' 0x7A, both above 0x5F and 0x5B, and the two signs would flip.
  const std::vector<Case> cases = {
      {"apple", "BANANA", -1},  // a before B, which the byte order has the other way
      {"Zip", "arj", 1},
      {"ABC", "abc", -1},       // equal but for case: the byte order, upper case first
      {"abc", "ABC", 1},
      {"aBc", "AbC", 1},        // 'a' after 'A' in the first byte that differs
      {"abc", "abc", 0},
      {"ab", "ABC", -1},        // the shorter line first, as in the byte order
      {"_", "a", 1},            // '_' (0x5F) after 'A' (0x41), as sort -f has it
      {"[", "z", 1},            // '[' (0x5B) after 'Z'
      {"@", "a", -1},           // '@' (0x40) before 'A'
      {"\xE9t\xE9", "ETE", -1},  // bytes above 0x7F are not folded and stay before 0x00..0x7F
      {"\xC9T\xC9", "\xE9t\xE9", -1},
      {"", "a", -1},
  };
  for (const Case& c : cases) {
    const int order = CompareLinesIgnoringCase(c.a, c.b);
    // Only the sign of the order counts, so it is reduced to -1, 0 or 1 before the comparison.
    EXPECT_EQ((order > 0) - (order < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(CaseBlindSortTest, SortsSmallListsInBothDirectionsWithAndWithoutDescriptions) {
  struct Case {
    std::string name;
    Lines lines;
    bool keep_descriptions;
    Lines ascending;
    Lines descending;
  };
  // Blocks whose file lines differ only by case are no tie, since the bytes decide, so "ZIP",
  // "Zip", "zip" turns round when descending. Blocks with identical file lines are a tie: the
  // "zip" blocks at positions 0 and 3 stay in that order both ways.
  const std::vector<Case> cases = {
      {"mixed case", {"zip.exe", "ARJ.EXE", "lha.exe", "Binkley.zip"}, false,
       {"ARJ.EXE", "Binkley.zip", "lha.exe", "zip.exe"},
       {"zip.exe", "lha.exe", "Binkley.zip", "ARJ.EXE"}},
      {"ties that differ only by case", {"readme", "README", "ReadMe", "other"}, false,
       {"other", "README", "ReadMe", "readme"}, {"readme", "ReadMe", "README", "other"}},
      {"identical lines", {"b", "B", "b", "a"}, false, {"a", "B", "b", "b"},
       {"b", "b", "B", "a"}},
      {"descriptions kept", {"zip.exe", "  | packs", "ARJ.EXE", "  | archives", "lha.exe"}, true,
       {"ARJ.EXE", "  | archives", "lha.exe", "zip.exe", "  | packs"},
       {"zip.exe", "  | packs", "lha.exe", "ARJ.EXE", "  | archives"}},
      {"blocks equal but for case", {"Zip", " z1", "zip", " z2", "ZIP", " z3"}, true,
       {"ZIP", " z3", "Zip", " z1", "zip", " z2"}, {"zip", " z2", "Zip", " z1", "ZIP", " z3"}},
      {"blocks with identical first lines keep their file order",
       {"zip", " second", "ARJ", "zip", " first"}, true,
       {"ARJ", "zip", " second", "zip", " first"}, {"zip", " second", "zip", " first", "ARJ"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sorted(c.lines, Direction::kAscending, c.keep_descriptions), c.ascending) << c.name;
    EXPECT_EQ(Sorted(c.lines, Direction::kDescending, c.keep_descriptions), c.descending)
        << c.name;
  }
}

TEST(CaseBlindSortTest, EveryRandomListComesOutInTheOrderAndASecondSortChangesNothing) {
  std::mt19937 random(20261222);
  // Few letters in both cases, and lines of at most five bytes, make duplicates and lines equal
  // but for case frequent.
  const std::string alphabet = "aAbBzZ_[@ 0\x80\xE9";
  for (int list = 0; list < 300; ++list) {
    Lines lines(std::uniform_int_distribution<int>(0, 60)(random));
    for (std::string& line : lines) {
      line.resize(std::uniform_int_distribution<std::size_t>(0, 5)(random));
      for (char& c : line) {
        c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
      }
    }
    const Lines ascending = Sorted(lines, Direction::kAscending, false);
    const Lines descending = Sorted(lines, Direction::kDescending, false);
    // Order alone would not show a line lost or doubled, so the contents are compared as well.
    EXPECT_TRUE(std::is_permutation(ascending.begin(), ascending.end(), lines.begin()));
    EXPECT_TRUE(std::is_sorted(ascending.begin(), ascending.end(),
                               [](const std::string& a, const std::string& b) {
                                 return CompareLinesIgnoringCase(a, b) < 0;
                               }));
    // Holds without a stable sort: only identical lines compare equal, and swapping those does not
    // show in the text.
    EXPECT_EQ(Lines(descending.rbegin(), descending.rend()), ascending) << "the exact reverse";
    EXPECT_EQ(Sorted(ascending, Direction::kAscending, false), ascending);
    EXPECT_EQ(Sorted(descending, Direction::kDescending, false), descending);
  }
}

}  // namespace
}  // namespace kestrane
