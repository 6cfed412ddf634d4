#include <memory>

#include "console/host_console.h"
#include "console/plain_backend.h"

namespace kestrane {

HostConsole OpenHostConsole() {
  // Standard output is written as a plain stream, and no key is read.
  return HostConsole{std::make_unique<PlainBackend>(1), std::make_unique<NoKeyboard>()};
}

}  // namespace kestrane
