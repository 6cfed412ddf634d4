#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/journal_record.h"
#include "host/posix_unique_fd.h"

namespace kestrane {

/// The extended attribute that marks a list being rewritten in place; its value is the path of
/// the list's journal, so that a run of any user finds it.
inline constexpr char kJournalMark[] = "user.kestrane.journal";

/// The identity of the open file `fd`: device, file number and, where the system reports it,
/// birth time. Throws Failure (naming `path`).
FileIdentity IdentityOf(int fd, const std::string& path);

/// The absolute host path of the list at `host_path`, its folder's links resolved. Throws
/// Failure when the folder is gone.
std::string AbsoluteListPath(const std::string& host_path);

/// The journal of a list rewritten in place, whole on disk and locked for as long as the object
/// holds it.
class RollbackJournal {
 public:
  /// Writes `record`'s journal for the list open as `list_fd`: under a temporary name, flushed,
  /// renamed into place and its folder flushed, beside the list when its folder lets files be
  /// made and removed there, otherwise in the user's state folder; then marks the list. Throws
  /// Failure, leaving nothing behind, when neither a journal beside the list nor a marked one in
  /// the state folder can be had.
  static RollbackJournal Write(int list_fd, const JournalRecord& record);

  /// Ends the journal's life: the list's mark goes first, then the journal, so that no mark is
  /// ever left naming a missing journal. A journal that cannot be removed is left for the next
  /// run to settle.
  void Remove(int list_fd);

  RollbackJournal(RollbackJournal&&) = default;
  RollbackJournal& operator=(RollbackJournal&&) = default;

 private:
  RollbackJournal(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::string path_;
  UniqueFd fd_;
};

/// Puts `record`'s old contents back into the list open for writing as `list_fd`, whose bytes
/// are now `list_bytes`: only stretches that differ are written (a full disk cannot stop that),
/// an addition beyond the reserved length is kept right after the old contents, the list is
/// cut to that length and flushed. Throws Failure (naming `path`).
void PutBackOldContents(int list_fd, const JournalRecord& record, std::string_view list_bytes,
                        const std::string& path);

/// Settles the journals of the list at `host_path`, open for reading and locked as `list_fd`,
/// before its bytes are read: the one beside it, the one in the user's state folder, and the
/// one its mark names. An interrupted rewrite is put back to the old contents (an addition
/// kept), a list whole old or whole new keeps its bytes, and the journal goes. Throws Failure 75
/// (its text the reason) when the list must be left alone: a journal that is not trusted,
/// another process holds, or whose list was changed since, or a mark naming no journal.
void SettleJournals(const std::string& host_path, int list_fd);

/// Removes the journals of the list at `host_path`, which is gone, beside it and in the user's
/// state folder, however the path spells the list's name: each one that is trusted, was
/// written for that list, and whose list's folder is still on the recorded device (a journal
/// of a list on a disk that is not mounted stays). Never throws.
void ForgetJournalOfGoneList(const std::string& host_path);

/// Removes from the user's state folder the journals left under their temporary names (where
/// no unnamed file could be had) by runs that were ended before they renamed them into place,
/// each proven left over as a new file beside a list is (RemoveIfLeftover): such a journal was
/// never whole, so it is never acted on, and its lock shows whether its writer is still at
/// work. Journals under their own names stay for the runs that visit their lists. Never waits
/// and never fails.
void SweepStateFolder();

/// The path the journal of the list at the absolute path `list_path` has in the user's state
/// folder; nothing when the user has none.
std::optional<std::string> JournalInStateFolder(const std::string& list_path);

/// True when the list at `host_path` has a journal beside it or in the state folder, or a mark:
/// a rewrite in place not yet settled. Reads only.
bool HasJournalOrMark(const std::string& host_path);

}  // namespace kestrane
