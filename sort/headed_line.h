#pragma once

#include <cstdint>

#include "sort/line.h"
#include "sort/line_bytes.h"
#include "sort/prepared_line.h"

namespace kestrane {

/// A line and its first bytes held as one number, so that most comparisons read the entries
/// the sort exchanges and not the text they point to.
struct HeadedLine {
  std::uint64_t head;
  Line line;

  /// Returns `line` with its head.
  static HeadedLine Of(Line line) { return {PreparedLine::PaddedHeadOf(line), line}; }
};

/// The line order of headed lines: the heads first, the bytes after them when the heads are
/// equal. Gives the same order as CompareLines on the lines.
struct HeadedLineOrdering {
  /// A partition's pivot: a copy of its entry.
  using Pivot = HeadedLine;

  /// Returns the pivot made from `element`.
  Pivot MakePivot(const HeadedLine& element) const { return element; }

  /// Returns the order of `a` against `b`: negative when `a` orders first.
  int Compare(const HeadedLine& a, const HeadedLine& b) const {
    if (a.head != b.head) return a.head < b.head ? -1 : 1;
    constexpr std::size_t kHead = PreparedLine::kHeadBytes;
    if (a.line.size() >= kHead && b.line.size() >= kHead) {
      return line_bytes::CompareLineBytes(a.line.data() + kHead, a.line.size() - kHead,
                                          b.line.data() + kHead, b.line.size() - kHead);
    }
    return CompareLines(a.line, b.line);
  }
};

}  // namespace kestrane
