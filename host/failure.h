#pragma once

#include <stdexcept>
#include <string>

namespace kestrane {

/// The kinds of failure an operation can raise; the number is what the operator may be shown.
enum class FailureNumber : int {
  kIllegalFunctionCall = 5,  // a line of 32,767 bytes or more
  kOutOfMemory = 7,
  kOutOfStringSpace = 14,
  kFileNotFound = 53,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kAdvancedFeatureUnavailable = 73,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

/// A failed operation. Only the walk over the control file catches it, and it decides what to do
/// by the stage the run is in, not by what failed.
class Failure : public std::runtime_error {
 public:
  explicit Failure(FailureNumber number, const std::string& what = "failure")
      : std::runtime_error(what), number_(number) {}

  /// The kind of failure.
  FailureNumber number() const { return number_; }

 private:
  FailureNumber number_;
};

}  // namespace kestrane
