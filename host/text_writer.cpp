#include "host/text_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace kestrane {
namespace {

// How many lines ahead WriteContents asks for a line's bytes to be fetched into the cache.
constexpr std::size_t kFetchAhead = 16;

// Asks the processor to start loading the bytes at `bytes` (a hint; it changes nothing). A
// sorted list's lines lie scattered over the file's buffer, and the copy would otherwise wait on
// memory for every line in turn.
inline void FetchSoon(const char* bytes) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(bytes);
#else
  static_cast<void>(bytes);
#endif
}

std::string_view LineEndBytes(LineEnd line_end) {
  return line_end == LineEnd::kLf ? std::string_view("\n") : std::string_view("\r\n");
}

// Gathers bytes into blocks of a fixed size and hands each full block to the sink.
class BlockGatherer {
 public:
  // The buffer is left unfilled: every byte of it is written before it is handed over.
  BlockGatherer(std::size_t block_size, const std::function<void(std::string_view)>& sink)
      : buffer_(std::make_unique_for_overwrite<char[]>(block_size)),
        size_(block_size),
        sink_(sink) {}

  // Adds the bytes of a line or of the tail. A piece that would fill whole blocks of an empty
  // buffer skips the copy and goes to the sink as it is.
  void AddLine(std::string_view line) { Add(line, true); }

  // Adds a line end, always through the buffer, so it never makes a block of its own.
  void AddLineEnd(std::string_view ender) { Add(ender, false); }

  // Hands what is gathered, if anything, to the sink.
  void Flush() {
    if (used_ == 0) return;
    // Emptied first, so a sink that throws leaves nothing behind to be handed over twice.
    const std::size_t used = used_;
    used_ = 0;
    sink_(std::string_view(buffer_.get(), used));
  }

 private:
  void Add(std::string_view bytes, bool may_pass_through) {
    while (!bytes.empty()) {
      if (may_pass_through && used_ == 0 && bytes.size() >= size_) {
        sink_(bytes);
        return;
      }
      const std::size_t take = std::min(bytes.size(), size_ - used_);
      std::memcpy(buffer_.get() + used_, bytes.data(), take);
      used_ += take;
      bytes.remove_prefix(take);
      if (used_ == size_) Flush();
    }
  }

  std::unique_ptr<char[]> buffer_;
  std::size_t size_;
  std::size_t used_ = 0;
  const std::function<void(std::string_view)>& sink_;
};

// Calls `piece` with each piece of the written form of `contents` in order (a line, its line
// end, ..., the tail) until it returns false; returns false when it did.
template <typename Piece>
bool ForEachPiece(const ListContents& contents, Piece piece) {
  const std::string_view ender = LineEndBytes(contents.line_end);
  for (const std::string_view line : contents.lines) {
    if (!piece(line) || !piece(ender)) return false;
  }
  return contents.tail.empty() || piece(contents.tail);
}

}  // namespace

std::uint64_t WrittenSize(const ListContents& contents) {
  std::uint64_t size = 0;
  for (const std::string_view line : contents.lines) size += line.size();
  return size + contents.lines.size() * LineEndBytes(contents.line_end).size() +
         contents.tail.size();
}

std::string WrittenBytes(const ListContents& contents) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(WrittenSize(contents)));
  ForEachPiece(contents, [&bytes](std::string_view piece) {
    bytes.append(piece);
    return true;
  });
  return bytes;
}

bool WritesExactly(const ListContents& contents, std::span<const char> bytes) {
  if (WrittenSize(contents) != bytes.size()) return false;
  std::string_view rest(bytes.data(), bytes.size());
  return ForEachPiece(contents, [&rest](std::string_view piece) {
    if (!rest.starts_with(piece)) return false;
    rest.remove_prefix(piece.size());
    return true;
  });
}

void WriteContents(const ListContents& contents,
                   const std::function<void(std::string_view block)>& sink,
                   std::size_t block_size) {
  const auto total = WrittenSize(contents);
  if (total == 0) return;
  const std::span<const std::string_view> lines = contents.lines;
  const std::string_view ender = LineEndBytes(contents.line_end);
  // A list smaller than a block needs no buffer of the full block size.
  const auto buffer_size = std::max<std::uint64_t>(1, std::min<std::uint64_t>(total, block_size));
  BlockGatherer gatherer(static_cast<std::size_t>(buffer_size), sink);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k + kFetchAhead < lines.size()) {
      const std::string_view soon = lines[k + kFetchAhead];
      FetchSoon(soon.data());
      if (!soon.empty()) FetchSoon(soon.data() + soon.size() - 1);
    }
    gatherer.AddLine(lines[k]);
    gatherer.AddLineEnd(ender);
  }
  gatherer.AddLine(contents.tail);
  gatherer.Flush();
}

}  // namespace kestrane
