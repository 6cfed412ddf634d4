#include "sort/line.h"

#include "sort/line_bytes.h"

namespace kestrane {

int CompareLines(Line a, Line b) {
  return line_bytes::CompareLineBytes(a.data(), a.size(), b.data(), b.size());
}

}  // namespace kestrane
