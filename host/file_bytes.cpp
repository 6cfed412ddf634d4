#include "host/file_bytes.h"

namespace kestrane {
namespace {

constexpr std::size_t kPage = std::size_t{4} << 10;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

FileBytes::FileBytes(std::size_t capacity) {
  // A small file on a page of its own; a large one on a huge page's boundary.
  const std::align_val_t alignment{capacity >= kHugePage ? kHugePage : kPage};
  bytes_ = std::unique_ptr<char[], AlignedRelease>(
      static_cast<char*>(::operator new[](capacity == 0 ? 1 : capacity, alignment)),
      AlignedRelease{alignment});
}

}  // namespace kestrane
