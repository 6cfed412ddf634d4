#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "host/text_reader.h"

namespace kestrane {

/// The complete new contents of a list, as it is written back: its lines in order, each
/// followed by the one line end, then the tail kept from the file as it was read (a Ctrl-Z and
/// every byte after it, unchanged), which is empty when there is nothing to keep. Nothing else is
/// written: no Ctrl-Z is ever added. Views only; what they view must outlive it.
struct ListContents {
  std::span<const std::string_view> lines;
  LineEnd line_end = LineEnd::kCrLf;
  std::string_view tail = {};
};

/// The size in bytes of the written form of `contents`.
std::uint64_t WrittenSize(const ListContents& contents);

/// The written form of `contents`: the exact bytes a list holds once it is written.
std::string WrittenBytes(const ListContents& contents);

/// True when the written form of `contents` is exactly `bytes`, so that writing it would change
/// nothing. Compares without building the written form.
bool WritesExactly(const ListContents& contents, std::span<const char> bytes);

/// The size of the blocks WriteContents hands to its sink: large, so a list takes few writes.
inline constexpr std::size_t kWriteBlockSize = std::size_t{1} << 20;

/// Hands the written form of `contents` to `sink` in order, in blocks of exactly `block_size`
/// bytes (the last one shorter), gathered in one buffer; a piece of a line or of the tail of
/// `block_size` bytes or more that would start a block is handed over directly instead, as one
/// larger block. `sink` is called with each block and may throw. A `block_size` of 0 is taken
/// as 1.
void WriteContents(const ListContents& contents,
                   const std::function<void(std::string_view block)>& sink,
                   std::size_t block_size = kWriteBlockSize);

}  // namespace kestrane
