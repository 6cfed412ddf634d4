/*
 * Runs the path functions over tables of inputs and expected results, first from control line to
 * directory, then from directory to path and shown text.
 */
#include "app/board_paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrane {
namespace {

TEST(DirectoryOfControlLineTest, TakesTheTextBeforeTheFirstBlank) {
  struct Case {
    std::string line;
    // An absent directory and an empty one are different results: "" gives nullopt, while a line
    // with a leading blank gives "".
    std::optional<std::string> directory;
  };
  const std::vector<Case> cases = {
      {"C:\\BBS\\AREA1 Utilities for DOS", "C:\\BBS\\AREA1"},
      {"  C:\\BBS\\AREA1", ""},  // a leading blank gives an empty directory
      {"C:\\BBS\\AREA2 ", "C:\\BBS\\AREA2"},
      {"C:\\BBS\\A\tGames and more", "C:\\BBS\\A\tGames"},  // a tab is no blank
      {"C:\\BBS\\UTIL", "C:\\BBS\\UTIL"},                   // no blank: the whole line
      {"\t", "\t"},
      {"", std::nullopt},  // an empty line names nothing
  };
  for (const Case& c : cases) {
    const auto directory = DirectoryOfControlLine(c.line);
    // Stops the test on a mismatch, because the comparison below dereferences both optionals after
    // testing only one.
    ASSERT_EQ(directory.has_value(), c.directory.has_value()) << c.line;
    if (directory) {
      EXPECT_EQ(*directory, *c.directory) << c.line;
    }
  }
}

TEST(ListPathTest, PutsExactlyOneBackslashBeforeTheListName) {
  struct Case {
    std::string directory;
    std::string path;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"C:\\BBS\\UTIL", "C:\\BBS\\UTIL\\FILES.BBS", "c:\\bbs\\util\\files.bbs"},
      {"C:\\BBS\\UTIL\\", "C:\\BBS\\UTIL\\FILES.BBS", "c:\\bbs\\util\\files.bbs"},
      {"", "\\FILES.BBS", "\\files.bbs"},
      {"areas/Games/", "areas/Games/\\FILES.BBS", "areas/games/\\files.bbs"},
      {"\x8E\xC4Z", "\x8E\xC4Z\\FILES.BBS", "\x8E\xC4z\\files.bbs"},  // only A to Z change
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListPathOf(c.directory), c.path);
    // Joining the two parts shows a backslash lost or doubled between them. In "areas/Games/" the
    // final slash is no backslash, so one is still added.
    EXPECT_EQ(DisplayDirectory(c.directory) + std::string(DisplayListName(c.directory)), c.shown);
  }
}

}  // namespace
}  // namespace kestrane
