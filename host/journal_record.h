#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

/// What tells a list's file from every other file, one made later under the same name too.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  /// The file's birth time, where the system reports one.
  std::optional<std::int64_t> birth_ns;

  /// True for the same device and file number, and the same birth time where both know it.
  bool SameFileAs(const FileIdentity& other) const;
};

/// What the rollback journal of a list rewritten in place records: enough to put the old
/// contents back, and to recognise the list as old, new, or part-way between the two.
struct JournalRecord {
  /// The list's absolute host path.
  std::string list_path;
  FileIdentity identity;
  std::string old_contents;
  std::string new_contents;

  /// The length the list is first given: the larger of the old and new contents' lengths.
  /// Bytes beyond it were added by another program.
  std::uint64_t reserved_length() const;
};

/// A journal's bytes as they are written, in order: a header, the old contents, the new
/// contents' length and hash, the new contents, and a checksum over all of it.
class JournalEncoding {
 public:
  /// Encodes `record`, which must outlive the encoding (its contents are not copied); the
  /// pieces are views into both.
  explicit JournalEncoding(const JournalRecord& record);

  /// The pieces to write one after the other.
  std::array<std::string_view, 5> pieces() const;

 private:
  const JournalRecord& record_;
  std::string head_;
  std::string middle_;
  std::string tail_;
};

/// The record in a journal's bytes; nothing when they are not a whole journal (torn, cut,
/// forged, or another file).
std::optional<JournalRecord> DecodeJournal(std::string_view bytes);

/// How a list's bytes stand against its journal.
enum class ListStanding {
  kOld,          // the old contents whole, perhaps with an addition: the rewrite had not begun
  kNew,          // the new contents whole, perhaps with an addition: the rewrite was done
  kInterrupted,  // part-way: each byte of the reserved stretch is its old or its new byte (in
                 // whatever order the writes reached the disk), perhaps with an addition after
  kChanged,      // anything else: someone changed the list since
};

/// Judges the list's bytes `list` against `record`.
ListStanding JudgeList(std::string_view list, const JournalRecord& record);

/// Bytes to write at an offset of a list.
struct ListWrite {
  std::uint64_t offset = 0;
  std::string_view bytes;
};

/// What puts a list whose bytes are `list` back to the old contents of `record`, keeping an
/// addition beyond the reserved length after them.
struct PutBack {
  /// Only the stretches that differ, in order: a stretch never written over may be a hole that
  /// a full disk could not fill again, or one another program locks.
  std::vector<ListWrite> writes;
  /// The list's length afterwards.
  std::uint64_t length = 0;
};

/// The writes that put `list` back to the old contents of `record`; views into both.
PutBack PutBackWrites(std::string_view list, const JournalRecord& record);

}  // namespace kestrane
