/*
 * Keeps one sign-in alive across threads. A sign-in, a two-step check or a restored token ends in
 * StoreTokens, and SaveRefreshToken then persists the refresh token if the player wants to stay
 * signed in; StoreTokens must come first because it sets the token and clears the notice. Requests
 * that use the stored tokens run under lock_, so two threads cannot spend the same refresh token
 * at once, while other callers wait. SignOut is the exception: it works on copies after clearing
 * the state. The listener runs after the lock is released, so it may call back into the session.
 */
#include "account/session.h"

#include <chrono>
#include <cmath>
#include <utility>

#include "core/errors.h"
#include "core/wipe.h"
#include "text/strings.h"

namespace dl::account {

namespace {

// A token is treated as expired this long before its real end, so that it does not run out on the
// way to the server.
constexpr double kRenewBeforeSeconds = 60;
constexpr std::wstring_view kNotSaved =
    L"You are signed in, but the launcher could not save the sign-in on this computer.";

double WholeUnixSeconds() {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count());
}

// Any 401 counts, whatever its code. Network errors, timeouts and other statuses do not, so a
// temporary failure leaves the player signed in.
bool EndsTheSession(const AccountError& error) {
  return error.code == kRefreshInvalid || error.code == kRefreshReused || error.httpStatus == 401;
}

// The refresh was refused: the player must sign in again, whatever the server said
// about bans or anything else.
void AsSessionEnded(AccountError& error) {
  AccountError ended;
  ended.code = kRefreshInvalid;
  error.message = AccountUserText(ended);
  error.banReason.clear();
  error.bannedUntilUtc.reset();
}

}  // namespace

Session::Session(std::shared_ptr<const PlatformClient> client,
                 std::shared_ptr<TokenStorage> storage, Clock clock)
    : client_(std::move(client)),
      storage_(std::move(storage)),
      clock_(clock ? std::move(clock) : Clock(WholeUnixSeconds)) {}

Session::~Session() {
  Wipe(accessToken_);
  Wipe(refreshToken_);
}

void Session::SetChangeListener(ChangeListener listener) { listener_ = std::move(listener); }

void Session::Notify() const {
  if (listener_) listener_();
}

void Session::StoreTokens(const TokenSet& tokens, std::wstring loginName, bool staySignedIn) {
  // The old tokens are wiped before the assignment, which might otherwise free their buffers with
  // the text still inside.
  Wipe(accessToken_);
  Wipe(refreshToken_);
  accessToken_ = tokens.accessToken;
  refreshToken_ = tokens.refreshToken;
  // The lifetime counts from when the answer is stored. With the clock at 1000 and a lifetime of
  // 900 this is 1900, and RequestLaunchGrant renews from 1840 on.
  accessExpiresAt_ = clock_() + tokens.expiresInSeconds;
  loginName_ = std::move(loginName);
  staySignedIn_ = staySignedIn;
  notice_.clear();
}

void Session::SaveRefreshToken() {
  try {
    storage_->Save(refreshToken_);
  } catch (const std::exception&) {
    // The player stays signed in for this run; only the next start will ask again.
    storage_->Clear();
    staySignedIn_ = false;
    notice_ = kNotSaved;
  }
}

void Session::SignOutLocally() {
  Wipe(accessToken_);
  // SignedIn() looks at refreshToken_ alone, so this is the step that ends the sign-in.
  Wipe(refreshToken_);
  accessExpiresAt_ = 0;
  loginName_.clear();
  staySignedIn_ = false;
  storage_->Clear();
}

// Returns nothing on success, with both tokens replaced. On a refusal the session is already
// signed out when this returns, but the listener has not been told, because the lock is still
// held; the caller must do that.
std::optional<AccountError> Session::RefreshTokens(const sources::CancelToken& cancel) {
  AccountResult<TokenSet> result = client_->Refresh(refreshToken_, cancel);
  if (const TokenSet* tokens = std::get_if<TokenSet>(&result)) {
    StoreTokens(*tokens, loginName_, staySignedIn_);
    // The server issues a new refresh token with each renewal, so the stored copy has to be
    // replaced too.
    if (staySignedIn_) SaveRefreshToken();
    return std::nullopt;
  }
  AccountError& error = std::get<AccountError>(result);
  if (EndsTheSession(error)) {
    SignOutLocally();
    AsSessionEnded(error);
  }
  return std::move(error);
}

