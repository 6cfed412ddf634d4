#pragma once

// Watching a board's area folders while the program runs, to act at a chosen moment of a
// list's write: when its temporary file appears, when the list is first modified in place.
// Linux only (inotify).

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrane::e2e {

/// Something that happened to an entry of a watched folder, and when the test saw it.
struct FolderEvent {
  /// The folder's number, as FolderWatch::Add gave it.
  int folder = -1;
  /// The inotify event bits (IN_CREATE, IN_MODIFY, ...).
  std::uint32_t mask = 0;
  /// The entry's name within the folder.
  std::string name;
  /// When the event was read.
  std::chrono::steady_clock::time_point seen;
};

/// Watches folders for events on their entries.
class FolderWatch {
 public:
  /// An empty watch; throws when the system has none to give.
  FolderWatch();
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  /// Watches `folder` for the inotify events in `mask`; gives its number (0, 1, ... in order).
  int Add(const std::filesystem::path& folder, std::uint32_t mask);

  /// The next event, waiting at most `timeout`; nothing when none came in that time.
  std::optional<FolderEvent> Next(std::chrono::milliseconds timeout);

 private:
  void ReadEvents();

  int fd_ = -1;
  std::deque<int> descriptors_;  // the watch descriptor of each folder number
  std::deque<FolderEvent> pending_;
};

}  // namespace kestrane::e2e
