#include "app/command_line.h"

namespace kestrane {

namespace {

bool IsOption(std::string_view word) {
  return word.starts_with("--") || word == "-h" || word == "-k" || word == "/?";
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string_view> words) {
  CommandLine result;
  bool first_tail_word = true;
  for (const std::string_view word : words) {
    if (!IsOption(word)) {
      if (!first_tail_word) result.tail += ' ';
      result.tail += word;
      first_tail_word = false;
    } else if (word == "--help" || word == "-h" || word == "/?") {
      result.help = true;
    } else if (word == "--version") {
      result.version = true;
    } else if (word == "--keep-descriptions" || word == "-k") {
      result.keep_descriptions = true;
    } else if (result.unknown_option.empty()) {
      result.unknown_option = word;
    }
  }
  return result;
}

std::string_view UsageText() {
  return R"(Usage: kestrane [OPTION]... [DIRECTION]

Sorts the file lists of a bulletin board. Run it in the folder that holds
GRENDLIS.CTL: each line of that file names an area directory (the path, then
a blank and anything else). In every area, FILES.BBS is read, the lines of
each group between heading lines (lines that begin with "-") are sorted, the
headings stay where they are, and the list is written back safely.

DIRECTION is a number: 0 (or nothing) sorts ascending, 1 sorts descending.

Keys while it runs: Enter skips the current list, Escape stops the run.

Options:
  -h, --help     show this text and end
      --version  show the version and end

Exit status: 0 when every list was handled, 2 when a list or control line
could not be read and was skipped, 1 when the run ended on a failure.

The manual page, kestrane(1), tells the whole story: "man kestrane".
)";
}

}  // namespace kestrane
