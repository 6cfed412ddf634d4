// The Windows file system on real files in a temporary board folder (under wine, the C: drive
// of its prefix): native paths, shared opens, the read-only attribute, other programs holding
// or changing a list, and the failure numbers of refused paths.

#include "host/windows_file_system.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/failure.h"
#include "host/journal_record.h"
#include "host/windows_handle.h"
#include "host/windows_journal.h"
#include "host/windows_list_lock.h"
#include "host/windows_path.h"
#include "host/windows_private_file.h"
#include "testing/journal_bytes.h"
#include "testing/windows_file_security.h"

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::EncodedJournal;
using testing::OpenToEveryone;
using testing::WritePrivate;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class WindowsFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    folder_ =
        fs::temp_directory_path() / ("kestrane-windows-" + std::to_string(GetCurrentProcessId()) +
                                     "-" + std::to_string(counter++));
    fs::create_directories(folder_);
    previous_ = fs::current_path();
  }

  void TearDown() override {
    fs::current_path(previous_);
    // A test may leave a read-only file behind, which would keep the folder from going.
    std::error_code ignored;
    for (fs::recursive_directory_iterator entry(folder_, ignored), end; !ignored && entry != end;
         entry.increment(ignored)) {
      SetFileAttributesW(entry->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(folder_, ignored);
  }

  // The board path of `relative` inside the temporary board: an absolute path with a drive
  // letter and backslashes, as a control file names it.
  std::string BoardPath(std::string_view relative) const {
    return folder_.string() + "\\" + std::string(relative);
  }

  fs::path HostPath(std::string_view relative) const { return folder_ / fs::path(relative); }

  void Write(std::string_view relative, std::string_view bytes) const {
    const fs::path file = HostPath(relative);
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << file;
  }

  std::string Contents(std::string_view relative) const {
    std::ifstream in(HostPath(relative), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The names in the folder `relative`, sorted: a list replaced leaves nothing beside it.
  std::vector<std::string> Entries(std::string_view relative) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(HostPath(relative))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Opens the file as another program would, with `share` for everyone else.
  UniqueHandle OpenElsewhere(std::string_view relative, DWORD access, DWORD share) const {
    UniqueHandle file(
        CreateFileW(HostPath(relative).c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(file.valid()) << "error " << GetLastError();
    return file;
  }

  void Replace(const LoadedFile& file, const std::vector<std::string_view>& lines,
               LineEnd line_end) {
    files_.Replace(file, {lines, line_end});
  }

  // The failure number Replace throws, or nothing when it succeeds.
  std::optional<FailureNumber> ReplaceFailure(const LoadedFile& file,
                                              const std::vector<std::string_view>& lines) {
    try {
      files_.Replace(file, {lines, LineEnd::kCrLf});
      return std::nullopt;
    } catch (const Failure& failure) {
      return failure.number();
    }
  }

  // The failure another run meets reading the list for its pass, or nothing when it may.
  std::optional<Failure> ReadListFailure(std::string_view relative) const {
    WindowsFileSystem other_run;
    try {
      const LoadedFile file = other_run.ReadList(BoardPath(relative), [] {});
      return std::nullopt;
    } catch (const Failure& failure) {
      return failure;
    }
  }

  fs::path folder_;
  fs::path previous_;
  WindowsFileSystem files_;
};

std::uint64_t FileIndexOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  EXPECT_TRUE(GetFileInformationByHandle(file, &info));
  return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

std::string ReadThrough(HANDLE file) {
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  std::string bytes(256, '\0');
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr));
  bytes.resize(got);
  return bytes;
}

// A drive letter that names no drive here.
char MissingDrive() {
  const DWORD drives = GetLogicalDrives();
  for (char letter = 'Y'; letter >= 'D'; --letter) {
    if ((drives & (DWORD{1} << (letter - 'A'))) == 0) return letter;
  }
  return '\0';
}

TEST_F(WindowsFileSystemTest, EveryNativeSpellingOfAPathReachesTheListAndKeepsItsName) {
  const std::string drive_path = BoardPath("AREA\\FILES.BBS");
  ASSERT_EQ(drive_path.substr(1, 2), ":\\");
  std::string slashes = drive_path;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  std::string lower = drive_path;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  struct Case {
    std::string path;
    bool from_board_folder;
  };
  const std::vector<Case> cases = {
      {drive_path, false},      {slashes, false},
      {lower, false},           {"AREA\\files.bbs", true},  // relative to the current folder
      {"area/FILES.bbs", true},
  };
  for (const Case& c : cases) {
    Write("AREA\\FILES.BBS", "B\r\nA\r\n");
    fs::current_path(c.from_board_folder ? folder_ : previous_);
    LoadedFile file = files_.Read(c.path);
    EXPECT_EQ(std::string(file.bytes.get(), file.size), "B\r\nA\r\n") << c.path;
    Replace(file, {"A", "B"}, LineEnd::kCrLf);
    EXPECT_EQ(Contents("AREA\\FILES.BBS"), "A\r\nB\r\n") << c.path;
    EXPECT_EQ(Entries("AREA"), std::vector<std::string>{"FILES.BBS"}) << c.path;
  }
}

TEST_F(WindowsFileSystemTest, RefusedPathsGiveTheFailureNumberOfWhatIsWrong) {
  Write("AREA\\FILES.BBS", "A\r\n");
  const char drive = MissingDrive();
  ASSERT_NE(drive, '\0');
  struct Case {
    std::string path;
    FailureNumber number;
  };
  const std::vector<Case> cases = {
      {BoardPath("AREA\\*.BBS"), FailureNumber::kBadFileName},
      {BoardPath("AREA\\FILES.BB?"), FailureNumber::kBadFileName},
      {BoardPath("AREA\\A<B.BBS"), FailureNumber::kBadFileName},
      {BoardPath("AREA\\NOTHERE.BBS"), FailureNumber::kFileNotFound},
      {BoardPath("NOAREA\\FILES.BBS"), FailureNumber::kPathNotFound},
      {BoardPath("AREA\\FILES.BBS\\FILES.BBS"), FailureNumber::kPathNotFound},
      {std::string(1, drive) + ":\\BBS\\FILES.BBS", FailureNumber::kDeviceUnavailable},
      {BoardPath("AREA"), FailureNumber::kPathFileAccessError},       // a folder
      {BoardPath("AREA\\NUL"), FailureNumber::kPathFileAccessError},  // a device
  };
  for (const Case& c : cases) {
    try {
      files_.Read(c.path);
      ADD_FAILURE() << c.path << " was read";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), c.number) << c.path << ": " << failure.what();
    }
  }
}

TEST_F(WindowsFileSystemTest, TheReadOnlyAttributeRefusesTheWriteAtTheOpen) {
  Write("AREA\\FILES.BBS", "B\r\nA\r\n");
  ASSERT_TRUE(SetFileAttributesW(HostPath("AREA\\FILES.BBS").c_str(), FILE_ATTRIBUTE_READONLY));
  const LoadedFile file = files_.Read(BoardPath("AREA\\FILES.BBS"));
  EXPECT_EQ(ReplaceFailure(file, {"A", "B"}), FailureNumber::kPathFileAccessError);
  EXPECT_EQ(Contents("AREA\\FILES.BBS"), "B\r\nA\r\n");
  EXPECT_EQ(Entries("AREA"), std::vector<std::string>{"FILES.BBS"});
}

TEST_F(WindowsFileSystemTest, AListHeldWithoutSharingIsASharingViolation) {
  Write("AREA\\FILES.BBS", "B\r\nA\r\n");
  const LoadedFile file = files_.Read(BoardPath("AREA\\FILES.BBS"));
  {
    const UniqueHandle held = OpenElsewhere("AREA\\FILES.BBS", GENERIC_READ | GENERIC_WRITE, 0);
    EXPECT_EQ(ReplaceFailure(file, {"A", "B"}), FailureNumber::kPermissionDenied);
    try {
      files_.Read(BoardPath("AREA\\FILES.BBS"));
      ADD_FAILURE() << "a list held without sharing was read";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), FailureNumber::kPermissionDenied) << failure.what();
    }
  }
  EXPECT_EQ(Contents("AREA\\FILES.BBS"), "B\r\nA\r\n");
  EXPECT_EQ(Entries("AREA"), std::vector<std::string>{"FILES.BBS"});
}

