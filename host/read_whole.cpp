#include "host/read_whole.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace kestrane {

void ReadWhole(std::size_t expected, const ReadSome& read_some, LoadedFile& file,
               const RoomTaken& room_taken) {
  std::size_t capacity = expected;
  file.bytes = FileBytes(capacity);
  if (room_taken) room_taken(file.bytes.get(), capacity);
  file.size = 0;
  for (;;) {
    if (file.size == capacity) {
      // Full: a small read tells the end from a file that has grown, without taking more room
      // for a file that has not.
      std::array<char, 4096> probe;
      const std::size_t got = read_some(probe.data(), probe.size());
      if (got == 0) return;
      capacity = std::max(capacity * 2, capacity + probe.size());
      auto larger = FileBytes(capacity);
      std::memcpy(larger.get(), file.bytes.get(), file.size);
      std::memcpy(larger.get() + file.size, probe.data(), got);
      file.bytes = std::move(larger);
      file.size += got;
      continue;
    }
    const std::size_t got = read_some(file.bytes.get() + file.size, capacity - file.size);
    if (got == 0) return;
    file.size += got;
  }
}

}  // namespace kestrane