std::optional<AccountError> Session::SignIn(std::wstring_view loginName, std::wstring_view password,
                                            bool staySignedIn, const sources::CancelToken& cancel,
                                            std::int32_t maxWaitSeconds) {
  std::wstring name = text::Trim(loginName);
  {
    std::lock_guard guard(lock_);
    AccountResult<TokenSet> result = client_->Login(name, password, maxWaitSeconds, cancel);
    // Returning before StoreTokens leaves an existing sign-in and its stored token untouched when
    // the new one fails.
    if (AccountError* error = std::get_if<AccountError>(&result)) return std::move(*error);
    StoreTokens(std::get<TokenSet>(result), std::move(name), staySignedIn);
    if (staySignedIn) {
      SaveRefreshToken();
    } else {
      // Removes a token saved by an earlier sign-in, which would otherwise be restored at the next
      // start.
      storage_->Clear();
    }
  }
  Notify();
  return std::nullopt;
}

std::optional<AccountError> Session::VerifyMfa(std::wstring_view loginName,
                                               std::string_view mfaTicket,
                                               std::wstring_view codeText, bool isRecoveryCode,
                                               bool staySignedIn,
                                               const sources::CancelToken& cancel) {
  std::wstring name = text::Trim(loginName);
  {
    std::lock_guard guard(lock_);
    AccountResult<TokenSet> result =
        client_->VerifyMfa(mfaTicket, codeText, isRecoveryCode, cancel);
    if (AccountError* error = std::get_if<AccountError>(&result)) return std::move(*error);
    // From here on a two-step sign-in is treated exactly like one made with a password alone.
    StoreTokens(std::get<TokenSet>(result), std::move(name), staySignedIn);
    if (staySignedIn) {
      SaveRefreshToken();
    } else {
      storage_->Clear();
    }
  }
  Notify();
  return std::nullopt;
}

std::optional<AccountError> Session::Restore(const sources::CancelToken& cancel) {
  {
    std::lock_guard guard(lock_);
    if (SignedIn()) return std::nullopt;
    std::optional<std::string> stored = storage_->Load();
    // Having nothing to restore is not an error, so an empty result does not prove that someone is
    // signed in; IsSignedIn tells.
    if (!stored) return std::nullopt;
    AccountResult<TokenSet> result = [&] {
      // The lambda limits how long the loaded token stays readable: it is wiped as soon as the
      // request returns or throws, not at the end of Restore.
      WipeOnExit wipeStored(*stored);
      return client_->Refresh(*stored, cancel);
    }();
    if (AccountError* error = std::get_if<AccountError>(&result)) {
      if (error->code == kRefreshInvalid || error->code == kRefreshReused ||
          error->httpStatus == 401) {
        storage_->Clear();
        if (error->httpStatus == 401) AsSessionEnded(*error);
      }
      return std::move(*error);
    }
    // The storage holds no login name, so it starts empty and is filled in below. staySignedIn is
    // true because only a player who chose it has a stored token.
    StoreTokens(std::get<TokenSet>(result), std::wstring(), true);
    // Saved before the name is requested, so that a cancel during GetSession cannot leave the used
    // token in storage.
    SaveRefreshToken();
    AccountResult<SessionInfo> info = client_->GetSession(accessToken_, cancel);
    // A failure here is ignored: the tokens work, and the player stays signed in with an empty
    // name.
    if (const SessionInfo* session = std::get_if<SessionInfo>(&info)) {
      loginName_ = session->loginName;
    }
  }
  Notify();
  return std::nullopt;
}

