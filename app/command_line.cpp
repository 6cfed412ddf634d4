/*
 * Turns the program's words into a CommandLine in one pass from left to right. The parser sends
 * each word to the long options, the short options or the tail, and an option that needs a folder
 * may consume the following word too. A bad option does not stop the pass: its refusal is stored
 * in the result and later words are still read. Parsing prints nothing and leaves acting on help,
 * version or a refusal to the caller.
 */
#include "app/command_line.h"

#include <utility>

#include "ascii/ascii.h"
namespace kestrane {

namespace {

/// Reads the words one by one, the options into `line` and the rest into its tail.
class Parser {
 public:
  Parser(std::span<const std::string_view> words, CommandLine& line) : words_(words), line_(line) {}

  void Run() {
    while (next_ < words_.size()) {
      const std::string_view word = words_[next_++];
      // The order of these tests matters: "--" has to be matched before the "--" prefix, or
      // LongOption would refuse it as unknown. A word such as "-1" fails the letter test and
      // reaches the tail.
      if (options_ended_) {
        AddToTail(word);
      } else if (word == "--") {
        options_ended_ = true;
      } else if (word.starts_with("--")) {
        LongOption(word);
      } else if (word == "/?") {
        line_.help = true;
      } else if (word.size() >= 2 && word[0] == '-' && IsAsciiLetter(word[1])) {
        ShortOptions(word);
      } else {
        AddToTail(word);
      }
    }
  }

 private:
  void AddToTail(std::string_view word) {
    // A flag is used, not a test for an empty tail, so an empty first word still counts: "" and
    // "1" give " 1".
    if (!first_tail_word_) line_.tail += ' ';
    line_.tail += word;
    first_tail_word_ = false;
  }

  /// The first refusal is the one reported.
  void Refuse(std::string text) {
    if (line_.refusal.empty()) line_.refusal = std::move(text);
  }

  /// Takes the folder of -C or --directory: `value` when the word held one, else the next word,
  /// whatever it is. An empty folder is a missing one.
  void TakeDirectory(std::string_view option, std::optional<std::string_view> value) {
    // Advancing next_ here keeps Run from reading the folder again as an option, so -C followed by
    // --help takes "--help" as the folder.
    if (!value && next_ < words_.size()) value = words_[next_++];
    if (!value || value->empty()) {
      Refuse("option " + std::string(option) + " needs a folder");
      return;
    }
    line_.directory = std::string(*value);
  }

  void LongOption(std::string_view word) {
    // Only --directory is matched by the part before "="; the others are compared as whole words,
    // so "--check=yes" is refused.
    const std::string_view name = word.substr(0, word.find('='));
    if (name == "--directory") {
      std::optional<std::string_view> value;
      // The name is shorter than the word only when there is an "=". For "--directory=" the value
      // is present but empty, so it is refused and the next word is not taken.
      if (name.size() < word.size()) value = word.substr(name.size() + 1);
      TakeDirectory(name, value);
    } else if (word == "--help") {
      line_.help = true;
    } else if (word == "--version") {
      line_.version = true;
    } else if (word == "--keep-descriptions") {
      line_.keep_descriptions = true;
    } else if (word == "--check") {
      line_.check = true;
    } else if (word == "--quiet") {
      line_.quiet = true;
    } else if (word == "--verbose") {
      line_.verbose = true;
    } else if (word == "--ignore-case") {
      line_.ignore_case = true;
    } else {
      Refuse("unknown option " + std::string(word));
    }
  }

  void ShortOptions(std::string_view word) {
    for (std::size_t k = 1; k < word.size(); ++k) {
      switch (word[k]) {
        case 'C': {
          std::optional<std::string_view> value;
          if (k + 1 < word.size()) value = word.substr(k + 1);
          TakeDirectory("-C", value);
          // The folder used up the rest of the word: "-qcC/srv" sets quiet and check, then takes
          // "/srv", and no letter of it is read as an option.
          return;
        }
        case 'h':
          line_.help = true;
          break;
        case 'k':
          line_.keep_descriptions = true;
          break;
        case 'c':
          line_.check = true;
          break;
        case 'q':
          line_.quiet = true;
          break;
        case 'v':
          line_.verbose = true;
          break;
        case 'f':
          line_.ignore_case = true;
          break;
        default: {
          std::string text = "unknown option -" + std::string(1, word[k]);
          // A lone "-x" is named once; in a bundle the word is added, as in "unknown option -z in
          // -qz".
          if (word.size() > 2) text += " in " + std::string(word);
          Refuse(std::move(text));
          // Letters before the unknown one keep their effect, and those after it are not read.
          return;
        }
      }
    }
  }

  std::span<const std::string_view> words_;
  CommandLine& line_;
  // Index of the next unread word, shared by Run and TakeDirectory.
  std::size_t next_ = 0;
  bool options_ended_ = false;
  bool first_tail_word_ = true;
};

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string_view> words) {
  CommandLine result;
  Parser(words, result).Run();
  return result;
}

std::string_view UsageText() {
  // One screen: at most 22 rows of fewer than 80 columns.
  return R"(Usage: kestrane [OPTION]... [DIRECTION]
Sorts the FILES.BBS list of every area that GRENDLIS.CTL names, each group
between headings (lines that begin with "-") on its own, and writes it back
safely. DIRECTION: 0 (or nothing) sorts ascending, 1 descending. While it
runs, Enter skips the current list and Escape stops the run.

  -k, --keep-descriptions  keep the lines that begin with a blank or a tab
                           (a description) with the file above them
  -f, --ignore-case        sort the letters a to z as A to Z
  -c, --check              write nothing, and tell which lists would change
  -q, --quiet              print only failures, lists stopped by a key and,
                           with -c, the lists that would change
  -v, --verbose            give the reason of every failure on stderr
  -C, --directory=DIR      run in the folder DIR (where GRENDLIS.CTL is)
  -h, --help               show this text and end
      --version            show the version and end
Short options bundle (-qc); a word -- ends the options.

Exit status: 0 done, 1 the run ended on a failure, 2 a list or control line
could not be read, 3 (with -c) a list would change. Drive letters
(KESTRANE_DRIVE_C), the screen's messages and more: man kestrane
)";
}

}  // namespace kestrane
