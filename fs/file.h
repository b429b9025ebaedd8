// File: the owning wrapper of one open file (a Win32 handle; a file descriptor in
// the native Linux build of the publishing tool).
#pragma once

#ifdef _WIN32
#include <windows.h>

#include "core/handle.h"

namespace dl::fs {

// Owns one file handle and closes it when destroyed or reassigned; moving transfers
// ownership. Both null and INVALID_HANDLE_VALUE mean "no handle".
class File {
 public:
  File() noexcept = default;
  // Takes ownership of the handle (null is treated as no handle).
  explicit File(HANDLE handle) noexcept : handle_(handle ? handle : INVALID_HANDLE_VALUE) {}

  // Returns the handle without giving up ownership (INVALID_HANDLE_VALUE if none).
  HANDLE Get() const noexcept { return handle_.Get(); }
  // Returns whether a handle is held.
  explicit operator bool() const noexcept { return static_cast<bool>(handle_); }
  // Closes the handle now, if any.
  void Close() noexcept { handle_.Reset(); }
  // Gives up ownership and returns the handle.
  HANDLE Release() noexcept { return handle_.Release(); }

 private:
  UniqueFileHandle handle_;
};

}  // namespace dl::fs

#else  // POSIX

#include <unistd.h>

namespace dl::fs {

// Owns one file descriptor and closes it when destroyed or reassigned.
class File {
 public:
  File() noexcept = default;
  explicit File(int descriptor) noexcept : descriptor_(descriptor) {}
  File(File&& other) noexcept : descriptor_(other.Release()) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      Close();
      descriptor_ = other.Release();
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { Close(); }

  // Returns the descriptor without giving up ownership (-1 if none).
  int Get() const noexcept { return descriptor_; }
  explicit operator bool() const noexcept { return descriptor_ >= 0; }
  void Close() noexcept {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
  }
  int Release() noexcept {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
  }

 private:
  int descriptor_ = -1;
};

}  // namespace dl::fs

#endif
