#pragma once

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
  /// The first word that looks like an option but is none of ours; empty when there is none.
  std::string unknown_option;
  /// The words that are not options, joined by one blank each: read for the sort direction.
  std::string tail;
};

/// Takes the options out of `words` (the words that begin with "--", and "-h", "-k" and "/?"
/// exactly) and joins the rest into the command tail, so "-1" stays part of the tail.
CommandLine ParseCommandLine(std::span<const std::string_view> words);

/// The usage text shown by --help.
std::string_view UsageText();

}  // namespace kestrane
