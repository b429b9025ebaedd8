// File: the owning wrapper of one Win32 file handle.
#pragma once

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
