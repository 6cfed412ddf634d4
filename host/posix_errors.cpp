#include "host/posix_errors.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace kestrane {

FailureNumber FailureForErrno(int error) {
  switch (error) {
    case ENOENT:
      // A missing directory part is found by the path layer first, so here the file is missing.
      return FailureNumber::kFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return FailureNumber::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return FailureNumber::kPathFileAccessError;
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return FailureNumber::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FailureNumber::kDiskFull;
    case EMFILE:
    case ENFILE:
      return FailureNumber::kTooManyFiles;
    case ENAMETOOLONG:
      return FailureNumber::kBadFileName;
    case ENOMEM:
      return FailureNumber::kOutOfMemory;
    case ENXIO:
    case ENODEV:
      return FailureNumber::kDeviceUnavailable;
    default:
      // EIO and everything the board's world has no word for.
      return FailureNumber::kDeviceIoError;
  }
}

void ThrowErrno(int error, std::string_view context) {
  ThrowFailure(FailureForErrno(error), error, context);
}

void ThrowFailure(FailureNumber number, int error, std::string_view context) {
  std::string reason = std::system_category().message(error);
  std::string what(context);
  what += ": ";
  what += reason;
  throw Failure(number, what, std::move(reason), "");
}

}  // namespace kestrane