TEST_F(WindowsFileSystemTest, AListNobodyHoldsIsReplacedByAWholeNewFile) {
  Write("AREA\\FILES.BBS", "B\r\nA\r\n");
  const LoadedFile file = files_.Read(BoardPath("AREA\\FILES.BBS"));
  std::uint64_t before = 0;
  {
    const UniqueHandle list = OpenElsewhere("AREA\\FILES.BBS", FILE_READ_ATTRIBUTES, kShareAll);
    before = FileIndexOf(list.get());
  }
  Replace(file, {"A", "B"}, LineEnd::kCrLf);
  const UniqueHandle list = OpenElsewhere("AREA\\FILES.BBS", FILE_READ_ATTRIBUTES, kShareAll);
  // Another file now has the name: the new contents were written beside the list and renamed
  // over it, never over the old contents.
  EXPECT_NE(FileIndexOf(list.get()), before);
  EXPECT_EQ(Contents("AREA\\FILES.BBS"), "A\r\nB\r\n");
  EXPECT_EQ(Entries("AREA"), std::vector<std::string>{"FILES.BBS"});
}

TEST_F(WindowsFileSystemTest, AListOpenForReadingElsewhereIsRewrittenInPlace) {
  struct Case {
    std::string before;
    std::vector<std::string_view> lines;
    std::string after;
    std::string_view tail = {};
    LineEnd line_end = LineEnd::kCrLf;
  };
  const std::vector<Case> cases = {
      {"B\r\nA\r\n", {"A", "B"}, "A\r\nB\r\n"},  // the same length
      {"B\rA\r", {"A", "B"}, "A\r\nB\r\n"},      // longer: lone CRs become CR LF
      {"B\r\nA\r\n\x1a"
       "old tail",
       {"A", "B"},
       "A\r\nB\r\n"},  // shorter: the old end cut off
      {"B\nA\n\x1a"
       "kept",
       {"A", "B"},
       "A\nB\n\x1a"
       "kept",
       "\x1a"
       "kept",
       LineEnd::kLf},  // a kept tail after the lines
  };
  for (const Case& c : cases) {
    Write("AREA\\FILES.BBS", c.before);
    const LoadedFile file = files_.Read(BoardPath("AREA\\FILES.BBS"));
    // A board that reads the list lets others read and write it, but not rename or delete it,
    // so no new file can take its place.
    const UniqueHandle reader =
        OpenElsewhere("AREA\\FILES.BBS", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    const std::uint64_t identity = FileIndexOf(reader.get());
    files_.Replace(file, {c.lines, c.line_end, c.tail});
    EXPECT_EQ(ReadThrough(reader.get()), c.after) << "the other program reads the new list";
    const UniqueHandle now = OpenElsewhere("AREA\\FILES.BBS", FILE_READ_ATTRIBUTES, kShareAll);
    EXPECT_EQ(FileIndexOf(now.get()), identity) << "rewritten in place, not replaced";
    EXPECT_EQ(Contents("AREA\\FILES.BBS"), c.after);
    EXPECT_EQ(Entries("AREA"), std::vector<std::string>{"FILES.BBS"});
    EXPECT_FALSE(files_.HasUnsettledRewrite(BoardPath("AREA\\FILES.BBS"))) << "its journal went";
  }
}

TEST_F(WindowsFileSystemTest, AHardLinkedListIsRewrittenInPlaceAndItsNamesStayOneFile) {
  Write("AREA\\FILES.BBS", "B\rA\r");
  ASSERT_TRUE(CreateHardLinkW(HostPath("LINK.BBS").c_str(), HostPath("AREA\\FILES.BBS").c_str(),
                              nullptr))
      << GetLastError();
  const LoadedFile file = files_.ReadList(BoardPath("AREA\\FILES.BBS"), [] {});
  Replace(file, {"A", "B"}, LineEnd::kCrLf);
  EXPECT_EQ(Contents("AREA\\FILES.BBS"), "A\r\nB\r\n");
  EXPECT_EQ(Contents("LINK.BBS"), "A\r\nB\r\n") << "the other name lost the list";
  EXPECT_EQ(Entries("AREA"), std::vector<std::string>{"FILES.BBS"});
  EXPECT_FALSE(files_.HasUnsettledRewrite(BoardPath("AREA\\FILES.BBS")));
}

TEST_F(WindowsFileSystemTest, AListOpenWithFullSharingElsewhereIsReplaced) {
  Write("AREA\\FILES.BBS", "B\r\nA\r\n");
  const LoadedFile file = files_.Read(BoardPath("AREA\\FILES.BBS"));
  const UniqueHandle reader = OpenElsewhere("AREA\\FILES.BBS", GENERIC_READ, kShareAll);
  Replace(file, {"A", "B"}, LineEnd::kLf);
  // By a rename or in place, as this Windows allows; either way whole, and nothing left beside.
  EXPECT_EQ(Contents("AREA\\FILES.BBS"), "A\nB\n");
  EXPECT_EQ(Entries("AREA"), std::vector<std::string>{"FILES.BBS"});
}

TEST_F(WindowsFileSystemTest, AListChangedOrGoneSinceItWasReadIsLeftAsTheOtherProgramLeftIt) {
  struct Case {
    const char* what;
    void (*change)(const fs::path& list);
    std::optional<std::string> left;  // the list's bytes afterwards; nothing when gone
    FailureNumber number;
  };
  const std::vector<Case> cases = {
      {"an upload added",
       [](const fs::path& list) {
         std::ofstream(list, std::ios::binary | std::ios::app) << "C\r\n";
       },
       "B\r\nA\r\nC\r\n", FailureNumber::kPermissionDenied},
      {"replaced by another file of the same size",
       [](const fs::path& list) {
         const fs::path other = list.parent_path() / "OTHER.BBS";
         std::ofstream(other, std::ios::binary) << "D\r\nE\r\n";
         ASSERT_TRUE(MoveFileExW(other.c_str(), list.c_str(), MOVEFILE_REPLACE_EXISTING));
       },
       "D\r\nE\r\n", FailureNumber::kPermissionDenied},
      {"deleted", [](const fs::path& list) { fs::remove(list); }, std::nullopt,
       FailureNumber::kFileNotFound},
  };
  for (const Case& c : cases) {
    Write("AREA\\FILES.BBS", "B\r\nA\r\n");
    const LoadedFile file = files_.Read(BoardPath("AREA\\FILES.BBS"));
    c.change(HostPath("AREA\\FILES.BBS"));
    EXPECT_EQ(ReplaceFailure(file, {"A", "B"}), c.number) << c.what;
    if (c.left) {
      EXPECT_EQ(Contents("AREA\\FILES.BBS"), *c.left) << c.what;
      EXPECT_EQ(Entries("AREA"), std::vector<std::string>{"FILES.BBS"}) << c.what;
    } else {
      EXPECT_TRUE(Entries("AREA").empty()) << c.what << ": a list that is gone is not made again";
    }
  }
}

TEST_F(WindowsFileSystemTest, AReplacedListKeepsItsAttributes) {
  Write("AREA\\FILES.BBS", "B\r\nA\r\n");
  const std::wstring list = HostPath("AREA\\FILES.BBS").wstring();
  ASSERT_TRUE(SetFileAttributesW(list.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  const LoadedFile file = files_.Read(BoardPath("AREA\\FILES.BBS"));
  Replace(file, {"A", "B"}, LineEnd::kCrLf);
  EXPECT_EQ(Contents("AREA\\FILES.BBS"), "A\r\nB\r\n");
  EXPECT_NE(GetFileAttributesW(list.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// The access list of the file at `path` as bytes: whether it is protected from the folder's
// inheritance, then each entry as stored; "none" for a file system that keeps none.
std::string AccessListOf(const fs::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return "none";
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  std::string bytes = (control & SE_DACL_PROTECTED) != 0 ? "protected:" : "inherited:";
  for (DWORD k = 0; dacl != nullptr && k < dacl->AceCount; ++k) {
    void* entry = nullptr;
    if (GetAce(dacl, k, &entry)) {
      bytes.append(static_cast<const char*>(entry), static_cast<const ACE_HEADER*>(entry)->AceSize);
    }
  }
  LocalFree(descriptor);
  return bytes;
}

TEST_F(WindowsFileSystemTest, AReplacedListKeepsItsAccessList) {
  Write("AREA\\FILES.BBS", "B\r\nA\r\n");
  OpenToEveryone(HostPath("AREA\\FILES.BBS"));
  const std::string before = AccessListOf(HostPath("AREA\\FILES.BBS"));
  Write("PLAIN", "a file with the folder's access list");
  if (before == AccessListOf(HostPath("PLAIN"))) {
    // Wine makes every file's access list from its Unix mode and keeps none set on it.
    GTEST_SKIP() << "this system keeps no access list of a file's own; only Windows shows it kept";
  }
  std::uint64_t index = 0;
  {
    const UniqueHandle list = OpenElsewhere("AREA\\FILES.BBS", FILE_READ_ATTRIBUTES, kShareAll);
    index = FileIndexOf(list.get());
  }
  const LoadedFile file = files_.Read(BoardPath("AREA\\FILES.BBS"));
  Replace(file, {"A", "B"}, LineEnd::kCrLf);
  EXPECT_EQ(Contents("AREA\\FILES.BBS"), "A\r\nB\r\n");
  EXPECT_EQ(AccessListOf(HostPath("AREA\\FILES.BBS")), before);
  const UniqueHandle list = OpenElsewhere("AREA\\FILES.BBS", FILE_READ_ATTRIBUTES, kShareAll);
  EXPECT_NE(FileIndexOf(list.get()), index) << "expected the new file to take the list's place";
  EXPECT_EQ(Entries("AREA"), std::vector<std::string>{"FILES.BBS"});
}

// A run that reads a list for its pass holds it until its file goes: another run meets it busy,
// while the board's own programs read and write it as before.
TEST_F(WindowsFileSystemTest, AListReadForItsPassIsBusyForAnotherRunUntilItsFileGoes) {
  Write("AREA\\FILES.BBS", "B\r\nA\r\n");
  std::optional<LoadedFile> file = files_.ReadList(BoardPath("AREA\\FILES.BBS"), [] {});
  EXPECT_EQ(std::string_view(file->contents().data(), file->size), "B\r\nA\r\n");

  const std::optional<Failure> busy = ReadListFailure("AREA\\FILES.BBS");
  ASSERT_TRUE(busy.has_value()) << "another run read a list a run holds";
  EXPECT_EQ(busy->number(), FailureNumber::kPermissionDenied);
  EXPECT_NE(std::string_view(busy->what()).find("busy"), std::string_view::npos) << busy->what();

  {
    const UniqueHandle board =
        OpenElsewhere("AREA\\FILES.BBS", GENERIC_READ | GENERIC_WRITE, kShareAll);
    EXPECT_EQ(ReadThrough(board.get()), "B\r\nA\r\n");
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(board.get(), "C\r\n", 3, &written, nullptr)) << GetLastError();
    EXPECT_EQ(written, 3u);
  }
  EXPECT_EQ(Contents("AREA\\FILES.BBS"), "B\r\nA\r\nC\r\n") << "the board's upload was written";

  file.reset();
  const std::optional<Failure> after = ReadListFailure("AREA\\FILES.BBS");
  EXPECT_FALSE(after.has_value()) << "the list was held on: " << after->what();
}

// A run replacing a list gives its lock up just before the rename; its new file, held without
// sharing until then, still keeps another run off the list.
TEST_F(WindowsFileSystemTest, AListWhoseNewFileAnotherRunHoldsIsBusy) {
  Write("AREA\\FILES.BBS", "B\r\nA\r\n");
  Write("AREA\\FILES.BBS.kestrane-99-0.tmp", "A\r\n");
  {
    const UniqueHandle writer = OpenElsewhere("AREA\\FILES.BBS.kestrane-99-0.tmp",
                                              GENERIC_READ | GENERIC_WRITE | DELETE, 0);
    const std::optional<Failure> busy = ReadListFailure("AREA\\FILES.BBS");
    ASSERT_TRUE(busy.has_value()) << "a list another run is replacing was read";
    EXPECT_EQ(busy->number(), FailureNumber::kPermissionDenied);
    EXPECT_NE(std::string_view(busy->what()).find("busy"), std::string_view::npos)
        << busy->what();
  }
  // Left by a run that is over: no longer a writer's, only debris for the sweep.
  const std::optional<Failure> after = ReadListFailure("AREA\\FILES.BBS");
  EXPECT_FALSE(after.has_value()) << after->what();
}

// Another user's run makes its new file with the list's access list, which may bar this user
// from it altogether: a file this run cannot open is another run's at work, never ignored.
TEST_F(WindowsFileSystemTest, AListWhoseNewFileBarsTheRunnerIsBusy) {
  Write("AREA\\FILES.BBS", "B\r\nA\r\n");
  Write("AREA\\FILES.BBS.kestrane-99-0.tmp", "A\r\n");
  const fs::path new_file = HostPath("AREA\\FILES.BBS.kestrane-99-0.tmp");
  // An access list without a single entry: no one may read the file (its owner may still give
  // it another access list).
  ACL empty;
  ASSERT_TRUE(InitializeAcl(&empty, sizeof empty, ACL_REVISION));
  ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(new_file.c_str()), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, &empty, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  {
    const UniqueHandle probe(CreateFileW(new_file.c_str(), FILE_READ_DATA, kShareAll, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    if (probe.valid()) {
      ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(new_file.c_str()), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                      nullptr),
                static_cast<DWORD>(ERROR_SUCCESS));
      GTEST_SKIP() << "this system opens a file its access list bars; only Windows shows it";
    }
  }
  const std::optional<Failure> busy = ReadListFailure("AREA\\FILES.BBS");
  // Given an access list again, so that the folder can go.
  ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(new_file.c_str()), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(busy.has_value()) << "a list whose new file this run cannot open was read";
  EXPECT_EQ(busy->number(), FailureNumber::kPermissionDenied);
  EXPECT_NE(std::string_view(busy->what()).find("busy"), std::string_view::npos) << busy->what();
}

// A run whose rename is refused asks for its lock back for the rewrite in place once, without
// waiting for it: when something else took it while it was given up, the list is still
// rewritten whole in place, with nothing left beside it, and another run meanwhile backs off.
TEST_F(WindowsFileSystemTest, ARefusedRenameWhoseLockWasTakenMeanwhileStillRewritesInPlace) {
  Write("AREA\\FILES.BBS", "B\r\nA\r\n");
  const LoadedFile file = files_.ReadList(BoardPath("AREA\\FILES.BBS"), [] {});
  std::uint64_t identity = 0;
  {
    const UniqueHandle list = OpenElsewhere("AREA\\FILES.BBS", FILE_READ_ATTRIBUTES, kShareAll);
    identity = FileIndexOf(list.get());
  }
  // The board reads the list, sharing no deletion, so the rename is refused.
  const UniqueHandle board =
      OpenElsewhere("AREA\\FILES.BBS", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  // The lock given up as the run gives it up for the rename, and taken by another meanwhile.
  static_cast<WindowsListLock*>(file.hold.get())->Release();
  const WindowsListLock other(OpenElsewhere("AREA\\FILES.BBS", GENERIC_READ, kShareAll));
  ASSERT_TRUE(other.held());

  EXPECT_EQ(ReplaceFailure(file, {"A", "B"}), std::nullopt);
  EXPECT_EQ(Contents("AREA\\FILES.BBS"), "A\r\nB\r\n");
  const UniqueHandle now = OpenElsewhere("AREA\\FILES.BBS", FILE_READ_ATTRIBUTES, kShareAll);
  EXPECT_EQ(FileIndexOf(now.get()), identity) << "rewritten in place, not replaced";
  EXPECT_EQ(Entries("AREA"), std::vector<std::string>{"FILES.BBS"}) << "its new file was left";
  EXPECT_FALSE(files_.HasUnsettledRewrite(BoardPath("AREA\\FILES.BBS")));
}

// The lock does not keep a list from being replaced by rename, and the next run may read the new
// list at once; a list rewritten in place stays held until the run's file goes.
TEST_F(WindowsFileSystemTest, AHeldListIsWrittenByRenameOrInPlaceAndHeldUntilTheWriteIsDone) {
  struct Case {
    const char* what;
    DWORD board_share;  // how the board's own program holds the list meanwhile, if it does
    bool in_place;
    bool busy_after;  // whether another run finds it busy between the write and the file's end
  };
  const std::vector<Case> cases = {
      {"nobody else holds it: by rename", 0, false, false},
      {"the board reads it, barring a rename: in place", FILE_SHARE_READ | FILE_SHARE_WRITE,
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("AREA\\FILES.BBS", "B\r\nA\r\n");
    std::optional<LoadedFile> file = files_.ReadList(BoardPath("AREA\\FILES.BBS"), [] {});
    UniqueHandle board;
    if (c.board_share != 0) board = OpenElsewhere("AREA\\FILES.BBS", GENERIC_READ, c.board_share);
    std::uint64_t before = 0;
    {
      const UniqueHandle list = OpenElsewhere("AREA\\FILES.BBS", FILE_READ_ATTRIBUTES, kShareAll);
      before = FileIndexOf(list.get());
    }
    Replace(*file, {"A", "B"}, LineEnd::kCrLf);
    board.Close();
    const UniqueHandle list = OpenElsewhere("AREA\\FILES.BBS", FILE_READ_ATTRIBUTES, kShareAll);
    EXPECT_EQ(FileIndexOf(list.get()) == before, c.in_place);
    EXPECT_EQ(Contents("AREA\\FILES.BBS"), "A\r\nB\r\n");
    EXPECT_EQ(Entries("AREA"), std::vector<std::string>{"FILES.BBS"});
    EXPECT_EQ(ReadListFailure("AREA\\FILES.BBS").has_value(), c.busy_after);
    file.reset();
    const std::optional<Failure> after = ReadListFailure("AREA\\FILES.BBS");
    EXPECT_FALSE(after.has_value()) << "the list was held on: " << after->what();
  }
}

// A journal left by a run that was ended part-way through an in-place rewrite is settled before
// the list is read; one that cannot be trusted, or whose list someone changed since, is never
// acted on.
TEST_F(WindowsFileSystemTest, AJournalIsSettledBeforeTheReadOrLeftAloneWithItsList) {
  constexpr std::string_view kOld = "B\r\nA\r\n";
  constexpr std::string_view kNew = "A\r\nB\r\n";
  enum class Planted {
    kWhole,
    kTorn,
    kAnotherList,
    kAnotherFile,
    kHeldByItsWriter,
    kFolder,
    kOpenToOthers
  };
  struct Case {
    const char* what;
    std::string list;  // the list's bytes when the journal is found
    Planted planted;
    std::string after;  // the list's bytes after the read
    bool settled;       // read with the journal gone, or left alone with it
  };
  const std::vector<Case> cases = {
      {"cut part-way", "A\r\nA\r\n", Planted::kWhole, std::string(kOld), true},
      {"cut part-way, an upload added after", "A\r\nA\r\nC\r\n", Planted::kWhole,
       "B\r\nA\r\nC\r\n", true},
      {"the rewrite was done", std::string(kNew), Planted::kWhole, std::string(kNew), true},
      {"the rewrite had not begun", std::string(kOld), Planted::kWhole, std::string(kOld), true},
      {"changed by someone since", "X\r\nY\r\n", Planted::kWhole, "X\r\nY\r\n", false},
      {"a torn journal", "A\r\nA\r\n", Planted::kTorn, "A\r\nA\r\n", false},
      {"a journal naming another list", "A\r\nA\r\n", Planted::kAnotherList, "A\r\nA\r\n", false},
      {"a journal of another file", "A\r\nA\r\n", Planted::kAnotherFile, "A\r\nA\r\n", false},
      {"a journal its writer holds", "A\r\nA\r\n", Planted::kHeldByItsWriter, "A\r\nA\r\n",
       false},
      {"a folder under the journal's name", "A\r\nA\r\n", Planted::kFolder, "A\r\nA\r\n", false},
      {"a journal everyone may read", "A\r\nA\r\n", Planted::kOpenToOthers, "A\r\nA\r\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove_all(HostPath("AREA"), ignored);
    Write("AREA\\FILES.BBS", c.list);
    const std::string list_path = files_.Read(BoardPath("AREA\\FILES.BBS")).host_path;
    const std::wstring journal_path = JournalBeside(WideOfUtf8(list_path));
    JournalRecord record{.list_path = list_path,
                         .identity = {},
                         .old_contents = std::string(kOld),
                         .new_contents = std::string(kNew)};
    {
      const UniqueHandle list = OpenElsewhere("AREA\\FILES.BBS", FILE_READ_ATTRIBUTES, kShareAll);
      record.identity = IdentityOf(list.get(), HostPath("AREA\\FILES.BBS").wstring());
    }
    if (c.planted == Planted::kAnotherList) record.list_path += "X";
    if (c.planted == Planted::kAnotherFile) record.identity.file += 1;
    std::string journal = EncodedJournal(record);
    if (c.planted == Planted::kTorn) journal.pop_back();
    if (c.planted == Planted::kFolder) {
      fs::create_directory(journal_path);
    } else {
      // Only the user may open it, as a run makes its journals.
      WritePrivate(journal_path, journal);
    }
    if (c.planted == Planted::kOpenToOthers) OpenToEveryone(journal_path);
    // Held and locked as a run holds the journal it is writing.
    std::optional<WindowsListLock> writer;
    if (c.planted == Planted::kHeldByItsWriter) {
      writer.emplace(UniqueHandle(CreateFileW(journal_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, 0, nullptr)));
      ASSERT_TRUE(writer->held()) << GetLastError();
    }
    EXPECT_TRUE(files_.HasUnsettledRewrite(BoardPath("AREA\\FILES.BBS")));

    std::optional<FailureNumber> failure;
    std::string reason;
    try {
      LoadedFile file = files_.ReadList(BoardPath("AREA\\FILES.BBS"), [] {});
      EXPECT_EQ(std::string_view(file.contents().data(), file.size), c.after);
    } catch (const Failure& left_alone) {
      failure = left_alone.number();
      reason = left_alone.what();
      EXPECT_NE(std::string_view(left_alone.what()).find("left alone"), std::string_view::npos)
          << left_alone.what();
    }
    writer.reset();
    if (c.planted == Planted::kOpenToOthers) {
      EXPECT_NE(reason.find("open to other users"), std::string::npos) << reason;
    }
    EXPECT_EQ(Contents("AREA\\FILES.BBS"), c.after);
    if (c.settled) {
      EXPECT_EQ(failure, std::nullopt) << reason;
      EXPECT_FALSE(files_.HasUnsettledRewrite(BoardPath("AREA\\FILES.BBS")));
      EXPECT_EQ(Entries("AREA"), std::vector<std::string>{"FILES.BBS"});
    } else {
      EXPECT_EQ(failure, FailureNumber::kPathFileAccessError);
      EXPECT_TRUE(files_.HasUnsettledRewrite(BoardPath("AREA\\FILES.BBS")));
      EXPECT_EQ(Entries("AREA").size(), 2u) << "the journal is kept";
      if (c.planted != Planted::kFolder) {
        std::ifstream in(fs::path(journal_path), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), journal)
            << "the journal is as it was";
      }
    }
  }
}

// A rewrite in place that fails after its journal is written (here another program keeps a
// stretch of the list from being written) puts the list back byte for byte, length too, and
// leaves no journal.
TEST_F(WindowsFileSystemTest, AnInPlaceRewriteThatFailsPutsTheListBackAndLeavesNoJournal) {
  {
    // Wine keeps byte-range locks only among lockers: a write through another handle passes.
    Write("PROBE", "probe");
    const UniqueHandle locker = OpenElsewhere("PROBE", GENERIC_READ, kShareAll);
    OVERLAPPED first = {};
    ASSERT_TRUE(LockFileEx(locker.get(), LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first));
    const UniqueHandle writer = OpenElsewhere("PROBE", GENERIC_WRITE, kShareAll);
    DWORD written = 0;
    if (WriteFile(writer.get(), "x", 1, &written, nullptr)) {
      GTEST_SKIP() << "this system lets a write through a locked stretch; only Windows shows it";
    }
  }
  // Lone CRs become CR LF: the new list is longer, so the list is first made longer too.
  Write("AREA\\FILES.BBS", "D\rC\rB\rA\r");
  const LoadedFile file = files_.Read(BoardPath("AREA\\FILES.BBS"));
  // The board reads it (so no new file can take its place) and locks a stretch of it against
  // writes, as a program guarding a record would.
  const UniqueHandle board =
      OpenElsewhere("AREA\\FILES.BBS", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  OVERLAPPED stretch = {};
  stretch.Offset = 2;
  ASSERT_TRUE(LockFileEx(board.get(), LOCKFILE_FAIL_IMMEDIATELY, 0, 2, 0, &stretch))
      << GetLastError();
  EXPECT_TRUE(ReplaceFailure(file, {"A", "B", "C", "D"}).has_value())
      << "a write refused part-way was taken as done";
  static_cast<void>(UnlockFileEx(board.get(), 0, 2, 0, &stretch));
  EXPECT_EQ(Contents("AREA\\FILES.BBS"), "D\rC\rB\rA\r");
  EXPECT_EQ(Entries("AREA"), std::vector<std::string>{"FILES.BBS"});
  EXPECT_FALSE(files_.HasUnsettledRewrite(BoardPath("AREA\\FILES.BBS")));
}

TEST_F(WindowsFileSystemTest, SweepRemovesOnlyNewFilesThatNobodyHolds) {
  constexpr const char* kLeftover = "FILES.BBS.kestrane-123-0.tmp";
  struct Case {
    const char* what;
    std::string name;
    bool held;       // held open without delete sharing, as its writer holds a new file
    bool folder;     // a folder under the name
    bool removed;
  };
  const std::vector<Case> cases = {
      {"a new file whose run is over", kLeftover, false, false, true},
      {"one spelt in another case", "files.bbs.KESTRANE-4-56.TMP", false, false, true},
      {"a new file its writer holds", kLeftover, true, false, false},
      {"a folder", kLeftover, false, true, false},
      {"a name of another pattern", "FILES.BBS.kestrane-1x-0.tmp", false, false, false},
      {"another list's new file", "OTHER.BBS.kestrane-123-0.tmp", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove_all(HostPath("AREA"), ignored);
    Write("AREA\\FILES.BBS", "B\r\nA\r\n");
    if (c.folder) {
      fs::create_directories(HostPath("AREA\\" + c.name));
    } else {
      Write("AREA\\" + c.name, "half a list");
    }
    UniqueHandle holder;
    if (c.held) holder = OpenElsewhere("AREA\\" + c.name, GENERIC_WRITE, FILE_SHARE_READ);
    const std::vector<std::string> before = Entries("AREA");
    files_.SweepLeftovers(BoardPath("AREA\\FILES.BBS"));
    holder.Close();
    std::vector<std::string> expected = before;
    if (c.removed) std::erase(expected, c.name);
    EXPECT_EQ(Entries("AREA"), expected);
  }
}

TEST_F(WindowsFileSystemTest, PathsLongerThanTheOldLimitWork) {
  // Made and read here through the "\\?\" form, which takes any length.
  struct LongFolders {
    std::vector<std::wstring> folders;
    std::wstring list;
    // Removed here, as the ordinary functions stop at the old limit.
    ~LongFolders() {
      DeleteFileW(list.c_str());
      for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        RemoveDirectoryW(folder->c_str());
      }
    }
  } made;
  std::string relative;
  std::wstring folder = L"\\\\?\\" + folder_.wstring();
  while (BoardPath(relative).size() < MAX_PATH + 40) {
    relative += "A_LONG_FOLDER_NAME\\";
    folder += L"\\A_LONG_FOLDER_NAME";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
    made.folders.push_back(folder);
  }
  made.list = folder + L"\\FILES.BBS";
  const std::wstring& list = made.list;
  {
    const UniqueHandle out(
        CreateFileW(list.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(out.valid()) << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(out.get(), "B\r\nA\r\n", 6, &written, nullptr));
  }
  const LoadedFile file = files_.Read(BoardPath(relative + "FILES.BBS"));
  EXPECT_EQ(std::string(file.bytes.get(), file.size), "B\r\nA\r\n");
  Replace(file, {"A", "B"}, LineEnd::kCrLf);
  const UniqueHandle in(
      CreateFileW(list.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(in.valid()) << GetLastError();
  EXPECT_EQ(ReadThrough(in.get()), "A\r\nB\r\n");
}

}  // namespace
}  // namespace kestrane
