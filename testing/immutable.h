#pragma once

// File attributes that stop the superuser too, for tests that run as root.

#include <filesystem>
#include <string>

namespace kestrane::testing {

/// An attribute of a file or folder that refuses changes even to the superuser.
enum class FileAttribute {
  kImmutable,   ///< no change at all: no write, rename, removal or new entry
  kAppendOnly,  ///< writes only at the end
};

/// Sets (or clears) `attribute` of the file or folder at `path`, not following a link; false,
/// with errno, where the file system or the host has no such attribute.
bool SetAttribute(const std::filesystem::path& path, FileAttribute attribute, bool on);

/// Keeps an attribute set on a file or folder while it lives. Check `set()`: a file system
/// without the attribute must fail the test, never let it pass untested.
class Immutable {
 public:
  /// Sets the attribute.
  explicit Immutable(std::filesystem::path path,
                     FileAttribute attribute = FileAttribute::kImmutable);
  ~Immutable();
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;

  /// True when the attribute was set.
  bool set() const { return set_; }
  /// Why it could not be set.
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path path_;
  FileAttribute attribute_;
  bool set_ = false;
  std::string error_;
};

}  // namespace kestrane::testing
