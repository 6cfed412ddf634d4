#include "host/windows_security.h"

#include <aclapi.h>

#include <cstring>

namespace kestrane {
namespace {

constexpr SECURITY_INFORMATION kOwnerAndGroup =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;

// A security descriptor that the system allocated, given back when it goes.
class OwnedSecurity {
 public:
  OwnedSecurity() = default;
  OwnedSecurity(const OwnedSecurity&) = delete;
  OwnedSecurity& operator=(const OwnedSecurity&) = delete;
  ~OwnedSecurity() {
    if (descriptor != nullptr) LocalFree(descriptor);
  }

  // Reads the owner, group and access list of `file`; false when the file system keeps none.
  bool Read(HANDLE file) {
    const DWORD error =
        GetSecurityInfo(file, SE_FILE_OBJECT, kOwnerAndGroup | DACL_SECURITY_INFORMATION, &owner,
                        &group, &dacl, nullptr, &descriptor);
    return error == ERROR_SUCCESS && descriptor != nullptr && owner != nullptr;
  }

  // True when the access list is the list's own, not inherited from its folder.
  bool Protected() const {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    return GetSecurityDescriptorControl(descriptor, &control, &revision) != 0 &&
           (control & SE_DACL_PROTECTED) != 0;
  }

  PSID owner = nullptr;
  PSID group = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
};

bool SameSid(PSID a, PSID b) {
  if (a == nullptr || b == nullptr) return a == b;
  return EqualSid(a, b) != 0;
}

// True when both access lists hold the same entries in the same order (a missing list, which
// lets everyone in, only matches another missing one).
bool SameAcl(PACL a, PACL b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->AceCount != b->AceCount) return false;
  for (DWORD k = 0; k < a->AceCount; ++k) {
    void* entry_a = nullptr;
    void* entry_b = nullptr;
    if (!GetAce(a, k, &entry_a) || !GetAce(b, k, &entry_b)) return false;
    const auto* header_a = static_cast<const ACE_HEADER*>(entry_a);
    const auto* header_b = static_cast<const ACE_HEADER*>(entry_b);
    if (header_a->AceSize != header_b->AceSize ||
        std::memcmp(entry_a, entry_b, header_a->AceSize) != 0) {
      return false;
    }
  }
  return true;
}

bool SameSecurity(const OwnedSecurity& a, const OwnedSecurity& b) {
  return SameSid(a.owner, b.owner) && SameSid(a.group, b.group) && SameAcl(a.dacl, b.dacl) &&
         a.Protected() == b.Protected();
}

}  // namespace

bool GiveListSecurity(HANDLE list, HANDLE replacement) {
  OwnedSecurity of_list;
  // A file system that keeps no security (FAT) has nothing to lose.
  if (!of_list.Read(list)) return true;
  {
    OwnedSecurity of_replacement;
    if (!of_replacement.Read(replacement)) return false;
    if (SameSecurity(of_list, of_replacement)) return true;
    // Giving a file away takes rights a board operator seldom has; whether it worked is seen
    // below.
    if (!SameSid(of_list.owner, of_replacement.owner) ||
        !SameSid(of_list.group, of_replacement.group)) {
      static_cast<void>(SetSecurityInfo(replacement, SE_FILE_OBJECT, kOwnerAndGroup, of_list.owner,
                                        of_list.group, nullptr, nullptr));
    }
  }
  // The inherited entries are made again from the folder, which both files share; the list's
  // own entries are copied over.
  const SECURITY_INFORMATION what =
      DACL_SECURITY_INFORMATION | (of_list.Protected() ? PROTECTED_DACL_SECURITY_INFORMATION
                                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
  static_cast<void>(
      SetSecurityInfo(replacement, SE_FILE_OBJECT, what, nullptr, nullptr, of_list.dacl, nullptr));
  // Judged by what the new file now reports, never by what the calls returned.
  OwnedSecurity given;
  return given.Read(replacement) && SameSecurity(of_list, given);
}

}  // namespace kestrane
