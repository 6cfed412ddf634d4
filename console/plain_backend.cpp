#include "console/plain_backend.h"

#include <cstddef>
#include <utility>

#include "console/cp437.h"

#ifdef _WIN32
#include <io.h>
#else
#include "console/posix_fd_output.h"
#endif

namespace kestrane {
namespace {

#ifdef _WIN32
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    constexpr std::size_t kMostAtOnce = 1 << 30;
    const unsigned count =
        static_cast<unsigned>(bytes.size() < kMostAtOnce ? bytes.size() : kMostAtOnce);
    const int written = _write(fd, bytes.data(), count);
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}
#else
bool WriteAll(int fd, std::string_view bytes) { return WriteAllToFd(fd, bytes); }
#endif

}  // namespace

PlainBackend::PlainBackend(int fd, std::string line_end)
    : PlainBackend([fd](std::string_view bytes) { return WriteAll(fd, bytes); },
                   std::move(line_end)) {}

PlainBackend::PlainBackend(Sink sink, std::string line_end)
    : sink_(std::move(sink)), line_end_(std::move(line_end)) {
  // Room for a whole row of three-byte glyphs and its line end.
  buffer_.reserve(kScreenColumns * 3 + 8);
}

void PlainBackend::Update(const Row&, int, ColumnSpan) {}

void PlainBackend::EndRow(const Row& row) {
  // Written at once: a log follows the run row by row, and output that can no longer be
  // written ends the run before the next list is touched.
  AppendRow(row);
  WriteBuffer();
}

void PlainBackend::EnterRowAbove(const Row& row, const Row&) {
  if (TrimmedLength(row) > 0) EndRow(row);
}

void PlainBackend::Flush(const Row&, int) { WriteBuffer(); }

void PlainBackend::Finish(const Row& row, int) {
  if (finished_) return;
  finished_ = true;
  if (TrimmedLength(row) > 0) AppendRow(row);
  WriteBuffer();
}

void PlainBackend::AppendRow(const Row& row) {
  if (lost_) return;
  const std::size_t length = TrimmedLength(row);
  for (std::size_t i = 0; i < length; ++i) AppendCp437Utf8(buffer_, row[i].glyph);
  buffer_ += line_end_;
}

void PlainBackend::WriteBuffer() {
  if (lost_ || buffer_.empty()) return;
  const bool written = sink_(buffer_);
  buffer_.clear();
  if (!written) {
    lost_ = true;
    throw ScreenLost{};
  }
}

}  // namespace kestrane
