// Fuzz target: a list of any bytes passed in each direction, with and without -k. Where the pass
// can read the list, it writes what the plain reading of the rules says (testing/list_model), a
// second pass over what it wrote changes no byte, and a check tells whether writing changes the
// list (first) and finds the written list in order (last); where it cannot read the list, it
// fails only as for an empty list or a long line.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/list_pass.h"
#include "host/failure.h"
#include "testing/list_model.h"
#include "testing/list_pass_run.h"
#include "testing/memory_file_system.h"

namespace kestrane {
namespace {

using testing::kPassListPath;

/// Stops the run with `what`, so that the fuzzer keeps the input as a crash.
[[noreturn]] void Mismatch(const char* what) {
  std::fprintf(stderr, "second run mismatch: %s\n", what);
  std::abort();
}

/// One pass over the list in `files` that writes it, or with `check` only tells whether
/// writing would change it; false when it failed, as it must only on a list it cannot read.
/// Gives what the pass ended with in `result`.
bool PassOver(testing::MemoryFileSystem& files, const SortSettings& sort, bool check,
              PassResult& result) {
  const testing::PassEnding ending = testing::PassOver(files, sort, check);
  if (ending.failure) {
    if (ending.stage != Stage::kReadingList) Mismatch("a failure after the list was read");
    if (*ending.failure != FailureNumber::kInputPastEndOfFile &&
        *ending.failure != FailureNumber::kIllegalFunctionCall) {
      Mismatch("a failure other than an empty list or a long line");
    }
    return false;
  }
  result = *ending.result;
  if (result == PassResult::kSkipped || result == PassResult::kStopAll) {
    Mismatch("a pass without keys was stopped");
  }
  return true;
}

void CheckSecondRun(std::string_view list, bool descending, bool keep_descriptions) {
  const SortSettings settings{descending ? Direction::kDescending : Direction::kAscending,
                              keep_descriptions};
  testing::MemoryFileSystem files;
  files.Put(kPassListPath, list);
  const std::optional<std::string> expected =
      testing::ExpectedList(list, {descending, keep_descriptions});
  PassResult result = PassResult::kWritten;
  if (!PassOver(files, settings, true, result)) {
    if (expected) Mismatch("a list that can be read failed its check");
    if (PassOver(files, settings, false, result))
      Mismatch("a list that cannot be read was written");
    if (files.replaces() != 0 || files.Bytes(kPassListPath) != list)
      Mismatch("a failed pass wrote");
    return;
  }
  if (!expected) Mismatch("a list that cannot be read was checked");
  const PassResult check = result;
  if (check != (*expected == list ? PassResult::kInOrder : PassResult::kWouldChange)) {
    Mismatch("the check does not tell whether writing would change the list");
  }
  if (!PassOver(files, settings, false, result) || result != PassResult::kWritten) {
    Mismatch("a list that can be read was not written");
  }
  const std::string first = files.Bytes(kPassListPath);
  if (first != *expected) Mismatch("the list written differs from the rules");
  if (!PassOver(files, settings, false, result)) Mismatch("the list written cannot be read");
  if (files.Bytes(kPassListPath) != first) Mismatch("the second pass changed the list");
  if (!PassOver(files, settings, true, result) || result != PassResult::kInOrder) {
    Mismatch("the list written is not in order by a check");
  }
  if (files.replaces() != 2) Mismatch("a check wrote the list");
}

}  // namespace
}  // namespace kestrane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view list(reinterpret_cast<const char*>(data), size);
  for (const bool descending : {false, true}) {
    for (const bool keep_descriptions : {false, true}) {
      kestrane::CheckSecondRun(list, descending, keep_descriptions);
    }
  }
  return 0;
}
