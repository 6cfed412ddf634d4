#include "app/stream_notes.h"

#include <utility>

#include "console/cp437.h"
#include "console/screen_backend.h"

namespace kestrane {

StreamNotes::StreamNotes(Settings settings) : settings_(std::move(settings)) {}

void StreamNotes::Line(std::string_view text) {
  if (!settings_.quiet) return;
  if (!settings_.output(Cp437ToUtf8(text))) throw ScreenLost{};
}

void StreamNotes::Reason(std::string_view host_path, std::string_view reason) {
  if (!settings_.verbose) return;
  std::string line = "kestrane: ";
  if (!host_path.empty()) line += Cp437ToUtf8(host_path) + ": ";
  line += Cp437ToUtf8(reason);
  if (settings_.hold_reasons) {
    if (settings_.held_for_signal_end != nullptr) settings_.held_for_signal_end->Hold(line);
    held_.push_back(std::move(line));
  } else {
    // Nothing is left to tell a failed write of a reason to.
    static_cast<void>(settings_.errors(line));
  }
}

void StreamNotes::WriteHeldReasons() {
  for (const std::string& line : held_) {
    if (!settings_.errors(line)) break;
  }
  held_.clear();
}

}  // namespace kestrane
