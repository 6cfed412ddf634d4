#include "host/text_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kestrane {
namespace {

std::string_view LineEndBytes(LineEnd line_end) {
  return line_end == LineEnd::kLf ? std::string_view("\n") : std::string_view("\r\n");
}

// Gathers bytes into blocks of a fixed size and hands each full block to the sink.
class BlockGatherer {
 public:
  BlockGatherer(std::size_t block_size, const std::function<void(std::string_view)>& sink)
      : buffer_(block_size), sink_(sink) {}

  // Adds the bytes of a line. A piece that would fill whole blocks of an empty buffer skips the
  // copy and goes to the sink as it is.
  void AddLine(std::string_view line) { Add(line, true); }

  // Adds a line end, always through the buffer, so it never makes a block of its own.
  void AddLineEnd(std::string_view ender) { Add(ender, false); }

  // Hands what is gathered, if anything, to the sink.
  void Flush() {
    if (used_ == 0) return;
    // Emptied first, so a sink that throws leaves nothing behind to be handed over twice.
    const std::size_t used = used_;
    used_ = 0;
    sink_(std::string_view(buffer_.data(), used));
  }

 private:
  void Add(std::string_view bytes, bool may_pass_through) {
    while (!bytes.empty()) {
      if (may_pass_through && used_ == 0 && bytes.size() >= buffer_.size()) {
        sink_(bytes);
        return;
      }
      const std::size_t take = std::min(bytes.size(), buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, bytes.data(), take);
      used_ += take;
      bytes.remove_prefix(take);
      if (used_ == buffer_.size()) Flush();
    }
  }

  std::vector<char> buffer_;
  std::size_t used_ = 0;
  const std::function<void(std::string_view)>& sink_;
};

}  // namespace

std::uint64_t WrittenSize(std::span<const std::string_view> lines, LineEnd line_end) {
  std::uint64_t size = 0;
  for (const std::string_view line : lines) size += line.size();
  return size + lines.size() * LineEndBytes(line_end).size();
}

void WriteLines(std::span<const std::string_view> lines, LineEnd line_end,
                const std::function<void(std::string_view block)>& sink, std::size_t block_size) {
  if (lines.empty()) return;
  const std::string_view ender = LineEndBytes(line_end);
  // A list smaller than a block needs no buffer of the full block size.
  const auto total = WrittenSize(lines, line_end);
  const auto buffer_size = std::max<std::uint64_t>(1, std::min<std::uint64_t>(total, block_size));
  BlockGatherer gatherer(static_cast<std::size_t>(buffer_size), sink);
  for (const std::string_view line : lines) {
    gatherer.AddLine(line);
    gatherer.AddLineEnd(ender);
  }
  gatherer.Flush();
}

}  // namespace kestrane