AccountResult<LaunchGrant> Session::RequestLaunchGrant(const sources::CancelToken& cancel,
                                                       bool includeMachineKey) {
  std::optional<AccountResult<LaunchGrant>> outcome;
  bool signedOut = false;
  {
    std::lock_guard guard(lock_);
    if (!SignedIn()) return MakeAccountError(kNotSignedIn);
    // The lambda gives the many exits one meeting point, so the signed-in state can be checked
    // afterwards while the lock is still held.
    outcome = [&]() -> AccountResult<LaunchGrant> {
      if (clock_() >= accessExpiresAt_ - kRenewBeforeSeconds) {
        if (std::optional<AccountError> failed = RefreshTokens(cancel)) return std::move(*failed);
      }
      AccountResult<LaunchGrant> first =
          client_->CreateLaunchGrant(accessToken_, includeMachineKey, cancel);
      const AccountError* error = std::get_if<AccountError>(&first);
      // Only a 401 blames the token. Any other error would come back the same with a new one, so
      // it is returned at once.
      if (error == nullptr || error->httpStatus != 401) return first;
      // The access token was refused before it expired (revoked, or the clocks
      // disagree): renew it once and try again.
      if (std::optional<AccountError> failed = RefreshTokens(cancel)) return std::move(*failed);
      AccountResult<LaunchGrant> second =
          client_->CreateLaunchGrant(accessToken_, includeMachineKey, cancel);
      const AccountError* again = std::get_if<AccountError>(&second);
      if (again == nullptr || again->httpStatus != 401) return second;
      // Even a token issued a moment ago was refused, so another renewal would not help and the
      // sign-in is given up.
      SignOutLocally();
      return MakeAccountError(kAuthRequired, 401);
    }();
    // Somebody was signed in when the lock was taken, so being signed out now means that this call
    // ended the session and the listener must hear of it.
    signedOut = !SignedIn();
  }
  if (signedOut) Notify();
  return std::move(*outcome);
}

void Session::SignOut(const sources::CancelToken& cancel) {
  std::string accessToken;
  std::string refreshToken;
  double expiresAt = 0;
  {
    std::lock_guard guard(lock_);
    // The copies are needed because SignOutLocally wipes the members. They also let the slow
    // requests below run without the lock, so a new sign-in need not wait for them.
    accessToken = accessToken_;
    refreshToken = refreshToken_;
    expiresAt = accessExpiresAt_;
    SignOutLocally();
  }
  Notify();
  WipeOnExit wipeAccess(accessToken);
  WipeOnExit wipeRefresh(refreshToken);
  // Nobody was signed in, so there is nothing to tell the server.
  if (accessToken.empty() || refreshToken.empty()) return;
  try {
    if (clock_() >= expiresAt - kRenewBeforeSeconds) {
      // An expired access token could not sign out; a fresh one can.
      AccountResult<TokenSet> renewed = client_->Refresh(refreshToken, cancel);
      const TokenSet* tokens = std::get_if<TokenSet>(&renewed);
      // Without a fresh access token the server cannot be told, and the local sign-out stands as
      // it is.
      if (tokens == nullptr) return;
      Wipe(accessToken);
      accessToken = tokens->accessToken;
    }
    // The result is ignored, since a refusal would change nothing on this computer.
    client_->Logout(accessToken, cancel);
  } catch (const Cancelled&) {
    // Already signed out here; telling the server is a courtesy.
  }
}

bool Session::IsSignedIn() const {
  std::lock_guard guard(lock_);
  return SignedIn();
}

std::wstring Session::LoginName() const {
  std::lock_guard guard(lock_);
  return loginName_;
}

std::wstring Session::Notice() const {
  std::lock_guard guard(lock_);
  return notice_;
}

// Takes no lock, because it reads only the storage pointer, which never changes, and so it does
// not wait for a request in progress.
bool Session::HasStoredSignIn() const { return storage_->HasStoredToken(); }

}  // namespace dl::account
