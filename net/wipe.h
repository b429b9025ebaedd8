// Overwriting secrets (passwords, tokens, request bodies that hold them) in memory.
#pragma once

#include <windows.h>

#include <string>

namespace dl::net {

// Overwrites every byte of the text with zeros (in a way the compiler may not drop)
// and empties it.
inline void Wipe(std::string& text) noexcept {
  ::SecureZeroMemory(text.data(), text.size());
  text.clear();
}
inline void Wipe(std::wstring& text) noexcept {
  ::SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
  text.clear();
}

}  // namespace dl::net
