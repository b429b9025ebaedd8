// Exceptions that cross subsystem borders: UpdateError (a stable code plus a
// technical message) and Cancelled (the user stopped the work).
#pragma once

#include <exception>
#include <string>

namespace dl {

// A failure of the update path or of another subsystem, identified by a stable
// upper-case code ("INSTALL_LOCKED") that the user interface turns into a sentence.
class UpdateError : public std::exception {
 public:
  // Takes a code with static lifetime (a string literal) and a UTF-8 message.
  UpdateError(const char* code, const std::string& message);

  // Returns code + ": " + message.
  const char* what() const noexcept override { return text_.c_str(); }
  // Returns the stable code, for callers that compare codes as strings.
  const char* Code() const noexcept { return code_; }

 private:
  const char* code_;
  std::string text_;
};

// Cooperative cancellation: thrown where a CancelToken was found set. Never turned
// into an error; every layer lets it pass after its own clean-up.
class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

}  // namespace dl
