#include "console/plain_backend.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

#include "console/cp437.h"

namespace kestrane {

PlainBackend::PlainBackend(std::unique_ptr<OutputSink> sink, std::string line_end)
    : sink_(std::move(sink)), line_end_(std::move(line_end)) {
  // Room for a whole row of three-byte glyphs and its line end.
  buffer_.reserve(kScreenColumns * 3 + 8);
}

void PlainBackend::Update(const Row& row, int, ColumnSpan changed) {
  // Nothing is written until the row is finished; it is only kept for an end by a signal.
  KeepInProgress(row, changed);
}

void PlainBackend::EndRow(const Row& row) {
  // Written at once: a log follows the run row by row, and output that can no longer be
  // written ends the run before the next list is touched.
  AppendRow(row);
  WriteBuffer();
}

void PlainBackend::EnterRowAbove(const Row& row, const Row& above) {
  if (TrimmedLength(row) > 0) EndRow(row);
  // The row above is written again if the program ends on it, as Finish would.
  whole_row_next_ = true;
  KeepInProgress(above, {});
}

void PlainBackend::Flush(const Row& row, int) {
  whole_row_next_ = true;
  KeepInProgress(row, {});
  WriteBuffer();
}

void PlainBackend::Finish(const Row& row, int) {
  if (finished_) return;
  finished_ = true;
  if (TrimmedLength(row) > 0) AppendRow(row);
  WriteBuffer();
}

std::size_t PlainBackend::OwedBytes(std::span<char> out) const noexcept {
  std::size_t size = 0;
  const auto put = [&](std::string_view bytes) {
    const std::size_t count = std::min(bytes.size(), out.size() - size);
    std::memcpy(out.data() + size, bytes.data(), count);
    size += count;
  };
  if (const char* sending = sending_.load()) {
    const std::size_t done = sent_.load();
    put(std::string_view(sending + done, sending_size_.load() - done));
    return size;
  }
  const Row& row = in_progress_[static_cast<std::size_t>(readable_copy_.load())];
  const std::size_t length = TrimmedLength(row);
  if (length == 0) return 0;
  for (std::size_t i = 0; i < length; ++i) put(Cp437Utf8(row[i].glyph));
  put(line_end_);
  return size;
}

void PlainBackend::AppendRow(const Row& row) {
  if (lost_) return;
  const std::size_t length = TrimmedLength(row);
  for (std::size_t i = 0; i < length; ++i) AppendCp437Utf8(buffer_, row[i].glyph);
  buffer_ += line_end_;
}

void PlainBackend::WriteBuffer() {
  if (lost_ || buffer_.empty()) return;
  // From here on the bytes being written are what is owed, and the row they finish is no
  // longer in progress; the next row starts blank.
  sent_ = 0;
  sending_size_ = buffer_.size();
  sending_ = buffer_.data();
  whole_row_next_ = true;
  KeepInProgress(Row{}, {});
  const bool written = sink_->Write(buffer_, sent_);
  sending_ = nullptr;
  buffer_.clear();
  if (!written) {
    lost_ = true;
    throw ScreenLost{};
  }
}

void PlainBackend::KeepInProgress(const Row& row, ColumnSpan columns) {
  if (whole_row_next_) columns = {0, kScreenColumns};
  whole_row_next_ = false;
  const int first = std::clamp(columns.first, 0, kScreenColumns);
  const int end = std::clamp(columns.end, first, kScreenColumns);
  if (first == end) return;
  const int readable = readable_copy_.load();
  const auto copy_into = [&](int copy) {
    Row& kept = in_progress_[static_cast<std::size_t>(copy)];
    std::copy(row.begin() + first, row.begin() + end, kept.begin() + first);
  };
  copy_into(1 - readable);
  readable_copy_ = 1 - readable;
  copy_into(readable);
}

}  // namespace kestrane
