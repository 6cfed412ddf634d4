/*
 * Turns the record of a rewrite in place into journal bytes and back, and works out from the
 * list's bytes how to recover. JournalEncoding lays the record out as five pieces, and
 * DecodeJournal reads the same fields in the same order, so the two must change together.
 * JudgeList then tells how far the rewrite got, and PutBackWrites gives the writes that undo it.
 * PutBackWrites does not ask for the standing itself: it replaces whatever differs from the old
 * contents, so judge the list first. Nothing here touches a file.
 */
#include "host/journal_record.h"

#include <algorithm>
#include <cstring>

#include "host/content_hash.h"

namespace kestrane {
namespace {

constexpr std::string_view kMagic = "KESTRANE ROLLBACK JOURNAL 1\n";

// Lowest byte first on every host, as FieldReader::Number expects: 258 goes out as 2, 1 and six
// zeros.
void PutNumber(std::string& out, std::uint64_t value) {
  for (int k = 0; k < 8; ++k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
}

// Reads the journal's fields in order; every read fails once one has run past the end.
class FieldReader {
 public:
  explicit FieldReader(std::string_view bytes) : rest_(bytes) {}

  bool ok() const { return ok_; }
  std::size_t left() const { return rest_.size(); }

  // A failed read gives 0, so a caller may read on and ask ok() once at the end.
  std::uint64_t Number() {
    const std::string_view field = Take(8);
    std::uint64_t value = 0;
    for (std::size_t k = field.size(); k-- > 0;) {
      value = (value << 8) | static_cast<unsigned char>(field[k]);
    }
    return value;
  }

  std::string_view Take(std::uint64_t count) {
    // Compared in 64 bits before the casts below, so a huge count fails here instead of being
    // narrowed to a small one.
    if (!ok_ || count > rest_.size()) {
      ok_ = false;
      return {};
    }
    const std::string_view field = rest_.substr(0, static_cast<std::size_t>(count));
    rest_.remove_prefix(static_cast<std::size_t>(count));
    return field;
  }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

// The bytes of the list at `at` if the rewrite had never begun (the reserved stretch beyond the
// old contents is zeros) and once it is done but before the final cut.
char OldByte(const JournalRecord& record, std::size_t at) {
  return at < record.old_contents.size() ? record.old_contents[at] : '\0';
}
// Beyond shorter new contents the old bytes stand until the cut: with old "CCBA" and new "ABC",
// byte 3 is still 'A'.
char NewByte(const JournalRecord& record, std::size_t at) {
  return at < record.new_contents.size() ? record.new_contents[at] : OldByte(record, at);
}

// Needs a list of at least `length` bytes. Each byte is judged alone, so old and new may be mixed
// in any order.
bool EachByteOldOrNew(std::string_view list, std::size_t length, const JournalRecord& record) {
  for (std::size_t at = 0; at < length; ++at) {
    if (list[at] != OldByte(record, at) && list[at] != NewByte(record, at)) return false;
  }
  return true;
}

}  // namespace

bool FileIdentity::SameFileAs(const FileIdentity& other) const {
  if (device != other.device || file != other.file) return false;
  // An unknown birth time matches any, so two files can each match a third and still not match
  // each other.
  return !birth_ns || !other.birth_ns || *birth_ns == *other.birth_ns;
}

std::uint64_t JournalRecord::reserved_length() const {
  return std::max(old_contents.size(), new_contents.size());
}

JournalEncoding::JournalEncoding(const JournalRecord& record) : record_(record) {
  head_ = kMagic;
  PutNumber(head_, record.list_path.size());
  head_ += record.list_path;
  PutNumber(head_, record.identity.device);
  PutNumber(head_, record.identity.file);
  // The flag and the time are both written even when the time is unknown, so the fields after them
  // keep their places.
  PutNumber(head_, record.identity.birth_ns ? 1 : 0);
  PutNumber(head_, static_cast<std::uint64_t>(record.identity.birth_ns.value_or(0)));
  PutNumber(head_, record.old_contents.size());
  PutNumber(middle_, record.new_contents.size());
  PutNumber(middle_, HashOf(record.new_contents));
  // Fed in the order of pieces(), without the tail that holds it, so it equals HashOf over the
  // joined bytes before the last eight.
  ContentHash checksum;
  checksum.Add(head_);
  checksum.Add(record.old_contents);
  checksum.Add(middle_);
  checksum.Add(record.new_contents);
  PutNumber(tail_, checksum.Value());
}

std::array<std::string_view, 5> JournalEncoding::pieces() const {
  return {head_, record_.old_contents, middle_, record_.new_contents, tail_};
}

std::optional<JournalRecord> DecodeJournal(std::string_view bytes) {
  // Keeps the subtraction below from wrapping round, and leaves room for the mark and the
  // checksum.
  if (bytes.size() < kMagic.size() + 8) return std::nullopt;
  const std::string_view body = bytes.substr(0, bytes.size() - 8);
  FieldReader checksum_field(bytes.substr(body.size()));
  if (HashOf(body) != checksum_field.Number()) return std::nullopt;

  FieldReader reader(body);
  if (reader.Take(kMagic.size()) != kMagic) return std::nullopt;
  JournalRecord record;
  record.list_path = reader.Take(reader.Number());
  record.identity.device = reader.Number();
  record.identity.file = reader.Number();
  const bool birth_known = reader.Number() != 0;
  const auto birth_ns = static_cast<std::int64_t>(reader.Number());
  if (birth_known) record.identity.birth_ns = birth_ns;
  record.old_contents = reader.Take(reader.Number());
  // The length and the hash stand together ahead of the new contents, so both are read before
  // Take.
  const std::uint64_t new_size = reader.Number();
  const std::uint64_t new_hash = reader.Number();
  record.new_contents = reader.Take(new_size);
  // Reads that ran past the end come to light here; bytes left over are refused too.
  if (!reader.ok() || reader.left() != 0 || HashOf(record.new_contents) != new_hash) {
    return std::nullopt;
  }
  return record;
}

ListStanding JudgeList(std::string_view list, const JournalRecord& record) {
  const std::string_view old_contents = record.old_contents;
  const std::string_view new_contents = record.new_contents;
  // The exact matches come first, because a whole old or new list would also pass the byte-by-byte
  // test. When old and new are equal the answer is kNew.
  if (list == new_contents) return ListStanding::kNew;
  if (list == old_contents) return ListStanding::kOld;
  // Must come before the prefix tests. With old "CCBA" and new "ABC", the uncut list "ABCA" starts
  // with all of the new contents, but its last 'A' is an old byte and not an addition.
  const std::uint64_t reserved = record.reserved_length();
  // The reserved stretch part-way rewritten (an addition after it), or still being reserved.
  if (list.size() >= reserved && EachByteOldOrNew(list, reserved, record)) {
    return ListStanding::kInterrupted;
  }
  if (list.size() >= old_contents.size() && list.size() < reserved &&
      EachByteOldOrNew(list, list.size(), record)) {
    return ListStanding::kInterrupted;
  }
  // Whole old or whole new, and another program appended after it.
  if (list.starts_with(old_contents)) return ListStanding::kOld;
  if (list.starts_with(new_contents)) return ListStanding::kNew;
  return ListStanding::kChanged;
}

PutBack PutBackWrites(std::string_view list, const JournalRecord& record) {
  const std::string_view old_contents = record.old_contents;
  PutBack put_back;
  const std::size_t common = std::min(list.size(), old_contents.size());
  // Equal blocks cost one comparison and no write. A differing block gives one write, from its
  // first to its last differing byte: "ABBA" against old "DCBA" gives "DC" at offset 0. The blocks
  // being unequal is what stops both loops below.
  constexpr std::size_t kBlock = 65536;
  for (std::size_t at = 0; at < common; at += kBlock) {
    const std::size_t length = std::min(kBlock, common - at);
    const std::string_view now = list.substr(at, length);
    const std::string_view old = old_contents.substr(at, length);
    if (now == old) continue;
    std::size_t first = 0;
    while (now[first] == old[first]) ++first;
    std::size_t last = length;
    while (now[last - 1] == old[last - 1]) --last;
    put_back.writes.push_back({at + first, old.substr(first, last - first)});
  }
  if (list.size() < old_contents.size()) {
    put_back.writes.push_back({list.size(), old_contents.substr(list.size())});
  }
  // The addition stands beyond the reserved length, never where the old contents go.
  const std::uint64_t reserved = record.reserved_length();
  // With old "CB", new "ABCD" and list "ABCDnew", the addition "new" moves from offset 4 to 2 and
  // the length becomes 5.
  const std::string_view addition =
      list.size() > reserved ? list.substr(static_cast<std::size_t>(reserved)) : std::string_view();
  if (!addition.empty()) put_back.writes.push_back({old_contents.size(), addition});
  put_back.length = old_contents.size() + addition.size();
  return put_back;
}

}  // namespace kestrane
