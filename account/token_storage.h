// TokenStorage: where the session keeps the renewal token of a player who chose
// "Stay signed in".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dl::account {

// The stored refresh token. Implementations never keep the token in the clear.
class TokenStorage {
 public:
  virtual ~TokenStorage() = default;

  // Returns whether a stored token exists (it may still turn out unreadable).
  virtual bool HasStoredToken() const = 0;
  // Stores the UTF-8 token, replacing any stored one. Throws on failure.
  virtual void Save(std::string_view refreshToken) = 0;
  // Returns the stored token, or nothing when there is none or it is unreadable (an
  // unreadable one is discarded). The caller wipes the returned token.
  virtual std::optional<std::string> Load() = 0;
  // Deletes the stored token; never fails.
  virtual void Clear() = 0;
};

}  // namespace dl::account
