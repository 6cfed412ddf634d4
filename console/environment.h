#pragma once

#include <cstdlib>

namespace kestrane {

/// Whether the environment variable `name` is set to something (NO_COLOR, TERM).
inline bool EnvironmentSays(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace kestrane
