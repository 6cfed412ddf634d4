#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kestrane {
namespace {

TEST(CommandLineTest, TakesOptionsOutAndJoinsTheRestIntoTheTail) {
  struct Case {
    std::vector<std::string_view> words;
    std::string tail;
    bool help;
    bool version;
    std::string unknown;
    bool keep_descriptions = false;
  };
  const std::vector<Case> cases = {
      {{}, "", false, false, ""},
      {{"1"}, "1", false, false, ""},
      {{"1", "2"}, "1 2", false, false, ""},
      {{"-1"}, "-1", false, false, ""},  // a negative number, not an option
      {{" 1"}, " 1", false, false, ""},
      {{"--help"}, "", true, false, ""},
      {{"1", "-h"}, "1", true, false, ""},
      {{"/?"}, "", true, false, ""},
      {{"--version", "0"}, "0", false, true, ""},
      {{"--frobnicate", "1", "--other"}, "1", false, false, "--frobnicate"},
      {{"-x"}, "-x", false, false, ""},  // only -h and -k are short options
      {{"--keep-descriptions", "1"}, "1", false, false, "", true},
      {{"-1", "-k"}, "-1", false, false, "", true},
      {{"-kk"}, "-kk", false, false, ""},
  };
  for (const Case& c : cases) {
    const CommandLine line = ParseCommandLine(c.words);
    EXPECT_EQ(line.tail, c.tail);
    EXPECT_EQ(line.help, c.help);
    EXPECT_EQ(line.version, c.version);
    EXPECT_EQ(line.unknown_option, c.unknown);
    EXPECT_EQ(line.keep_descriptions, c.keep_descriptions);
  }
}

}  // namespace
}  // namespace kestrane
