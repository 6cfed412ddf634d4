#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace kestrane {

/// Gives back room taken with the alignment it was taken with.
struct AlignedRelease {
  std::align_val_t alignment{alignof(std::max_align_t)};
  void operator()(char* bytes) const { ::operator delete[](bytes, alignment); }
};

/// Room for a file's bytes in memory, its start on a page boundary (a 2 MB boundary for a large
/// file, where huge pages can back it): the kernel copies a file into such room at full speed,
/// and slower into one that starts a few bytes past a page.
class FileBytes {
 public:
  /// No room at all.
  FileBytes() = default;

  /// Room for `capacity` bytes, not initialised. Throws std::bad_alloc.
  explicit FileBytes(std::size_t capacity);

  /// The first byte; null for no room.
  char* get() const { return bytes_.get(); }

 private:
  std::unique_ptr<char[], AlignedRelease> bytes_;
};

}  // namespace kestrane
