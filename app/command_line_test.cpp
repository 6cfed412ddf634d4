/*
 * Checks the parser and the usage text. Each parser case is a list of words and one string that
 * spells out the expected result, which Described builds from the parsed CommandLine. Comparing
 * that whole string means an option set by mistake fails the case as surely as one that was
 * missed. The usage test walks the text row by row to check its size, then searches it for the
 * options.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kestrane {
namespace {

/// The whole of what a command line asks for, in one line that a table can spell out.
std::string Described(const CommandLine& line) {
  std::string text;
  const auto add = [&text](std::string_view word) {
    if (!text.empty()) text += ' ';
    text += word;
  };
  // The order here is fixed and does not follow the command line, so "-qh" is described as "help
  // -q". Expected strings have to list the options in this order.
  if (line.help) add("help");
  if (line.version) add("version");
  if (line.keep_descriptions) add("-k");
  if (line.check) add("-c");
  if (line.quiet) add("-q");
  if (line.verbose) add("-v");
  if (line.ignore_case) add("-f");
  // The brackets mark where the value starts and ends, so a blank inside it shows, as in "tail[
  // 1]".
  if (line.directory) add("-C[" + *line.directory + "]");
  if (!line.refusal.empty()) add("refused[" + line.refusal + "]");
  // An empty tail adds nothing, so these cases cannot tell a tail of one empty word from no tail
  // words.
  if (!line.tail.empty()) add("tail[" + line.tail + "]");
  return text;
}

TEST(CommandLineTest, TakesOptionsOutAndJoinsTheRestIntoTheTail) {
  struct Case {
    std::vector<std::string_view> words;
    std::string asks;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{"1"}, "tail[1]"},
      {{"1", "2"}, "tail[1 2]"},
      {{" 1"}, "tail[ 1]"},
      // Words that begin with "-" but not with an ASCII letter are the direction's.
      {{"-1"}, "tail[-1]"},
      {{"-.5"}, "tail[-.5]"},
      {{"-&H1"}, "tail[-&H1]"},
      {{"-"}, "tail[-]"},
      {{"-1", "-k"}, "-k tail[-1]"},
      // Help, anywhere among the options, and the version.
      {{"--help"}, "help"},
      {{"1", "-h"}, "help tail[1]"},
      {{"/?"}, "help"},
      {{"-qh"}, "help -q"},
      {{"--version", "0"}, "version tail[0]"},
      // Every option, long and short.
      {{"--keep-descriptions", "--check", "--quiet", "--verbose", "--ignore-case"},
       "-k -c -q -v -f"},
      {{"-k", "-c", "-q", "-v", "-f"}, "-k -c -q -v -f"},
      {{"-kcqvf", "1"}, "-k -c -q -v -f tail[1]"},
      {{"-kk"}, "-k"},
      {{"-q", "-q"}, "-q"},
      // The folder: attached, separate, whatever the next word is; the last one wins.
      {{"-C/srv/bbs"}, "-C[/srv/bbs]"},
      {{"-C", "/srv/bbs"}, "-C[/srv/bbs]"},
      {{"-qcC/srv", "1"}, "-c -q -C[/srv] tail[1]"},
      {{"-qC", "/srv"}, "-q -C[/srv]"},
      {{"-Cq"}, "-C[q]"},
      {{"-C", "--help"}, "-C[--help]"},
      {{"-C", "-1", "1"}, "-C[-1] tail[1]"},
      {{"--directory=/srv/bbs"}, "-C[/srv/bbs]"},
      {{"--directory", "/srv/bbs"}, "-C[/srv/bbs]"},
      {{"--directory=a=b"}, "-C[a=b]"},
      {{"-C", "one", "--directory=two"}, "-C[two]"},
      {{"-qc", "-C", "/srv/bbs", "1"}, "-c -q -C[/srv/bbs] tail[1]"},
      // "--" ends the options.
      {{"--", "--help"}, "tail[--help]"},
      {{"--help", "--"}, "help"},
      {{"-q", "--", "-k", "1", "--"}, "-q tail[-k 1 --]"},
      // Refusals: unknown options and missing values. The first is the one named.
      {{"--frobnicate", "1", "--other"}, "refused[unknown option --frobnicate] tail[1]"},
      {{"--no-such"}, "refused[unknown option --no-such]"},
      {{"-x"}, "refused[unknown option -x]"},
      {{"-qz"}, "-q refused[unknown option -z in -qz]"},
      {{"-q1"}, "-q refused[unknown option -1 in -q1]"},
      {{"--check=yes"}, "refused[unknown option --check=yes]"},
      {{"--Help"}, "refused[unknown option --Help]"},
      {{"-C"}, "refused[option -C needs a folder]"},
      {{"-qC"}, "-q refused[option -C needs a folder]"},
      {{"-C", ""}, "refused[option -C needs a folder]"},
      {{"--directory"}, "refused[option --directory needs a folder]"},
      {{"--directory="}, "refused[option --directory needs a folder]"},
      {{"--directory=", "1"}, "refused[option --directory needs a folder] tail[1]"},
      {{"--bogus", "--help"}, "help refused[unknown option --bogus]"},
  };
  for (const Case& c : cases) {
    std::string words;
    // The quotes make empty words and blanks visible in a failure message: -C with an empty folder
    // prints as '-C' ''.
    for (const std::string_view word : c.words) words += "'" + std::string(word) + "' ";
    EXPECT_EQ(Described(ParseCommandLine(c.words)), c.asks) << words;
  }
}

TEST(CommandLineTest, UsageFitsOneScreenAndNamesEveryOption) {
  const std::string_view usage = UsageText();
  int rows = 0;
  std::size_t start = 0;
  while (start < usage.size()) {
    const std::size_t end = usage.find('\n', start);
    // This has to end the test: with no line end found, end + 1 would wrap to 0 and the loop would
    // start again from the top without end.
    ASSERT_NE(end, std::string_view::npos) << "the usage ends with a line end";
    EXPECT_LT(end - start, 80u) << usage.substr(start, end - start);
    ++rows;
    // After the final line end, start equals the size and the loop stops, so no empty last row is
    // counted.
    start = end + 1;
  }
  EXPECT_LE(rows, 22);
  // The strings are matched exactly as the usage prints them, short form, comma and long form
  // together, so a change in that layout fails here. The list is kept by hand: a new option is
  // checked only once it is added.
  for (const std::string_view option :
       {"-k, --keep-descriptions", "-f, --ignore-case", "-c, --check", "-q, --quiet", "-v, --verbose",
        "-C, --directory=DIR",
        "-h, --help", "--version"}) {
    EXPECT_NE(usage.find(option), std::string_view::npos) << option;
  }
}

}  // namespace
}  // namespace kestrane
