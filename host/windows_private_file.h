#pragma once

#include <windows.h>

#include <vector>

namespace kestrane {

/// The token user of the running process (a TOKEN_USER); empty when the system cannot tell.
std::vector<BYTE> RunningUser();

/// True when `sid` is the running process's user, as `running_user` (RunningUser) holds it.
bool IsRunningUser(PSID sid, const std::vector<BYTE>& running_user);

/// A security descriptor that lets only the running user open what it is given to: the user as
/// its owner, and a protected access list (nothing inherited from the folder) with one entry,
/// the user's full access.
class UserOnlySecurity {
 public:
  /// Builds the descriptor for the running user; where the system cannot tell the user,
  /// attributes() gives null.
  UserOnlySecurity();
  UserOnlySecurity(const UserOnlySecurity&) = delete;
  UserOnlySecurity& operator=(const UserOnlySecurity&) = delete;

  /// The attributes to create a file or folder with; null (the folder's defaults) when the
  /// system could not tell the user, so that the file is still made and then found untrusted.
  SECURITY_ATTRIBUTES* attributes() { return valid_ ? &attributes_ : nullptr; }

 private:
  std::vector<BYTE> user_;
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_ = {};
  SECURITY_ATTRIBUTES attributes_ = {};
  bool valid_ = false;
};

/// How far a file's security keeps it to the running user.
enum class Privacy {
  kPrivate,       ///< owned by the user, and its access list lets no one else in
  kNoSecurity,    ///< on a file system that keeps no owners or access lists (FAT)
  kOtherOwner,    ///< owned by someone else, or the owner cannot be read
  kOpenToOthers,  ///< its access list lets another user or group in (or it has none at all)
};

/// The privacy of the open file `file` (opened with READ_CONTROL). Private means an access list
/// whose allowing entries name only the user, or the system itself (LocalSystem holds every
/// privilege whatever an access list says, and wine adds it to every file): the shape
/// UserOnlySecurity gives.
Privacy PrivacyOf(HANDLE file);

}  // namespace kestrane
