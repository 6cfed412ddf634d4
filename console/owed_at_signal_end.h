#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "console/held_back_lines.h"
#include "console/plain_backend.h"
#include "console/signal_end_task.h"

namespace kestrane {

/// Writes what of `bytes` a stream takes at once, never waiting: the platform's
/// WriteWithoutBlocking, for a stream named by a `Stream` (a descriptor, a handle).
template <typename Stream>
using WriteWithoutWaiting = void (*)(Stream stream, std::string_view bytes) noexcept;

/// At an end by a signal, writes to its stream what the plain output is still owed: the row it
/// was on.
template <typename Stream, WriteWithoutWaiting<Stream> kWrite>
class OwedPlainOutput final : public SignalEndTask {
 public:
  /// Owes `stream` what `backend`, which writes to it, owes its output.
  OwedPlainOutput(Stream stream, const PlainBackend& backend)
      : stream_(stream), backend_(backend) {}

  /// Writes the row in progress, or the rest of the row being written.
  void RunAtSignalEnd() noexcept override {
    std::array<char, 1024> owed;
    const std::size_t size = backend_.OwedBytes(owed);
    kWrite(stream_, std::string_view(owed.data(), size));
  }

 private:
  Stream stream_;
  const PlainBackend& backend_;
};

/// At an end by a signal, writes to its stream the lines held back from it.
template <typename Stream, WriteWithoutWaiting<Stream> kWrite>
class OwedHeldLines final : public SignalEndTask {
 public:
  /// Owes `stream` the lines held back from it.
  explicit OwedHeldLines(Stream stream) : stream_(stream) {}

  /// Where the lines are kept until then.
  HeldBackLines& lines() { return lines_; }

  /// Writes the lines kept so far.
  void RunAtSignalEnd() noexcept override { kWrite(stream_, lines_.Kept()); }

 private:
  Stream stream_;
  HeldBackLines lines_;
};

}  // namespace kestrane
