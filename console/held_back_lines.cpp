#include "console/held_back_lines.h"

#include <cstring>

namespace kestrane {

void HeldBackLines::Hold(std::string_view line) {
  const std::size_t size = size_.load();
  if (line.size() + 1 > bytes_.size() - size) return;
  std::memcpy(bytes_.data() + size, line.data(), line.size());
  bytes_[size + line.size()] = '\n';
  // Counted only once it is all there, so a signal never finds half a line.
  size_ = size + line.size() + 1;
}

}  // namespace kestrane
