#pragma once

#include <string_view>

namespace kestrane {

/// Writes all of `bytes` to the open descriptor `fd`, going on after partial writes and
/// interruptions and waiting when the descriptor was left non-blocking. Returns false when the
/// bytes could not all be written (a closed pipe, a full disk).
bool WriteAllToFd(int fd, std::string_view bytes);

}  // namespace kestrane
