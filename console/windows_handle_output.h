#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <string_view>

#include "console/output_sink.h"

namespace kestrane {

/// Writes all of `bytes` to the standard stream `file` (a file or a pipe, not a console), going
/// on after partial writes, as one StandardStreamWrite. Returns false when they could not all
/// be written (a closed pipe, a full disk). When `progress` is given, it is raised by every
/// byte count written.
bool WriteAllToHandle(HANDLE file, std::string_view bytes,
                      std::atomic<std::size_t>* progress = nullptr);

/// The standard stream `file` (not owned; a file or a pipe) as an output sink.
class HandleSink final : public OutputSink {
 public:
  explicit HandleSink(HANDLE file) : file_(file) {}

  /// Writes all of `bytes` as WriteAllToHandle does.
  bool Write(std::string_view bytes, std::atomic<std::size_t>& sent) override {
    return WriteAllToHandle(file_, bytes, &sent);
  }

 private:
  HANDLE file_;
};

}  // namespace kestrane
