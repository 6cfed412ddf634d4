#pragma once

#include <cstdint>

namespace kestrane {

/// What the run is doing, which alone decides how a failure is reported and whether the run
/// goes on. It only ever moves forward.
enum class Stage : std::int16_t {
  kBanner = 0,       // before the control file is opened
  kControlFile = 1,  // from the opening of the control file
  kReadingList = 2,  // from the opening of a list for reading
  kWritingList = 3,  // from the opening of a list for writing
};

}  // namespace kestrane
