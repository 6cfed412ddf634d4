#pragma once

#include "console/screen_backend.h"

namespace kestrane {

/// A screen that shows nothing: the screen of a quiet run, which prints plain lines instead.
class NullBackend : public ScreenBackend {
 public:
  /// False: nobody watches it, so there is no pause.
  bool interactive() const override { return false; }
  /// Shows nothing.
  void Update(const Row&, int, ColumnSpan) override {}
  /// Shows nothing.
  void EndRow(const Row&) override {}
  /// Shows nothing.
  void EnterRowAbove(const Row&, const Row&) override {}
  /// Shows nothing.
  void Flush(const Row&, int) override {}
  /// Shows nothing.
  void Finish(const Row&, int) override {}
};

}  // namespace kestrane
