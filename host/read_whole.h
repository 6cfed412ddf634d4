#pragma once

#include <cstddef>
#include <functional>

#include "host/file_system.h"

namespace kestrane {

/// Reads up to `count` bytes of an open file into `data`: how many it read, 0 at the file's end.
/// Throws Failure.
using ReadSome = std::function<std::size_t(char* data, std::size_t count)>;

/// Shown the room taken for a file's bytes, before a byte is read into it.
using RoomTaken = std::function<void(char* room, std::size_t size)>;

/// Reads an open file to its end by `read_some` into `file.bytes` and `file.size`: into one
/// room of `expected` bytes, the size the file had, which `room_taken` (when given) is shown
/// first; a file that grows meanwhile is still read whole, into larger room. Throws
/// std::bad_alloc when the room cannot be had, and what `read_some` throws.
void ReadWhole(std::size_t expected, const ReadSome& read_some, LoadedFile& file,
               const RoomTaken& room_taken = {});

}  // namespace kestrane
