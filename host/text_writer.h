#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "host/text_reader.h"

namespace kestrane {

/// The size in bytes of `lines` written by the line rules for writing: each line's bytes, then
/// its line end. Nothing else (no Ctrl-Z) is written.
std::uint64_t WrittenSize(std::span<const std::string_view> lines, LineEnd line_end);

/// Hands the written form of `lines` to `sink` in large blocks, in order. `sink` is called with
/// each block and may throw.
void WriteLines(std::span<const std::string_view> lines, LineEnd line_end,
                const std::function<void(std::string_view block)>& sink);

}  // namespace kestrane
