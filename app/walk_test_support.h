#pragma once

// Helpers for tests that run Kestrane on a board in a temporary directory and look at the
// recorded screen and the lists it wrote.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/run_notes.h"
#include "app/walk.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "console/recording_backend.h"
#include "host/file_system.h"

namespace kestrane::testing {

/// A temporary board directory that is the current directory while it lives.
class TempBoard {
 public:
  TempBoard();
  ~TempBoard();
  TempBoard(const TempBoard&) = delete;
  TempBoard& operator=(const TempBoard&) = delete;

  /// The board's directory.
  const std::filesystem::path& path() const { return path_; }

  /// Writes `bytes` to the file at `relative` (folders created as needed).
  void Write(const std::filesystem::path& relative, std::string_view bytes) const;

  /// The bytes of the file at `relative`.
  std::string Read(const std::filesystem::path& relative) const;

  /// The names of the entries of the folder at `relative`, sorted.
  std::vector<std::string> Entries(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

/// Lines joined with CR LF after each, as a DOS list holds them.
std::string DosText(const std::vector<std::string>& lines);

/// A keyboard that hands out the given keys, each at the given poll (0 is the first poll of
/// the run), and records the pauses asked of it.
class ScriptedKeyboard : public Keyboard {
 public:
  struct Press {
    int at_poll;
    Key key;
  };
  explicit ScriptedKeyboard(std::vector<Press> presses = {});

  std::optional<Key> Poll() override;
  void Pause(int ticks) override;

  /// The tick counts of every pause, in order.
  const std::vector<int>& pauses() const { return pauses_; }
  /// How many polls were made.
  int polls() const { return polls_; }

 private:
  std::deque<Press> presses_;
  std::vector<int> pauses_;
  int polls_ = 0;
};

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
