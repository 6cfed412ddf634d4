/*
 * Sets up files with chosen access rights through the Windows security calls. Both functions use
 * ASSERT macros, which return at the first failure, so a caller that must not go on has to check
 * for a fatal failure itself.
 */
#include "testing/windows_file_security.h"

#include <gtest/gtest.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <string>

#include "host/windows_handle.h"
#include "host/windows_private_file.h"

namespace kestrane::testing {

void WritePrivate(const std::filesystem::path& path, std::string_view bytes, DWORD attributes) {
  UserOnlySecurity security;
  // CREATE_NEW fails on an existing file, so the security given here is the file's from its
  // creation on.
  const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, security.attributes(),
                                      CREATE_NEW, attributes, nullptr));
  ASSERT_TRUE(file.valid()) << "error " << GetLastError();
  DWORD written = 0;
  ASSERT_TRUE(
      ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  ASSERT_EQ(written, bytes.size());
}

void OpenToEveryone(const std::filesystem::path& path) {
  EXPLICIT_ACCESSW entries[2] = {};
  wchar_t everyone[] = L"EVERYONE";
  wchar_t me[] = L"CURRENT_USER";
  entries[0].grfAccessPermissions = GENERIC_READ;
  entries[0].grfAccessMode = SET_ACCESS;
  entries[0].Trustee.TrusteeForm = TRUSTEE_IS_NAME;
  entries[0].Trustee.ptstrName = everyone;
  entries[1].grfAccessPermissions = GENERIC_ALL;
  entries[1].grfAccessMode = SET_ACCESS;
  entries[1].Trustee.TrusteeForm = TRUSTEE_IS_NAME;
  entries[1].Trustee.ptstrName = me;
  PACL acl = nullptr;
  ASSERT_EQ(SetEntriesInAclW(2, entries, nullptr, &acl), static_cast<DWORD>(ERROR_SUCCESS));
  std::wstring name = path.wstring();
  // The protected flag keeps entries inherited from the parent folder out, leaving just these two.
  const DWORD error = SetNamedSecurityInfoW(
      name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, acl, nullptr);
  // Freed before the check, since a failed ASSERT would return and leak the list.
  LocalFree(acl);
  ASSERT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
}

}  // namespace kestrane::testing
