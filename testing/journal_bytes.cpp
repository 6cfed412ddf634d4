/*
 * Joins the pieces of a record's encoding, in their order, into one string.
 */
#include "testing/journal_bytes.h"

#include <string_view>

namespace kestrane::testing {

std::string EncodedJournal(const JournalRecord& record) {
  std::string bytes;
  const JournalEncoding encoding(record);
  for (const std::string_view piece : encoding.pieces()) bytes += piece;
  return bytes;
}

}  // namespace kestrane::testing
