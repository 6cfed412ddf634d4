// Fuzz target: the text reader against a plain byte-by-byte reading of the line rules, and the
// lines it gives written out by the text writer and read back.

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

namespace kestrane {
namespace {

/// One item of a whole file's reading: a line, or a line too long to be read.
struct Item {
  bool too_long = false;
  std::string line;  // empty when too long

  bool operator==(const Item&) const = default;
};

/// What reading a whole file gives: the line end it uses and its items in order, none for an
/// empty file.
struct Reading {
  LineEnd line_end = LineEnd::kCrLf;
  std::vector<Item> items;

  bool operator==(const Reading&) const = default;
};

/// Stops the run with `what`, so that the fuzzer keeps the input as a crash.
[[noreturn]] void Mismatch(const char* what) {
  std::fprintf(stderr, "text reader mismatch: %s\n", what);
  std::abort();
}

/// The line rules read one byte at a time, as they are stated, with no cleverness: a Ctrl-Z ends
/// the file; NULs are dropped; a file with LFs but no CR has its lines ended by LF; otherwise a
/// CR ends a line and takes a following LF with it, except a CR right after an LF stored in the
/// line, which is stored like that LF; the last line needs no line end.
Reading ReferenceReading(std::string_view file) {
  std::string bytes;
  for (const char c : file) {
    if (c == '\x1A') break;
    if (c != '\0') bytes += c;
  }
  Reading reading;
  const bool has_cr = bytes.find('\r') != std::string::npos;
  const bool has_lf = bytes.find('\n') != std::string::npos;
  reading.line_end = (!has_cr && has_lf) ? LineEnd::kLf : LineEnd::kCrLf;

  std::size_t k = 0;
  while (k < bytes.size()) {
    std::string line;
    bool after_stored_lf = false;
    while (k < bytes.size()) {
      const char c = bytes[k++];
      if (reading.line_end == LineEnd::kLf) {
        if (c == '\n') break;
      } else if (c == '\r' && !after_stored_lf) {
        if (k < bytes.size() && bytes[k] == '\n') ++k;
        break;
      }
      line += c;
      after_stored_lf = c == '\n';
    }
    if (line.size() > kMaxLineLength) {
      reading.items.push_back({true, {}});
    } else {
      reading.items.push_back({false, line});
    }
  }
  return reading;
}

/// Reads `file` with the text reader, going on past a line that is too long as the walk over a
/// control file does. Checks on the way what the reader promises: an empty file fails the first
/// read with Failure 62, a long line fails with Failure 5, every line is a view into the
/// buffer, and no more lines come than MaxLinesLeft said.
Reading ProgramReading(std::string_view file) {
  std::vector<char> buffer(file.begin(), file.end());
  TextReader reader(buffer);
  Reading reading;
  reading.line_end = reader.line_end();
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
  const char* const begin = buffer.data();
  const char* const end = begin + buffer.size();
  while (!reader.AtEnd()) {
    try {
      const std::string_view line = reader.ReadLine();
      if (!line.empty() && (line.data() < begin || line.data() + line.size() > end)) {
        Mismatch("a line is not a view into the file's buffer");
      }
      reading.items.push_back({false, std::string(line)});
    } catch (const Failure& failure) {
      if (failure.number() != FailureNumber::kIllegalFunctionCall) {
        Mismatch("a long line failed with a number other than 5");
      }
      reading.items.push_back({true, {}});
    }
  }
  if (reading.items.size() > most_lines) Mismatch("more lines than MaxLinesLeft promised");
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

/// Writes `lines` as the writer does, in blocks of `block_size`, and returns the bytes.
std::string Written(const std::vector<std::string_view>& lines, LineEnd line_end,
                    std::size_t block_size) {
  std::string out;
  const ListContents contents{lines, line_end};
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
  return out;
}

/// A line that ends in a stored LF, in a file whose lines end in CR LF: the CR written after it
/// directly follows that LF, so it is read back as part of the line.
bool EndsInStoredLf(const Item& item, LineEnd line_end) {
  return line_end == LineEnd::kCrLf && !item.line.empty() && item.line.back() == '\n';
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
  bool round_trips = !expected.items.empty();
  for (const Item& item : expected.items) {
    if (item.too_long) return 0;
    round_trips = round_trips && !EndsInStoredLf(item, expected.line_end);
    lines.push_back(item.line);
  }
  if (lines.empty()) return 0;

  // A small block size from the input's first byte puts block edges inside lines and line ends.
  const std::size_t block_size = 1 + (size > 0 ? data[0] % 64 : 0);
  const std::string written = Written(lines, expected.line_end, kWriteBlockSize);
  if (Written(lines, expected.line_end, block_size) != written) {
    Mismatch("the output depends on the block size");
  }
  const Reading reread = ReferenceReading(written);
  if (ProgramReading(written) != reread) Mismatch("written lines read back unlike the line rules");
  if (reread.line_end != expected.line_end) Mismatch("the line end changed on the way back");
  if (round_trips && reread != expected) {
    Mismatch("lines written and read back differ from the lines read");
  }
  return 0;
}
