/*
 * Puts one Win32 code into both the message text and the exception, so the two agree; PathError
 * only returns the exception, and its caller throws it.
 */
#include "fs/io_error.h"

#include "text/encoding.h"

namespace dl::fs {

std::string PathFailureMessage(std::string_view operation, std::wstring_view path,
                               std::uint32_t code) {
  std::string message(operation);
  message += " '";
  message += text::Utf16ToUtf8(path);
  message += "' failed (Win32 ";
  message += std::to_string(code);
  message += ")";
  return message;
}

IoError PathError(std::string_view operation, std::wstring_view path, std::uint32_t code) {
  return IoError(PathFailureMessage(operation, path, code), code);
}

}  // namespace dl::fs
