// Overwriting secrets (passwords, codes, tokens, grants and the request bodies that
// hold them) in memory, without <windows.h> so the pure rules can use it too.
#pragma once

#include <cstddef>
#include <string>

namespace dl {

// Overwrites every unit of the string's whole buffer (also the part beyond its
// length that earlier, longer contents may have used) with zeros and empties it.
// The stores go through a volatile pointer so the compiler cannot drop them.
template <typename Char>
void Wipe(std::basic_string<Char>& text) noexcept {
  text.resize(text.capacity());  // never reallocates: the buffer stays the same
  volatile Char* units = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) units[i] = Char();
  text.clear();
}

// Copies the text into a new string and wipes the source, so a secret is never
// left behind in a moved-from string's small-string buffer.
template <typename Char>
std::basic_string<Char> TakeSecret(std::basic_string<Char>& source) {
  std::basic_string<Char> copy(source);
  Wipe(source);
  return copy;
}

// Wipes the string when the scope ends, however it ends.
template <typename Char>
class WipeOnExit {
 public:
  explicit WipeOnExit(std::basic_string<Char>& text) noexcept : text_(text) {}
  ~WipeOnExit() { Wipe(text_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::basic_string<Char>& text_;
};

}  // namespace dl
