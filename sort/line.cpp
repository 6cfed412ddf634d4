/*
 * The case-blind order compares folded bytes one at a time and falls back on the exact order when
 * folding hides every difference.
 */
#include "sort/line.h"

#include "ascii/ascii.h"
#include "sort/line_bytes.h"

namespace kestrane {

int CompareLines(Line a, Line b) {
  return line_bytes::CompareLineBytes(a.data(), a.size(), b.data(), b.size());
}

int CompareLinesIgnoringCase(Line a, Line b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t k = 0; k < common; ++k) {
    const char folded_a = AsciiUpper(a[k]);
    const char folded_b = AsciiUpper(b[k]);
    if (folded_a != folded_b) return line_bytes::CompareSignedBytes(folded_a, folded_b);
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // "ab" against "AB" gets here: 97 - 65 is positive, so "AB" comes first.
  return CompareLines(a, b);
}

}  // namespace kestrane
