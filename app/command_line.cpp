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
  // One screen: at most 22 rows of fewer than 80 columns.
  return R"(Usage: kestrane [OPTION]... [DIRECTION]

Sorts the file lists of a bulletin board. Run it in the folder that holds
GRENDLIS.CTL, whose lines name the areas (a path, a blank, anything else).
In each area, the lines of FILES.BBS are sorted within each group between
headings (lines that begin with "-"), and the list is written back safely.
DIRECTION: 0 (or nothing) sorts ascending, 1 descending. While it runs,
Enter skips the current list and Escape stops the run.

Options:
  -k, --keep-descriptions  keep the lines that begin with a blank or a tab
                           (a description) with the file above them:
                ZIP.EXE  Packer        ARJ.EXE  Archiver
                  | by PKWARE    ->      | by R. Jung
                ARJ.EXE  Archiver      ZIP.EXE  Packer
                  | by R. Jung           | by PKWARE
  -h, --help               show this text and end
      --version            show the version and end

Exit status: 0 every list handled, 2 a list or control line could not be
read and was skipped, 1 the run ended on a failure. Drive letters
(KESTRANE_DRIVE_C), the screen's messages and more: man kestrane
)";
}

}  // namespace kestrane
