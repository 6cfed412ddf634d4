// The rollback journal of the Windows file system on real files (under wine, the C: drive of its
// prefix): the security a run gives its journals and the security it trusts, journals of lists
// that are gone, and journals a run was ended while writing.

#include "host/windows_journal.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/failure.h"
#include "host/journal_record.h"
#include "host/windows_file_system.h"
#include "host/windows_handle.h"
#include "host/windows_list_lock.h"
#include "host/windows_path.h"
#include "host/windows_private_file.h"
#include "testing/journal_bytes.h"
#include "testing/scratch_board.h"
#include "testing/windows_file_security.h"

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::EncodedJournal;
using testing::NamesIn;
using testing::OpenToEveryone;
using testing::ReadFile;
using testing::WriteFile;
using testing::WritePrivate;
using Names = std::vector<std::string>;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr std::string_view kOld = "B\r\nA\r\n";
constexpr std::string_view kNew = "A\r\nB\r\n";
constexpr std::string_view kMixed = "A\r\nA\r\n";

// A board with one list, AREA\FILES.BBS, and a state folder of its own for journals.
class WindowsJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteList(kMixed);
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", (board_ / "LOCAL").c_str()));
    fs::create_directories(board_ / "LOCAL");
  }

  void WriteList(std::string_view bytes) const { WriteFile(List(), bytes); }
  fs::path List() const { return board_ / "AREA\\FILES.BBS"; }
  std::string BoardPath(std::string_view spelt = "AREA\\FILES.BBS") const {
    return board_.path().string() + "\\" + std::string(spelt);
  }
  fs::path StateFolder() const { return board_ / "LOCAL\\Kestrane"; }

  // The list's full path as a run records it.
  std::wstring ListPath() { return WideOfUtf8(files_.Read(BoardPath()).host_path); }

  // A whole journal of a rewrite of the list from kOld to kNew.
  JournalRecord RecordOfList() {
    JournalRecord record{.list_path = Utf8Of(ListPath()),
                         .identity = {},
                         .old_contents = std::string(kOld),
                         .new_contents = std::string(kNew)};
    const UniqueHandle list(CreateFileW(List().c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
    record.identity = IdentityOf(list.get(), List().wstring());
    return record;
  }

  // The failure the read of the list for a pass meets, or nothing when it reads.
  std::optional<Failure> ReadListFailure(std::string_view spelt = "AREA\\FILES.BBS") {
    try {
      static_cast<void>(files_.ReadList(BoardPath(spelt), [] {}));
      return std::nullopt;
    } catch (const Failure& failure) {
      return failure;
    }
  }

  testing::ScratchBoard board_;
  WindowsFileSystem files_;
};

Privacy PrivacyOfFile(const fs::path& path) {
  const UniqueHandle file(CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  EXPECT_TRUE(file.valid()) << "error " << GetLastError();
  return PrivacyOf(file.get());
}

// Gives the file at `path` to another owner: the administrators' group where the system keeps
// an owner so set (Windows, run by an administrator), or under wine a user of the host that
// is not the one running (through the host's own chown, as wine runs the host's programs).
// False when neither can be done here.
bool GiveToAnotherOwner(const fs::path& path) {
  PSID admins = nullptr;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                               0, 0, 0, 0, &admins)) {
    std::wstring name = path.wstring();
    static_cast<void>(SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                            OWNER_SECURITY_INFORMATION, admins, nullptr, nullptr,
                                            nullptr));
    FreeSid(admins);
    if (PrivacyOfFile(path) == Privacy::kOtherOwner) return true;
  }
  using UnixName = char*(__cdecl*)(const wchar_t*);
  const auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr || GetFileAttributesW(L"Z:\\bin\\chown") == INVALID_FILE_ATTRIBUTES) {
    return false;
  }
  char* const unix_path = unix_name(path.c_str());
  if (unix_path == nullptr) return false;
  std::wstring command = L"Z:\\bin\\chown 12345 \"" + WideOfUtf8(unix_path) + L"\"";
  HeapFree(GetProcessHeap(), 0, unix_path);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(L"Z:\\bin\\chown", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Wine starts a program of the host without waiting for it, and its handle does not tell
  // when it is done: the owner is looked at until it changes.
  for (int look = 0; look < 500; ++look) {
    if (PrivacyOfFile(path) == Privacy::kOtherOwner) return true;
    Sleep(20);
  }
  return false;
}

TEST_F(WindowsJournalTest, AJournalARunWritesIsTheUsersAloneAndTheNextReadSettlesIt) {
  const JournalRecord record = RecordOfList();
  {
    // Left as a run ended at this point leaves it: whole, and no longer held.
    const WindowsJournal journal = WindowsJournal::Write(record);
  }
  // Written again as the rewrite writes it, through the same file: still the journal's list.
  WriteList(kMixed);
  const fs::path journal = fs::path(JournalBeside(ListPath()));
  ASSERT_TRUE(fs::exists(journal));
  EXPECT_EQ(PrivacyOfFile(journal), Privacy::kPrivate);
  const std::optional<Failure> failure = ReadListFailure();
  EXPECT_FALSE(failure.has_value()) << failure->what();
  EXPECT_EQ(ReadFile(List()), kOld);
  EXPECT_EQ(NamesIn(board_ / "AREA"), Names{"FILES.BBS"});
}

