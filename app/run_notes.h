#pragma once

#include <string_view>

namespace kestrane {

/// What a run tells besides its screen. The walk hands over everything a quiet run prints and
/// the reason of every failure; whether each is shown is for the notes to decide.
class RunNotes {
 public:
  virtual ~RunNotes() = default;

  /// One line that a quiet run prints in place of its screen, in code page 437: a failure's
  /// screen text, a list stopped by a key, a list that would change.
  virtual void Line(std::string_view text) = 0;

  /// Why a failure happened: the host path it concerns (empty when it concerns none) and the
  /// reason, in the system's words where there are some.
  virtual void Reason(std::string_view host_path, std::string_view reason) = 0;
};

/// Notes that nobody reads: a run that is neither quiet nor verbose.
class NoNotes : public RunNotes {
 public:
  /// Drops the line.
  void Line(std::string_view) override {}
  /// Drops the reason.
  void Reason(std::string_view, std::string_view) override {}
};

}  // namespace kestrane
