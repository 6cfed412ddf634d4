// Speed of reading a whole list held in memory into line views, in bytes a second: the
// TextReader's preparation (the Ctrl-Z cut, the copy without NULs where there are any) and
// ReadAllLines.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/text_reader.h"

namespace kestrane {
namespace {

enum class Shape {
  kCrLf,       // a DOS list: CR LF line ends
  kLf,         // a list written on Unix: LF line ends
  kNuls,       // CR LF line ends and a NUL in every line, which the reader removes
  kMixedEnds,  // CR LF line ends, with a lone LF and a lone CR in every line: three lines each
};

/// Returns a list of `count` lines of about 70 bytes in the given shape.
std::string ListText(Shape shape, std::size_t count) {
  std::mt19937 random(static_cast<unsigned>(count));
  std::uniform_int_distribution<int> name_char('A', 'Z');
  std::uniform_int_distribution<int> text_char(0x20, 0x7E);
  std::uniform_int_distribution<int> size(1, 999999);
  const std::string ender = shape == Shape::kLf ? "\n" : "\r\n";
  std::string text;
  for (std::size_t k = 0; k < count; ++k) {
    std::string line;
    for (int c = 0; c < 8; ++c) line += static_cast<char>(name_char(random));
    line += ".ZIP  " + std::to_string(size(random)) + "  ";
    while (line.size() < 68) line += static_cast<char>(text_char(random));
    if (shape == Shape::kNuls) line[20] = '\0';
    if (shape == Shape::kMixedEnds) {
      line[30] = '\n';
      line[50] = '\r';
    }
    text += line + ender;
  }
  return text;
}

void BM_ReadAllLines(benchmark::State& state, Shape shape) {
  const std::string text = ListText(shape, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    TextReader reader(text);
    const std::vector<std::string_view> lines = ReadAllLines(reader);
    benchmark::DoNotOptimize(lines.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

#define KESTRANE_READER_BENCHMARK(name, shape)    \
  BENCHMARK_CAPTURE(BM_ReadAllLines, name, shape) \
      ->Arg(2000)                                 \
      ->Arg(1000000)                              \
      ->Unit(benchmark::kMicrosecond)

KESTRANE_READER_BENCHMARK(crlf, Shape::kCrLf);
KESTRANE_READER_BENCHMARK(lf, Shape::kLf);
KESTRANE_READER_BENCHMARK(nul_in_every_line, Shape::kNuls);
KESTRANE_READER_BENCHMARK(mixed_line_ends, Shape::kMixedEnds);

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
