#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/run_notes.h"
#include "console/host_console.h"

namespace kestrane {

/// The notes of a run on the process's standard streams, as the command line asks: with
/// `quiet`, each line on standard output; with `verbose`, each reason on standard error as
/// "kestrane: <host path>: <reason>". Text is shown as the screen shows it, every byte as its
/// code page 437 glyph in UTF-8, so no byte of a name can act on a terminal.
class StreamNotes : public RunNotes {
 public:
  struct Settings {
    bool quiet = false;
    bool verbose = false;
    /// Where the lines go.
    PlainLineWriter output;
    /// Where the reasons go.
    PlainLineWriter errors;
    /// Hold the reasons back until WriteHeldReasons: standard error is the screen's terminal.
    bool hold_reasons = false;
    /// Where reasons held back are kept as well, for an end by a signal; may be null.
    HeldBackLines* held_for_signal_end = nullptr;
  };

  explicit StreamNotes(Settings settings);

  /// Writes the line when the run is quiet; throws ScreenLost when it cannot be written.
  void Line(std::string_view text) override;

  /// Writes the reason, or holds it back, when the run is verbose.
  void Reason(std::string_view host_path, std::string_view reason) override;

  /// Writes the reasons held back, once the terminal has been given back.
  void WriteHeldReasons();

 private:
  Settings settings_;
  std::vector<std::string> held_;
};

}  // namespace kestrane
