#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrane {

/// The names of the folders a run looks into ignoring case, each folder listed once into an
/// index by the names' upper-case form, so that a board of many areas whose control lines and
/// folders differ in case costs one listing per folder, not one per lookup. A folder is listed
/// again when its modification time or identity has moved, and at every lookup while its last
/// listing came too soon after its last change to tell a later change by the time (within two
/// seconds, the coarsest time stamps, FAT's), so that what another program creates or renames
/// during the run is found, and the first case variant in byte order still wins.
class FolderIndex {
 public:
  /// The wall clock, as the file system's time stamps count.
  using Clock = std::function<timespec()>;

  /// An index read through the host's file system, with `clock` telling when a listing is made.
  explicit FolderIndex(Clock clock = RealTime);

  /// The entry of the folder `directory` ("" for the current one) that spells `name` ignoring
  /// the case of A-Z and a-z; of several, the first in byte order. Nothing when there is none.
  /// Throws Failure 76 when the folder cannot be searched (missing or not a folder), else the
  /// failure of the error.
  std::optional<std::string> FindCaseVariant(const std::string& directory, std::string_view name);

  /// The wall clock of the host.
  static timespec RealTime();

 private:
  struct Folder {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    bool settled = false;  // listed long enough after its last change to be trusted
    std::unordered_map<std::string, std::string> first_by_upper;  // upper-case name -> entry
  };

  /// Lists the folder into `folder`, stamped with `info`'s identity and time.
  void List(const std::string& listed, const struct stat& info, Folder& folder);

  Clock clock_;
  std::unordered_map<std::string, Folder> folders_;
};

}  // namespace kestrane
