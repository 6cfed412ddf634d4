#pragma once

#include <sys/stat.h>

#include <stdexcept>
#include <string>

namespace kestrane::testing {

/// lstat() of `path`; throws when there is nothing there.
inline struct stat StatOf(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) throw std::runtime_error("nothing at " + path);
  return info;
}

}  // namespace kestrane::testing
