#include "host/windows_security.h"

#include <aclapi.h>

namespace kestrane {
namespace {

// A security descriptor that the system allocated, given back when it goes.
class OwnedSecurity {
 public:
  OwnedSecurity() = default;
  OwnedSecurity(const OwnedSecurity&) = delete;
  OwnedSecurity& operator=(const OwnedSecurity&) = delete;
  ~OwnedSecurity() {
    if (descriptor != nullptr) LocalFree(descriptor);
  }

  // Reads the owner and access list of `file`; false when the file system keeps none.
  bool Read(HANDLE file) {
    const DWORD error = GetSecurityInfo(file, SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        &owner, nullptr, &dacl, nullptr, &descriptor);
    return error == ERROR_SUCCESS && descriptor != nullptr;
  }

  // True when the access list is the list's own, not inherited from its folder.
  bool Protected() const {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    return GetSecurityDescriptorControl(descriptor, &control, &revision) != 0 &&
           (control & SE_DACL_PROTECTED) != 0;
  }

  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
};

}  // namespace

bool GiveListSecurity(HANDLE list, HANDLE replacement) {
  OwnedSecurity of_list;
  if (!of_list.Read(list) || of_list.owner == nullptr) return true;
  OwnedSecurity of_replacement;
  if (!of_replacement.Read(replacement) || of_replacement.owner == nullptr) return true;
  // Giving a file away takes rights a board operator seldom has; the list then stays itself.
  if (EqualSid(of_list.owner, of_replacement.owner) == 0) return false;
  // A list without an access list is open to everyone; the new file's inherited one may not be.
  if (of_list.dacl == nullptr) return false;
  // The inherited entries are made again from the folder, which both files share; the list's own
  // entries are copied over.
  const SECURITY_INFORMATION what =
      DACL_SECURITY_INFORMATION | (of_list.Protected() ? PROTECTED_DACL_SECURITY_INFORMATION
                                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
  return SetSecurityInfo(replacement, SE_FILE_OBJECT, what, nullptr, nullptr, of_list.dacl,
                         nullptr) == ERROR_SUCCESS;
}

}  // namespace kestrane
