#pragma once

// Helpers for tests that run Kestrane on a board in a temporary directory and look at the
// recorded screen and the lists it wrote.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/run_notes.h"
#include "app/walk.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "host/file_system.h"

namespace kestrane::testing {

/// Notes kept for a test to read: each line, and each reason as "host path: reason".
class RecordingNotes : public RunNotes {
 public:
  void Line(std::string_view text) override { lines.emplace_back(text); }
  void Reason(std::string_view host_path, std::string_view reason) override {
    reasons.push_back(std::string(host_path) + ": " + std::string(reason));
  }

  std::vector<std::string> lines;
  std::vector<std::string> reasons;
};

/// What a run left on the screen, and how it ended.
struct RunResult {
  int status = -1;
  std::vector<std::string> rows;     // every screen row's text, trailing blanks removed
  std::vector<std::string> colours;  // one hexadecimal digit per character of each row
  std::string transcript;            // the screen as readable text, for failure messages
};

/// Runs Kestrane in the current directory with `tail`, `keyboard` and `files`.
RunResult RunKestrane(std::string_view tail, Keyboard& keyboard, FileSystem& files);

/// Runs Kestrane in the current directory as `options` ask, with `keyboard`, `files` and
/// `notes`, on a screen that nobody watches (a stream) or, with `watched`, on one a person
/// watches (a terminal).
RunResult RunKestrane(const WalkOptions& options, Keyboard& keyboard, FileSystem& files,
                      RunNotes& notes, bool watched = false);

/// Runs Kestrane in the current directory with `tail`, no keys and the host's file system.
RunResult RunKestrane(std::string_view tail = {});

/// The ten banner rows.
std::vector<std::string> BannerRows();

/// The screen rows after the banner.
std::vector<std::string> RowsAfterBanner(const RunResult& result);

/// A progress row as the screen shows it: the progress text for `shown_path`, the final
/// count in columns 61 to 64, then `tail` (such as " Writing Done").
std::string ProgressRow(std::string_view shown_path, std::uint64_t count, std::string_view tail);

/// The colours of that progress row, one hexadecimal digit per character.
std::string ProgressColours(std::string_view shown_path, std::uint64_t count,
                            std::string_view tail_colours);

}  // namespace kestrane::testing
