// Session: the launcher's one sign-in state. It holds the tokens in memory, renews
// the access token before it expires, keeps the refresh token in the token storage
// when the player chose "Stay signed in", restores a stored sign-in at start, hands
// out launch grants and signs out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "account/account_error.h"
#include "account/answers.h"
#include "account/platform_client.h"
#include "account/token_storage.h"
#include "core/cancel.h"

namespace dl::account {

class Session {
 public:
  // Returns the current time in seconds.
  using Clock = std::function<double()>;
  // Called after the signed-in state changed, never under the lock.
  using ChangeListener = std::function<void()>;

  // Without a clock the session uses the current Unix time in whole seconds.
  Session(std::shared_ptr<const PlatformClient> client, std::shared_ptr<TokenStorage> storage,
          Clock clock = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sets the listener; call before the session is shared with worker threads.
  void SetChangeListener(ChangeListener listener);

  // Signs in with the trimmed login name and the password. On success keeps the
  // tokens and, with staySignedIn, stores the refresh token (else deletes any stored
  // one). On failure changes nothing.
  std::optional<AccountError> SignIn(std::wstring_view loginName, std::wstring_view password,
                                     bool staySignedIn, const sources::CancelToken& cancel,
                                     std::int32_t maxWaitSeconds = 0);
  // Completes a sign-in that needs two-step verification, like SignIn.
  std::optional<AccountError> VerifyMfa(std::wstring_view loginName, std::string_view mfaTicket,
                                        std::wstring_view codeText, bool isRecoveryCode,
                                        bool staySignedIn, const sources::CancelToken& cancel);
  // Resumes the stored sign-in, if there is one and nobody is signed in. A token the
  // server refuses is deleted; one that could not be tried (no network) is kept.
  std::optional<AccountError> Restore(const sources::CancelToken& cancel);
  // Returns a launch grant, renewing the access token first when it expires within
  // 60 s, and once more after a 401.
  AccountResult<LaunchGrant> RequestLaunchGrant(const sources::CancelToken& cancel,
                                                bool includeMachineKey);
  // Signs out here at once, whatever the server says, then tells the server.
  void SignOut(const sources::CancelToken& cancel);

  bool IsSignedIn() const;
  std::wstring LoginName() const;
  // Returns the notice for the account panel; empty normally.
  std::wstring Notice() const;
  // Returns whether the token storage holds a token.
  bool HasStoredSignIn() const;

 private:
  // Each expects lock_ to be held.
  void StoreTokens(const TokenSet& tokens, std::wstring loginName, bool staySignedIn);
  void SaveRefreshToken();
  std::optional<AccountError> RefreshTokens(const sources::CancelToken& cancel);
  void SignOutLocally();
  bool SignedIn() const { return !refreshToken_.empty(); }
  // Calls the listener, if any; expects lock_ not to be held.
  void Notify() const;

  const std::shared_ptr<const PlatformClient> client_;
  const std::shared_ptr<TokenStorage> storage_;
  const Clock clock_;
  ChangeListener listener_;

  mutable std::mutex lock_;
  std::string accessToken_;     // guarded by lock_
  std::string refreshToken_;    // guarded by lock_; "signed in" means not empty
  double accessExpiresAt_ = 0;  // guarded by lock_
  std::wstring loginName_;      // guarded by lock_
  bool staySignedIn_ = false;   // guarded by lock_
  std::wstring notice_;         // guarded by lock_
};

}  // namespace dl::account
