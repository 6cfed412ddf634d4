#include "host/windows_private_file.h"

// After windows.h, which they need.
#include <aclapi.h>

#include <memory>

#include "host/windows_handle.h"

namespace kestrane {
namespace {

// True when the volume of `file` keeps owners and access lists; FAT keeps neither.
bool KeepsSecurity(HANDLE file) {
  DWORD flags = 0;
  if (!GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
    return true;
  }
  return (flags & FILE_PERSISTENT_ACLS) != 0;
}

// True when an entry allowing access to `sid` lets no one but the user in.
bool AllowsOnlyUser(PSID sid, const std::vector<BYTE>& user) {
  return IsRunningUser(sid, user) || IsWellKnownSid(sid, WinLocalSystemSid);
}

// True when no entry of `acl` allows anyone but the user in. Denying entries take access away;
// every other kind of allowing entry is taken as letting someone in.
bool LetsOnlyUserIn(const ACL& acl, const std::vector<BYTE>& user) {
  for (DWORD k = 0; k < acl.AceCount; ++k) {
    void* entry = nullptr;
    if (!GetAce(const_cast<ACL*>(&acl), k, &entry)) return false;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    switch (header->AceType) {
      case ACCESS_DENIED_ACE_TYPE:
      case SYSTEM_AUDIT_ACE_TYPE:
      case SYSTEM_ALARM_ACE_TYPE:
        continue;
      case ACCESS_ALLOWED_ACE_TYPE: {
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        auto* sid = const_cast<DWORD*>(&allowed->SidStart);
        if (!AllowsOnlyUser(sid, user)) return false;
        continue;
      }
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

std::vector<BYTE> RunningUser() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  const UniqueHandle token(raw);
  DWORD size = 0;
  static_cast<void>(GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size));
  std::vector<BYTE> user(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) {
    return {};
  }
  return user;
}

bool IsRunningUser(PSID sid, const std::vector<BYTE>& running_user) {
  return sid != nullptr && !running_user.empty() &&
         EqualSid(sid, reinterpret_cast<const TOKEN_USER*>(running_user.data())->User.Sid) != 0;
}

UserOnlySecurity::UserOnlySecurity() : user_(RunningUser()) {
  if (user_.empty()) return;
  PSID sid = reinterpret_cast<const TOKEN_USER*>(user_.data())->User.Sid;
  const DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
  acl_.resize(size);
  auto* acl = reinterpret_cast<ACL*>(acl_.data());
  valid_ = InitializeAcl(acl, size, ACL_REVISION) &&
           AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
           InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
           // Owned by the user even where an administrator's new files would go to the
           // administrators' group.
           SetSecurityDescriptorOwner(&descriptor_, sid, FALSE) &&
           SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
           SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  attributes_ = {.nLength = sizeof attributes_,
                 .lpSecurityDescriptor = &descriptor_,
                 .bInheritHandle = FALSE};
}

Privacy PrivacyOf(HANDLE file) {
  if (!KeepsSecurity(file)) return Privacy::kNoSecurity;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error =
      GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                      &owner, nullptr, &dacl, nullptr, &descriptor);
  const std::unique_ptr<void, decltype(&LocalFree)> owned(descriptor, &LocalFree);
  if (error != ERROR_SUCCESS) return Privacy::kOtherOwner;
  const std::vector<BYTE> user = RunningUser();
  if (!IsRunningUser(owner, user)) return Privacy::kOtherOwner;
  // No access list at all lets everyone in.
  if (dacl == nullptr || !LetsOnlyUserIn(*dacl, user)) return Privacy::kOpenToOthers;
  return Privacy::kPrivate;
}

}  // namespace kestrane
