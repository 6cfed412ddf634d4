/*
 * Runs the board walk against a recorded screen and returns what it left there, and builds the
 * rows and colours a test compares with that. The shorter RunKestrane overloads fill in defaults
 * and end in the one taking WalkOptions. ProgressRow and ProgressColours place the count by the
 * same arithmetic, so they must change together.
 */
#include "app/walk_test_support.h"

#include <algorithm>

#include "app/walk.h"
#include "console/recording_backend.h"

namespace kestrane::testing {

RunResult RunKestrane(std::string_view tail, Keyboard& keyboard, FileSystem& files) {
  WalkOptions options;
  options.command_tail = tail;
  NoNotes notes;
  return RunKestrane(options, keyboard, files, notes);
}

RunResult RunKestrane(const WalkOptions& options, Keyboard& keyboard, FileSystem& files,
                      RunNotes& notes, bool watched) {
  RecordingBackend backend(watched);
  Console console(backend, keyboard);
  RunResult result;
  result.status = WalkBoard(options, console, files, notes);
  // Before the screen is read, so that anything written here is in the result.
  console.Finish();
  result.rows = backend.Texts();
  // A run ends with the cursor on a fresh row, which holds nothing.
  while (!result.rows.empty() && result.rows.back().empty()) result.rows.pop_back();
  // After the trimming, so colours has one entry for each row kept.
  for (int row = 0; row < static_cast<int>(result.rows.size()); ++row) {
    result.colours.push_back(backend.Colours(row));
  }
  result.transcript = backend.Transcript();
  return result;
}

RunResult RunKestrane(std::string_view tail) {
  NoKeyboard keyboard;
  const auto files = OpenHostFileSystem();
  return RunKestrane(tail, keyboard, *files);
}

std::vector<std::string> BannerRows() {
  return {
      "",
      "Kestrane v1.00\xE1 - sorts the file lists of a bulletin board",
      "Written for sysops, by the Kestrane developers",
      "Moravend Alphabetical Files.BBS Sorter",
      "Command Line: 0 ascends and 1 descends",
      "",
      "Press Enter to stop current listing",
      "Press Escape to abort total listing",
      "This program doesn't write Ctrl-Z's",
      "",
  };
}

std::vector<std::string> RowsAfterBanner(const RunResult& result) {
  const std::size_t banner = BannerRows().size();
  // The banner ends in an empty row, so a run showing nothing more is trimmed to nine rows and
  // lands here.
  if (result.rows.size() < banner) return {};
  return {result.rows.begin() + static_cast<std::ptrdiff_t>(banner), result.rows.end()};
}

namespace {

constexpr std::size_t kCounterColumn = 60;  // 0-based column of the counter's first digit

std::string CountText(std::uint64_t count) {
  std::string digits = std::to_string(count);
  // Pads to four digits: 7 gives "0007", while 12345 keeps all five.
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return digits;
}

}  // namespace

std::string ProgressRow(std::string_view shown_path, std::uint64_t count, std::string_view tail) {
  std::string row = "\xFE Opening " + std::string(shown_path) + " for sorting... ";
  const std::string digits = CountText(count);
  row.resize(std::max(row.size(), kCounterColumn + 4), ' ');
  // The last digit stays at index 63, so 12345 starts at 59. With a long path the digits overwrite
  // the text.
  row.replace(kCounterColumn + 4 - digits.size(), digits.size(), digits);
  // Cuts what a path over 38 characters pushes past the count.
  row.resize(kCounterColumn + 4);
  return row + std::string(tail);
}

std::string ProgressColours(std::string_view shown_path, std::uint64_t count,
                            std::string_view tail_colours) {
  // 10 and 16 are the lengths of ProgressRow's text before and after the path.
  std::string colours =
      std::string(10, 'b') + std::string(shown_path.size(), 'e') + std::string(16, 'b');
  const std::string digits = CountText(count);
  const std::size_t start = kCounterColumn + 4 - digits.size();
  if (colours.size() < start) colours.resize(start, '7');
  // Any characters added here are null until the loop sets them.
  colours.resize(kCounterColumn + 4);
  for (std::size_t k = start; k < kCounterColumn + 4; ++k) colours[k] = 'e';
  return colours + std::string(tail_colours);
}

}  // namespace kestrane::testing