TEST_F(WindowsJournalTest, AJournalOfAnotherOwnerIsLeftAloneWithItsList) {
  const std::string journal = EncodedJournal(RecordOfList());
  for (const bool in_state_folder : {false, true}) {
    SCOPED_TRACE(in_state_folder ? "in the state folder" : "beside the list");
    const fs::path path = in_state_folder ? fs::path(JournalInStateFolder(ListPath()))
                                          : fs::path(JournalBeside(ListPath()));
    fs::create_directories(path.parent_path());
    WritePrivate(path, journal, FILE_ATTRIBUTE_HIDDEN);
    if (!GiveToAnotherOwner(path)) {
      GTEST_SKIP() << "no file can be given to another owner here";
    }
    const std::optional<Failure> failure = ReadListFailure();
    ASSERT_TRUE(failure.has_value()) << "another owner's journal was acted on";
    EXPECT_EQ(failure->number(), FailureNumber::kPathFileAccessError);
    EXPECT_NE(std::string_view(failure->what()).find("belongs to another user"),
              std::string_view::npos)
        << failure->what();
    EXPECT_EQ(ReadFile(List()), kMixed);
    EXPECT_TRUE(fs::exists(path));
    fs::remove(path);
  }
}

// A journal whose list is gone goes only when it is the user's own journal of that very list,
// and the list's folder is still on the disk the journal was written on.
TEST_F(WindowsJournalTest, AJournalOfAGoneListGoesOnlyWhenItsFolderIsOnTheRecordedDisk) {
  enum class Planted { kOfTheList, kAnotherDisk, kAnotherList, kOpenToOthers, kHeld };
  struct Case {
    const char* what;
    bool in_state_folder;
    Planted planted;
    std::string_view spelt;  // the list's path as the board names it
    bool removed;
  };
  const std::vector<Case> cases = {
      {"beside the list", false, Planted::kOfTheList, "AREA\\FILES.BBS", true},
      {"in the state folder", true, Planted::kOfTheList, "AREA\\FILES.BBS", true},
      {"beside, the board spelling the name in small letters", false, Planted::kOfTheList,
       "area\\files.bbs", true},
      {"in the state folder, spelt in small letters", true, Planted::kOfTheList,
       "area\\files.bbs", true},
      {"written on another disk", false, Planted::kAnotherDisk, "AREA\\FILES.BBS", false},
      {"written on another disk, in the state folder", true, Planted::kAnotherDisk,
       "AREA\\FILES.BBS", false},
      {"naming another list", false, Planted::kAnotherList, "AREA\\FILES.BBS", false},
      {"open to other users", false, Planted::kOpenToOthers, "AREA\\FILES.BBS", false},
      {"held by a run", false, Planted::kHeld, "AREA\\FILES.BBS", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteList(kMixed);
    JournalRecord record = RecordOfList();
    const fs::path path = c.in_state_folder ? fs::path(JournalInStateFolder(ListPath()))
                                            : fs::path(JournalBeside(ListPath()));
    if (c.planted == Planted::kAnotherDisk) record.identity.device += 1;
    if (c.planted == Planted::kAnotherList) record.list_path += "X";
    fs::create_directories(path.parent_path());
    WritePrivate(path, EncodedJournal(record), FILE_ATTRIBUTE_HIDDEN);
    if (c.planted == Planted::kOpenToOthers) OpenToEveryone(path);
    std::optional<WindowsListLock> run;
    if (c.planted == Planted::kHeld) {
      run.emplace(UniqueHandle(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr,
                                           OPEN_EXISTING, 0, nullptr)));
      ASSERT_TRUE(run->held()) << GetLastError();
    }
    fs::remove(List());

    const std::optional<Failure> failure = ReadListFailure(c.spelt);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->number(), FailureNumber::kFileNotFound) << failure->what();
    run.reset();
    EXPECT_EQ(fs::exists(path), !c.removed);
    EXPECT_FALSE(fs::exists(List())) << "a list that is gone is not made again";
    std::error_code ignored;
    fs::remove(path, ignored);
  }
}

TEST_F(WindowsJournalTest, AJournalOfAListWhoseFolderIsGoneStays) {
  const JournalRecord record = RecordOfList();
  const fs::path path = fs::path(JournalInStateFolder(ListPath()));
  fs::create_directories(path.parent_path());
  WritePrivate(path, EncodedJournal(record), FILE_ATTRIBUTE_HIDDEN);
  fs::remove_all(board_ / "AREA");
  const std::optional<Failure> failure = ReadListFailure();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->number(), FailureNumber::kPathNotFound) << failure->what();
  EXPECT_TRUE(fs::exists(path)) << "a folder that is not there may be on a disk not attached";
}

