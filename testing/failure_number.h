#pragma once

#include "host/failure.h"

namespace kestrane::testing {

/// The number of the Failure that `action` throws, or 0 when it throws none.
template <class Action>
int FailureNumberOf(Action&& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return static_cast<int>(failure.number());
  }
  return 0;
}

}  // namespace kestrane::testing
