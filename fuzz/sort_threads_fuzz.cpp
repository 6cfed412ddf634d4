// Fuzz target: the sort on several threads gives the permutation it gives on one, for both
// orders and directions, with and without descriptions kept. Three threads hand each other parts
// of as few as two lines, so that even short inputs are sorted on all of them. Kept apart from
// line_sort_fuzz, whose oracle checks would otherwise run at the pace of the threads (the
// fuzzer's coverage counters, shared by threads, make threaded code several times slower).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "fuzz/sort_fuzz_lines.h"
#include "sort/description_sort.h"
#include "sort/line.h"
#include "sort/line_sort.h"

namespace kestrane {
namespace {

const SortThreads& ThreeThreads() {
  static const SortThreads threads{
      .count = 3,
      .start = [](std::function<void()> work) { return std::thread(std::move(work)); },
      .threshold = 2,
      .smallest_part = 2,
  };
  return threads;
}

using Sort = bool (*)(std::span<Line>, Direction, const SortOptions&, LineOrder);

bool SortAll(std::span<Line> run, Direction direction, const SortOptions& options,
             LineOrder order) {
  return SortLines(run, direction, options, order);
}

bool SortBlocks(std::span<Line> run, Direction direction, const SortOptions& options,
                LineOrder order) {
  return SortLinesKeepingDescriptions(run, direction, options, order);
}

}  // namespace
}  // namespace kestrane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  const std::vector<Line> lines = sort_fuzz::LinesOf(data, size);
  const SortOptions threaded{.threads = &ThreeThreads()};
  for (const Sort sort : {&SortAll, &SortBlocks}) {
    for (const LineOrder order : {LineOrder::kBytes, LineOrder::kIgnoreCase}) {
      for (const Direction direction : {Direction::kAscending, Direction::kDescending}) {
        std::vector<Line> one_thread = lines;
        sort(one_thread, direction, {}, order);
        std::vector<Line> on_threads = lines;
        sort(on_threads, direction, threaded, order);
        if (!sort_fuzz::SamePlaces(one_thread, on_threads)) {
          sort_fuzz::Mismatch("threads give another permutation");
        }
      }
    }
  }
  return 0;
}
