// Fuzz target: the text reader against the plain byte-by-byte reading of the line rules in the
// tests' list model, and the lines it gives written out by the text writer and read back as the
// same lines.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/failure.h"
#include "host/text_reader.h"
#include "host/text_writer.h"
#include "testing/list_model.h"

namespace kestrane {
namespace {

/// One item of a whole file's reading: a line, or a line too long to be read.
struct Item {
  bool too_long = false;
  std::string line;  // empty when too long

  bool operator==(const Item&) const = default;
};

/// What reading a whole file gives: the line end it is written back with, its items in order
/// (none for an empty file), and the tail kept after them.
struct Reading {
  LineEnd line_end = LineEnd::kCrLf;
  std::vector<Item> items;
  std::string tail;

  bool operator==(const Reading&) const = default;
};

/// Stops the run with `what`, so that the fuzzer keeps the input as a crash.
[[noreturn]] void Mismatch(const char* what) {
  std::fprintf(stderr, "text reader mismatch: %s\n", what);
  std::abort();
}

/// The reading the line rules give, by the tests' list model (a plain byte-by-byte reading),
/// each line too long to be read marked so.
Reading ReferenceReading(std::string_view file) {
  const testing::ModelList list = testing::ReadByLineRules(file);
  Reading reading;
  reading.line_end = list.lf_line_ends ? LineEnd::kLf : LineEnd::kCrLf;
  reading.tail = testing::KeptTail(file);
  for (const std::string& line : list.lines) {
    if (line.size() > kMaxLineLength) {
      reading.items.push_back({true, {}});
    } else {
      reading.items.push_back({false, line});
    }
  }
  return reading;
}

/// True when `view` lies inside `bytes`.
bool Inside(std::string_view view, std::string_view bytes) {
  return view.empty() ||
         (view.data() >= bytes.data() && view.data() + view.size() <= bytes.data() + bytes.size());
}

/// Reads `file` with the text reader, going on past a line that is too long as the walk over a
/// control file does. Checks on the way what the reader promises: an empty file fails the first
/// read with Failure 62, a long line fails with Failure 5, the file's bytes are left as they
/// were, the lines are views into them when there is no NUL to remove, the tail is, and no more
/// lines come than MaxLinesLeft said.
Reading ProgramReading(std::string_view file) {
  const std::vector<char> buffer(file.begin(), file.end());
  const std::string_view bytes(buffer.data(), buffer.size());
  TextReader reader(buffer);
  Reading reading;
  reading.tail = std::string(reader.tail());
  if (!Inside(reader.tail(), bytes)) Mismatch("the tail is not a view into the file's bytes");
  const std::size_t most_lines = reader.MaxLinesLeft();
  if (reader.AtEnd()) {
    if (most_lines != 0) Mismatch("MaxLinesLeft is not 0 at the end");
    try {
      reader.ReadLine();
    } catch (const Failure& failure) {
      if (failure.number() != FailureNumber::kInputPastEndOfFile) Mismatch("empty: not Failure 62");
      return reading;
    }
    Mismatch("a read at the end gave a line");
  }
  const bool nul_in_text = bytes.substr(0, bytes.find('\x1A')).find('\0') != std::string::npos;
  while (!reader.AtEnd()) {
    try {
      const std::string_view line = reader.ReadLine();
      if (!nul_in_text && !Inside(line, bytes)) {
        Mismatch("a line is not a view into the file's bytes");
      }
      reading.items.push_back({false, std::string(line)});
    } catch (const Failure& failure) {
      if (failure.number() != FailureNumber::kIllegalFunctionCall) {
        Mismatch("a long line failed with a number other than 5");
      }
      reading.items.push_back({true, {}});
    }
  }
  reading.line_end = reader.line_end();
  if (reading.items.size() > most_lines) Mismatch("more lines than MaxLinesLeft promised");
  if (bytes != file) Mismatch("reading changed the file's bytes");
  return reading;
}

/// ReadAllLines must give the reading's lines, or fail on the reading's first long line.
void CheckReadAllLines(std::string_view file, const Reading& expected) {
  std::vector<char> buffer(file.begin(), file.end());
  TextReader reader(buffer);
  bool expect_failure = expected.items.empty();
  for (const Item& item : expected.items) expect_failure = expect_failure || item.too_long;
  try {
    const std::vector<std::string_view> lines = ReadAllLines(reader);
    if (expect_failure) Mismatch("ReadAllLines read a file that must fail");
    if (lines.size() != expected.items.size()) Mismatch("ReadAllLines: wrong line count");
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (lines[k] != expected.items[k].line) Mismatch("ReadAllLines: a line differs");
    }
  } catch (const Failure&) {
    if (!expect_failure) Mismatch("ReadAllLines failed on a file that reads");
  }
}

/// Writes `contents` as the writer does, in blocks of `block_size`, and returns the bytes,
/// checked against WrittenSize, WrittenBytes and WritesExactly.
std::string Written(const ListContents& contents, std::size_t block_size) {
  std::string out;
  WriteContents(
      contents,
      [&](std::string_view block) {
        if (block.empty()) Mismatch("the writer handed over an empty block");
        if (block.size() < block_size && out.size() + block.size() != WrittenSize(contents)) {
          Mismatch("a short block that is not the last");
        }
        out += block;
      },
      block_size);
  if (out.size() != WrittenSize(contents)) Mismatch("WrittenSize differs from the output");
  if (out != WrittenBytes(contents)) Mismatch("WrittenBytes differs from the output");
  if (!WritesExactly(contents, out)) Mismatch("WritesExactly denies the output");
  return out;
}

}  // namespace
}  // namespace kestrane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  const std::string_view file(reinterpret_cast<const char*>(data), size);

  const Reading expected = ReferenceReading(file);
  if (ProgramReading(file) != expected) Mismatch("lines differ from the line rules");
  CheckReadAllLines(file, expected);

  std::vector<std::string_view> lines;
  for (const Item& item : expected.items) {
    if (item.too_long) return 0;
    lines.push_back(item.line);
  }
  if (lines.empty()) return 0;

  // A small block size from the input's first byte puts block edges inside lines and line ends.
  const std::size_t block_size = 1 + (size > 0 ? data[0] % 64 : 0);
  const ListContents contents{lines, expected.line_end, expected.tail};
  const std::string written = Written(contents, kWriteBlockSize);
  if (Written(contents, block_size) != written) Mismatch("the output depends on the block size");
  if (WritesExactly(contents, file) != (written == file)) Mismatch("WritesExactly is wrong");
  // What was written reads back as exactly the lines, line end and tail that were read.
  if (ProgramReading(written) != expected) Mismatch("written lines read back unlike those read");
  return 0;
}
