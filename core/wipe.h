// Overwriting secrets (passwords, codes, tokens, grants and the request bodies that
// hold them) in memory, without <windows.h> so the pure rules can use it too.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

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

// A UTF-8 text that holds a secret (a token, a ticket, a grant). Its buffer is wiped
// when it is destroyed or assigned over, and moving it leaves nothing behind in the
// source, so a record of such fields can keep the copy and move the compiler writes.
class SecretString {
 public:
  SecretString() = default;
  SecretString(const char* text) : text_(text) {}         // NOLINT: reads like the string it holds
  SecretString(const std::string& text) : text_(text) {}  // NOLINT
  // Takes the text and wipes what is left in the source.
  SecretString(std::string&& text) : text_(TakeSecret(text)) {}  // NOLINT
  SecretString(const SecretString& other) : text_(other.text_) {}
  SecretString(SecretString&& other) : text_(TakeSecret(other.text_)) {}
  SecretString& operator=(const SecretString& other) {
    if (this != &other) Replace(other.text_);
    return *this;
  }
  SecretString& operator=(SecretString&& other) {
    if (this != &other) {
      Replace(other.text_);
      Wipe(other.text_);
    }
    return *this;
  }
  ~SecretString() { Wipe(text_); }

  const std::string& str() const noexcept { return text_; }
  operator const std::string&() const noexcept { return text_; }  // NOLINT
  operator std::string_view() const noexcept { return text_; }    // NOLINT
  bool empty() const noexcept { return text_.empty(); }
  std::size_t size() const noexcept { return text_.size(); }
  const char* data() const noexcept { return text_.data(); }

  friend bool operator==(const SecretString& a, const SecretString& b) {
    return a.text_ == b.text_;
  }
  friend bool operator==(const SecretString& a, std::string_view b) { return a.text_ == b; }
  friend bool operator==(const SecretString& a, const std::string& b) { return a.text_ == b; }
  friend bool operator==(const SecretString& a, const char* b) { return a.text_ == b; }
  // Tests print what they compare; the launcher never prints a secret.
  friend std::ostream& operator<<(std::ostream& out, const SecretString& secret) {
    return out << secret.text_;
  }
  friend void Wipe(SecretString& secret) noexcept { Wipe(secret.text_); }

 private:
  // Wipes the old text first: assigning may reuse or free its buffer.
  void Replace(const std::string& text) {
    Wipe(text_);
    text_ = text;
  }

  std::string text_;
};

}  // namespace dl
