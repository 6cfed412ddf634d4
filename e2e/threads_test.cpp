// A large list sorted by the built program on every processor it may use and on one alone:
// the same bytes either way, and the bytes of a plain sort.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "e2e/support.h"

namespace kestrane::e2e {
namespace {

/// List lines with duplicates, shared prefixes and bytes above 0x7F.
std::vector<std::string> LargeList(std::size_t count) {
  std::mt19937 random(4242);
  std::uniform_int_distribution<int> letter('A', 'Z');
  std::uniform_int_distribution<int> high(0x80, 0xFE);
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < count; ++k) {
    std::string line = (random() % 4 == 0) ? "SHARED.PREFIX." : "";
    for (int n = 0; n < 8; ++n) line += static_cast<char>(letter(random));
    if (random() % 8 == 0) line += static_cast<char>(high(random));
    line += " " + std::to_string(random() % 100000) + " a file of the list";
    lines.push_back(random() % 16 == 0 && !lines.empty() ? lines[random() % lines.size()] : line);
  }
  return lines;
}

TEST(ThreadsEndToEnd, OneCoreAndEveryCoreGiveTheSameBytes) {
  if (!std::filesystem::exists("/usr/bin/taskset")) GTEST_SKIP() << "no taskset";
  // Past the size from which a run is sorted on several threads.
  const std::vector<std::string> lines = LargeList(300000);
  std::vector<std::string> expected = lines;
  std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<signed char>(x) < static_cast<signed char>(y);
    });
  });
  for (const bool descending : {false, true}) {
    std::vector<std::string> outputs;
    for (const bool one_core : {false, true}) {
      ScratchBoard board;
      WriteFile(board / "GRENDLIS.CTL", DosText({"BIG"}));
      WriteFile(board / "BIG" / "FILES.BBS", DosText(lines));
      Launch launch(board.path(), {descending ? "1" : "0"});
      if (one_core) launch.wrapper = {"/usr/bin/taskset", "-c", "0"};
      const Ending ending = RunProgram(launch);
      ASSERT_EQ(ending.status(), 0) << ending.Describe();
      outputs.push_back(ReadFile(board / "BIG" / "FILES.BBS"));
    }
    std::vector<std::string> order = expected;
    if (descending) std::reverse(order.begin(), order.end());
    // Compared as truth values: a dump of megabytes would hide the rest.
    EXPECT_TRUE(outputs[0] == DosText(order)) << "on every core, descending " << descending;
    EXPECT_TRUE(outputs[1] == outputs[0]) << "one core, descending " << descending;
  }
}

}  // namespace
}  // namespace kestrane::e2e
