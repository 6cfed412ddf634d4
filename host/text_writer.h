#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "host/text_reader.h"

namespace kestrane {

/// The size in bytes of `lines` written by the line rules for writing: each line's bytes, then
/// its line end. Nothing else (no Ctrl-Z) is written.
std::uint64_t WrittenSize(std::span<const std::string_view> lines, LineEnd line_end);

/// The size of the blocks WriteLines hands to its sink: large, so a list takes few writes.
inline constexpr std::size_t kWriteBlockSize = std::size_t{1} << 20;

/// Hands the written form of `lines` to `sink` in order, in blocks of exactly `block_size` bytes
/// (the last one shorter), gathered in one buffer; a piece of a line of `block_size` bytes or
/// more that would start a block is handed over directly instead, as one larger block. `sink` is
/// called with each block and may throw. A `block_size` of 0 is taken as 1.
void WriteLines(std::span<const std::string_view> lines, LineEnd line_end,
                const std::function<void(std::string_view block)>& sink,
                std::size_t block_size = kWriteBlockSize);

}  // namespace kestrane
