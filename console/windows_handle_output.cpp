/*
 * Drains a byte view into a handle through repeated WriteFile calls, all inside one
 * StandardStreamWrite.
 */
#include "console/windows_handle_output.h"

#include <algorithm>

#include "console/windows_signal_end.h"

namespace kestrane {

bool WriteAllToHandle(HANDLE file, std::string_view bytes, std::atomic<std::size_t>* progress) {
  const StandardStreamWrite writing;
  while (!bytes.empty()) {
    // WriteFile counts in a DWORD, so 3 GiB goes as at least three writes.
    const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), count, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
    // Counted per write, so a later failure still leaves the bytes already sent in it.
    if (progress != nullptr) *progress += written;
  }
  return true;
}

}  // namespace kestrane