// A journal a run was ended while writing still has its temporary name: the next pass over its
// list sweeps it, beside the list and in the state folder, unless its writer still holds it.
TEST_F(WindowsJournalTest, ATornJournalUnderItsTemporaryNameIsSweptUnlessItsWriterHoldsIt) {
  struct Case {
    const char* what;
    bool in_state_folder;
    bool held;  // held open as its writer holds it: shared for reading and deleting only
    bool removed;
  };
  const std::vector<Case> cases = {
      {"beside the list", false, false, true},
      {"in the state folder", true, false, true},
      {"beside, its writer at work", false, true, false},
      {"in the state folder, its writer at work", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring journal =
        c.in_state_folder ? JournalInStateFolder(ListPath()) : JournalBeside(ListPath());
    const fs::path torn = fs::path(journal + L".kestrane-4711-3.tmp");
    fs::create_directories(torn.parent_path());
    WritePrivate(torn, EncodedJournal(RecordOfList()).substr(0, 20), FILE_ATTRIBUTE_HIDDEN);
    UniqueHandle writer;
    if (c.held) {
      writer = UniqueHandle(CreateFileW(torn.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(writer.valid()) << GetLastError();
    }
    // Another list's journal, torn too, is not this pass's to sweep.
    const fs::path other = board_ / "AREA\\.OTHER.BBS.kestrane.journal.kestrane-4711-3.tmp";
    WritePrivate(other, "torn", FILE_ATTRIBUTE_HIDDEN);
    files_.SweepLeftovers(BoardPath());
    writer.Close();
    EXPECT_EQ(fs::exists(torn), !c.removed);
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(ReadFile(List()), kMixed);
    std::error_code ignored;
    fs::remove(torn, ignored);
    fs::remove(other, ignored);
  }
}

// A journal a run was ended while writing in the state folder, whatever list it was for (the
// control file may no longer name it), is swept at the first pass of the next run when it is
// proven a leftover; nothing else there is touched.
TEST_F(WindowsJournalTest, TheFirstPassSweepsEveryTornJournalInTheStateFolderAndNothingElse) {
  constexpr const char* kTorn = "0123456789abcdef.journal.kestrane-4711-3.tmp";
  struct Case {
    const char* what;
    const char* name;
    std::function<bool(const fs::path&)> make;  // false: cannot be made here
    bool removed;
    bool needs_another_owner = false;
  };
  const auto torn = [](const fs::path& path) {
    WritePrivate(path, "half a journal", FILE_ATTRIBUTE_HIDDEN);
    return true;
  };
  UniqueHandle writer;
  const std::vector<Case> cases = {
      {"a torn journal whose run is over", kTorn, torn, true},
      {"a torn journal its writer holds", kTorn,
       [&](const fs::path& path) {
         torn(path);
         // As its writer holds it: shared for reading and deleting only.
         writer = UniqueHandle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
         return writer.valid();
       },
       false},
      {"a journal under its own name", "0123456789abcdef.journal", torn, false},
      {"a stem that is no hash", "0123456789ABCDEG.journal.kestrane-4711-3.tmp", torn, false},
      {"a short stem", "0123456789abcde.journal.kestrane-4711-3.tmp", torn, false},
      {"a name of another pattern", "0123456789abcdef.journal.kestrane-4711-3", torn, false},
      {"a list's new file", "FILES.BBS.kestrane-4711-3.tmp", torn, false},
      {"a folder", kTorn, [](const fs::path& path) { return fs::create_directory(path); }, false},
      {"a file with a second name", kTorn,
       [&](const fs::path& path) {
         torn(path);
         return CreateHardLinkW((path.wstring() + L"-other").c_str(), path.c_str(), nullptr) != 0;
       },
       false},
      {"another user's file", kTorn,
       [&](const fs::path& path) { return torn(path) && GiveToAnotherOwner(path); }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(StateFolder());
    fs::create_directories(StateFolder());
    const fs::path planted = StateFolder() / c.name;
    if (!c.make(planted)) {
      if (c.needs_another_owner) {
        std::cout << "[ skipped  ] " << c.what << ": no file can be given to another owner here\n";
      } else {
        ADD_FAILURE() << "cannot plant " << c.what;
      }
      continue;
    }
    const Names before = NamesIn(StateFolder());
    // A new run, at its first pass.
    WindowsFileSystem files;
    files.SweepLeftovers(BoardPath());
    writer.Close();
    Names expected = before;
    if (c.removed) std::erase(expected, c.name);
    EXPECT_EQ(NamesIn(StateFolder()), expected);
    EXPECT_EQ(ReadFile(List()), kMixed);
  }
}

}  // namespace
}  // namespace kestrane
