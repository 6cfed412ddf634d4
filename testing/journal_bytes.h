#pragma once

#include <string>

#include "host/journal_record.h"

namespace kestrane::testing {

/// A journal's bytes, whole, as the program writes them for `record`.
std::string EncodedJournal(const JournalRecord& record);

}  // namespace kestrane::testing
