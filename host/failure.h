#pragma once

#include <stdexcept>
#include <string>
#include <utility>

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
  /// A failure told by `what` alone, which is also its reason.
  explicit Failure(FailureNumber number, const std::string& what = "failure")
      : std::runtime_error(what), number_(number), reason_(what) {}

  /// A failure described by `what`, for the reason `reason` (in the system's words where it
  /// has some), about the host file or folder `path` (empty when it is not known here).
  Failure(FailureNumber number, const std::string& what, std::string reason, std::string path)
      : std::runtime_error(what),
        number_(number),
        reason_(std::move(reason)),
        path_(std::move(path)) {}

  /// A failure about the host file or folder `path`, for the reason `reason`.
  static Failure About(FailureNumber number, const std::string& path, const std::string& reason) {
    return Failure(number, path + ": " + reason, reason, path);
  }

  /// The kind of failure.
  FailureNumber number() const { return number_; }

  /// Why it failed, in a few words and without the path.
  const std::string& reason() const { return reason_; }

  /// The host path of the file or folder it concerns; empty when the thrower did not know it.
  const std::string& path() const { return path_; }

  /// Names the host path it concerns, unless it names one already.
  void SetPathIfNone(const std::string& path) {
    if (path_.empty()) path_ = path;
  }

 private:
  FailureNumber number_;
  std::string reason_;
  std::string path_;
};

}  // namespace kestrane
