#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrane {

/// What the words after the program name ask for.
struct CommandLine {
  bool help = false;
  bool version = false;
  /// Keep each file's description lines (lines that begin with a blank or a tab) with it.
  bool keep_descriptions = false;
  /// Read and sort every list, write none, and tell which would change.
  bool check = false;
  /// Print only what needs reading: failures, lists stopped by a key, lists that would change.
  bool quiet = false;
  /// Write the reason of every failure to standard error.
  bool verbose = false;
  /// Compare the letters a to z as A to Z.
  bool ignore_case = false;
  /// The folder to run in instead of the current one (the last -C given).
  std::optional<std::string> directory;
  /// Why the command line is refused (an unknown option, a missing value), in one line that
  /// names the word; empty when it is not.
  std::string refusal;
  /// The words that are not options, joined by one blank each: read for the sort direction.
  std::string tail;
};

/// Takes the options out of `words` and joins the rest into the command tail. Long options
/// begin with "--"; a word of "-" and an ASCII letter holds bundled short options, of which
/// "C" takes the rest of the word or else the next word as its folder; "/?" asks for help;
/// "--" ends the options. Every other word, "-1" and "-" among them, is part of the tail.
CommandLine ParseCommandLine(std::span<const std::string_view> words);

/// The usage text shown by --help.
std::string_view UsageText();

}  // namespace kestrane
