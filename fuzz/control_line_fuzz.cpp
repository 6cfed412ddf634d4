// Fuzz target: the control-line reader. The input is read as a control file by the line rules,
// and as one control line whole; every line's directory is checked.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/board_paths.h"
#include "host/failure.h"
#include "host/text_reader.h"

namespace kestrane {
namespace {

/// Stops the run with `what`, so that the fuzzer keeps the input as a crash.
[[noreturn]] void Mismatch(const char* what) {
  std::fprintf(stderr, "control line mismatch: %s\n", what);
  std::abort();
}

/// An empty line names nothing. Any other names the part of itself before its first blank, or
/// all of itself when it holds none: a view that starts where the line starts, holds no blank,
/// and is followed by a blank or by the line's end. A tab is no blank.
void CheckDirectoryOf(std::string_view line) {
  const auto directory = DirectoryOfControlLine(line);
  if (line.empty()) {
    if (directory) Mismatch("an empty line names a directory");
    return;
  }
  if (!directory) Mismatch("a line that is not empty names no directory");
  if (directory->size() > line.size()) Mismatch("the directory is longer than the line");
  if (!directory->empty() && directory->data() != line.data()) {
    Mismatch("the directory does not start where the line starts");
  }
  for (const char c : *directory) {
    if (c == ' ') Mismatch("the directory holds a blank");
  }
  if (directory->size() < line.size() && line[directory->size()] != ' ') {
    Mismatch("the directory stops before a byte that is not a blank");
  }
}

}  // namespace
}  // namespace kestrane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  CheckDirectoryOf(std::string_view(reinterpret_cast<const char*>(data), size));

  // As a control file: every line that can be read, past any that is too long, as the walk goes.
  std::vector<char> file(data, data + size);
  TextReader reader(file);
  while (!reader.AtEnd()) {
    try {
      CheckDirectoryOf(reader.ReadLine());
    } catch (const Failure& failure) {
      if (failure.number() != FailureNumber::kIllegalFunctionCall) Mismatch("unexpected failure");
    }
  }
  return 0;
}
