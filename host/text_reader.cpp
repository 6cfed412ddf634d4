#include "host/text_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/failure.h"

namespace kestrane {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = '\x1A';
constexpr char kNul = '\0';

// Finds `c` in [from, to), or returns `to`.
const char* Find(const char* from, const char* to, char c) {
  if (from == to) return to;
  const void* hit = std::memchr(from, c, static_cast<std::size_t>(to - from));
  return hit != nullptr ? static_cast<const char*>(hit) : to;
}

// The first byte in [from, to) that is `a` or `b`, or `to`: many bytes a step and one search
// for both, so that the line ends cost no call per line and a file is scanned once.
const char* FindEither(const char* from, const char* to, char a, char b) {
#if defined(__SSE2__)
  // Sixteen bytes a step where the processor holds them in one register.
  const __m128i a_bytes = _mm_set1_epi8(a);
  const __m128i b_bytes = _mm_set1_epi8(b);
  while (to - from >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const int hits = _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, a_bytes), _mm_cmpeq_epi8(bytes, b_bytes)));
    if (hits != 0) return from + std::countr_zero(static_cast<unsigned>(hits));
    from += 16;
  }
#endif
  using Word = std::uint64_t;
  constexpr Word kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr Word kEach = 0x0101010101010101ull;
  // The top bit of each byte of `word` that is zero, and of no other byte.
  const auto zero_bytes = [](Word word) { return ~(((word & kLow7) + kLow7) | word | kLow7); };
  const Word a_word = kEach * static_cast<unsigned char>(a);
  const Word b_word = kEach * static_cast<unsigned char>(b);
  while (to - from >= static_cast<std::ptrdiff_t>(sizeof(Word))) {
    Word word;
    std::memcpy(&word, from, sizeof word);
    const Word hits = zero_bytes(word ^ a_word) | zero_bytes(word ^ b_word);
    if (hits != 0) {
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(hits)
                                                                  : std::countl_zero(hits);
      return from + bit / 8;
    }
    from += sizeof word;
  }
  while (from != to && *from != a && *from != b) ++from;
  return from;
}

// Copies [begin, end) to `out` without its NUL bytes; returns the end of the copy. Copies whole
// stretches between NULs.
char* CopyWithoutNuls(const char* begin, const char* end, char* out) {
  while (begin != end) {
    const char* const nul = Find(begin, end, kNul);
    const auto stretch = static_cast<std::size_t>(nul - begin);
    std::memcpy(out, begin, stretch);
    out += stretch;
    begin = nul == end ? end : nul + 1;
  }
  return out;
}

// The fewest bytes a line of a list takes on average, its line end included, as far as reserving
// room for the lines is concerned: a list of shorter lines grows the room as it is read.
constexpr std::size_t kReservedBytesPerLine = 24;

// The number of line ends in [from, to): every CR, and every LF that does not follow a CR.
// `from` is never the LF of a CR LF, which goes with the line before it.
std::size_t CountLineEnds(const char* from, const char* to) {
  std::size_t count = 0;
  bool after_cr = false;
#if defined(__SSE2__)
  // Sixteen bytes a step: each CR counts, and each LF whose byte before is no CR.
  const __m128i crs = _mm_set1_epi8(kCr);
  const __m128i lfs = _mm_set1_epi8(kLf);
  for (; to - from >= 16; from += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const auto cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, crs)));
    const auto lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lfs)));
    const unsigned cr_before = (cr << 1) | (after_cr ? 1u : 0u);
    count += static_cast<std::size_t>(std::popcount(cr) + std::popcount(lf & ~cr_before));
    after_cr = (cr & 0x8000u) != 0;
  }
#endif
  for (; from != to; ++from) {
    if (*from == kLf && !after_cr) ++count;
    if (*from == kCr) ++count;
    after_cr = *from == kCr;
  }
  return count;
}

}  // namespace

TextReader::TextReader(std::span<const char> bytes) {
  const char* const begin = bytes.data();
  const char* const file_end = begin + bytes.size();
  // One scan finds the first Ctrl-Z, and tells on the way whether a NUL comes before it.
  const char* const first = FindEither(begin, file_end, kCtrlZ, kNul);
  const bool has_nul = first != file_end && *first == kNul;
  const char* const mark = has_nul ? Find(first, file_end, kCtrlZ) : first;
  if (std::find_if(mark, file_end, [](char c) { return c != kCtrlZ; }) != file_end) {
    tail_ = {mark, static_cast<std::size_t>(file_end - mark)};
  }
  next_ = begin;
  end_ = mark;
  if (has_nul) {
    // The file's bytes stay as they were read, for comparing with what would be written.
    without_nuls_ = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(mark - begin));
    next_ = without_nuls_.get();
    end_ = CopyWithoutNuls(begin, mark, without_nuls_.get());
  }
}

bool TextReader::AtEnd() const { return next_ == end_; }

std::string_view TextReader::ReadLine() {
  if (AtEnd()) {
    throw Failure(FailureNumber::kInputPastEndOfFile, "input past end of file");
  }
  const char* const start = next_;
  const char* const stop = FindEither(start, end_, kCr, kLf);
  const char* after = stop;
  if (stop != end_) {
    ++after;
    if (*stop == kLf) {
      ++lone_lf_ends_;
    } else {
      ++other_ends_;
      if (after != end_ && *after == kLf) ++after;  // CR LF
    }
  }
  next_ = after;
  const auto length = static_cast<std::size_t>(stop - start);
  if (length > kMaxLineLength) {
    throw Failure(FailureNumber::kIllegalFunctionCall, "line of 32,767 bytes or more");
  }
  return {start, length};
}

std::size_t TextReader::BytesLeft() const { return static_cast<std::size_t>(end_ - next_); }

std::size_t TextReader::MaxLinesLeft() const {
  if (AtEnd()) return 0;
  return CountLineEnds(next_, end_) + 1;
}

LineEnd TextReader::line_end() const {
  return lone_lf_ends_ > other_ends_ ? LineEnd::kLf : LineEnd::kCrLf;
}

std::vector<std::string_view> ReadAllLines(TextReader& reader) {
  std::vector<std::string_view> lines;
  // Room for the lines of a list of ordinary lines at once, without a pass to count them: room
  // not written to takes no memory. A list of shorter lines counts the rest of its lines once,
  // so the room never grows by doubling.
  lines.reserve(reader.BytesLeft() / kReservedBytesPerLine + 1);
  lines.push_back(reader.ReadLine());
  while (!reader.AtEnd()) {
    if (lines.size() == lines.capacity()) lines.reserve(lines.size() + reader.MaxLinesLeft());
    lines.push_back(reader.ReadLine());
  }
  return lines;
}

}  // namespace kestrane
