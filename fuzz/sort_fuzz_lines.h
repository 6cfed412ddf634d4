#pragma once

// What the sort's two fuzz targets share: the input cut into lines, a view-by-view comparison,
// and the stop that keeps an input as a crash.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "sort/line.h"

namespace kestrane::sort_fuzz {

/// Stops the run with `what`, so that the fuzzer keeps the input as a crash.
[[noreturn]] inline void Mismatch(const char* what) {
  std::fprintf(stderr, "line sort mismatch: %s\n", what);
  std::abort();
}

/// The input's lines, split at LF: views into the input, as a loaded list's lines are views
/// into one buffer.
inline std::vector<Line> LinesOf(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<Line> lines;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

/// True when both hold the same views (the same text at the same place) in the same order.
inline bool SamePlaces(std::span<const Line> a, std::span<const Line> b) {
  const auto same_place = [](Line x, Line y) {
    return x.data() == y.data() && x.size() == y.size();
  };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_place);
}

}  // namespace kestrane::sort_fuzz
