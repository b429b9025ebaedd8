// IoError: a failure of the file-system layer, with the Win32 error code (errno in
// the native Linux build of the publishing tool).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dl::fs {

// A file-system failure. The message names the operation (and, for failures tied
// to a path, the path); Code() is the Win32 error of the failing call, 0 if none.
class IoError : public std::runtime_error {
 public:
  IoError(const std::string& message, std::uint32_t code)
      : std::runtime_error(message), code_(code) {}

  // Returns the Win32 error code of the failure (0 where there is none).
  std::uint32_t Code() const noexcept { return code_; }

 private:
  std::uint32_t code_;
};

// The code of "file too large" (ERROR_FILE_TOO_LARGE), on every platform.
inline constexpr std::uint32_t kFileTooLargeCode = 223;

// Returns "<operation> '<path in UTF-8>' failed (Win32 <code>)".
std::string PathFailureMessage(std::string_view operation, std::wstring_view path,
                               std::uint32_t code);

// Returns an IoError whose message is PathFailureMessage(operation, path, code).
IoError PathError(std::string_view operation, std::wstring_view path, std::uint32_t code);

}  // namespace dl::fs
