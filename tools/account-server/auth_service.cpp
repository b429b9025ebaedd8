/*
 * A development account server answers login, two-step, refresh, logout, session and launch-grant
 * requests from configured accounts and in-memory maps. Handle routes a request to one method,
 * which parses the body, takes lock_, and works on the maps. A login either issues tokens at once
 * or hands out a ticket that VerifyMfa exchanges for them; Refresh then rotates the refresh token,
 * and Authorize resolves access tokens for the remaining calls. Sessions tie the tokens together,
 * so revoking one disables them all. Time comes from the injected clock.
 */
#include "auth_service.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "json/value.h"
#include "service_json.h"
#include "text/encoding.h"
#include "text/time.h"
#include "totp.h"

namespace dl::devserver {

namespace {

// 43 characters is the length of 32 bytes in unpadded base64url, the same form RandomToken
// produces.
bool IsBase64Url43(const std::string& text) {
  return text.size() == 43 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
         });
}

// The prefix is matched exactly, including case. Any other header gives an empty token, which
// cannot match the "at." keys that IssueTokens stores.
std::string BearerToken(const std::string& authorization) {
  constexpr std::string_view kPrefix = "Bearer ";
  if (authorization.compare(0, kPrefix.size(), kPrefix) != 0) return {};
  return authorization.substr(kPrefix.size());
}

}  // namespace

std::string RandomToken() {
  unsigned char bytes[32];
  // The call returns an NTSTATUS, in which negative values are failures. Throwing keeps a token
  // from being built out of unfilled bytes.
  if (::BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
    throw std::runtime_error("BCryptGenRandom failed");
  }
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string token;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char byte : bytes) {
    // Fewer than six bits are pending when a byte arrives, so the bits shifted out at the top have
    // already been written.
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      token += kAlphabet[(buffer >> bits) & 0x3F];
    }
  }
  // 256 bits make 42 full characters and leave 4 bits, which are shifted left by 2 to fill the
  // 43rd.
  if (bits > 0) token += kAlphabet[(buffer << (6 - bits)) & 0x3F];
  return token;  // 256 bits give 43 characters
}

AuthService::AuthService(DevServerConfig config, std::function<double()> clock,
                         std::function<bool(double)> wait)
    : config_(std::move(config)), clock_(std::move(clock)), wait_(std::move(wait)) {
  // Keeps one flag per recovery code in the same order as the accounts, so both are addressed by
  // the same indexes. It reads config_, because the parameter has been moved from.
  for (const DevAccount& account : config_.accounts) {
    recoveryUsed_.emplace_back(account.recoveryCodes.size(), false);
  }
}

ApiReply AuthService::Handle(const ApiRequest& request) {
  struct Route {
    const char* path;
    const char* method;
  };
  // The query is cut off before routing. Without a question mark find returns npos and the whole
  // target is kept.
  const std::string path = request.target.substr(0, request.target.find('?'));
  static constexpr Route kRoutes[] = {
      {"/v1/auth/login", "POST"},  {"/v1/auth/2fa", "POST"},    {"/v1/auth/refresh", "POST"},
      {"/v1/auth/logout", "POST"}, {"/v1/auth/session", "GET"}, {"/v1/auth/launch-grants", "POST"},
      {"/v1/status", "GET"},
  };
  const Route* route = nullptr;
  for (const Route& candidate : kRoutes) {
    if (path == candidate.path) route = &candidate;
  }
  ApiReply reply;
  // The order matters. Paths under /dev/ are answered before faults are considered, so an injected
  // fault cannot block them, and faults come before the route checks, so they also apply to
  // unknown paths and wrong methods.
  if (path.rfind("/dev/", 0) == 0) {
    reply = HandleDev(request);
  } else if (auto fault = InjectedFault(path)) {
    reply = FaultReply(*fault);
    // A reply marked hangUp goes back at once and gets no request id.
    if (reply.hangUp) return reply;
  } else if (route == nullptr) {
    reply = Error(404, "NOT_FOUND");
  } else if (request.method != route->method) {
    reply = Error(405, "METHOD_NOT_ALLOWED");
  } else if (path == "/v1/auth/login") {
    reply = Login(request.body);
  } else if (path == "/v1/auth/2fa") {
    reply = VerifyMfa(request.body);
  } else if (path == "/v1/auth/refresh") {
    reply = Refresh(request.body);
  } else if (path == "/v1/auth/logout") {
    reply = Logout(request.authorization);
  } else if (path == "/v1/auth/session") {
    reply = GetSession(request.authorization);
  } else if (path == "/v1/status") {
    reply = Status();
  } else {
    // The one route left in the table is /v1/auth/launch-grants. A new route needs its own branch
    // above, or it would end up here.
    reply = CreateGrant(request.authorization, request.body);
  }
  // Every error answer names its request, as the production API does.
  if (reply.status >= 400 && reply.contentType.rfind("application/json", 0) == 0 &&
      !reply.body.empty() && reply.body.back() == '}') {
    // The handlers called above lock for themselves and have released the lock by now; here it
    // guards the counter.
    std::lock_guard guard(lock_);
    // Inserted before the closing brace, so {"code":"X"} becomes {"code":"X","requestId":"req-1"}.
    // The leading comma relies on the object having at least one member.
    reply.body.insert(reply.body.size() - 1,
                      ",\"requestId\":\"req-" + std::to_string(++requestCount_) + "\"");
  }
  return reply;
}

// The checks run in a fixed order: closed login, rate limit, queue, credentials, account state,
// second step. The first that applies decides the answer, so a request turned away by the limit or
// the queue never has its password looked at.
ApiReply AuthService::Login(const std::string& body) {
  const auto request = ParseBody(body);
  if (!request) return Error(400, "BAD_REQUEST", "login body is not a JSON object");
  const auto loginName = StringMember(request->root(), L"loginName");
  const auto password = StringMember(request->root(), L"password");
  if (!loginName || !password) return Error(400, "BAD_REQUEST", "login without name or password");
  // Zero means the client did not offer to wait, so a queued login is answered at once.
  int maxWait = 0;
  if (const json::Value* wait = json::Find(request->root(), L"maxWaitSeconds")) {
    const auto value = json::AsInteger(*wait);
    if (!value || *value < 1 || *value > 60) return Error(400, "BAD_REQUEST", "bad maxWaitSeconds");
    maxWait = static_cast<int>(*value);
  }
  // Failures and queue places are kept under the lower-cased name, so changing the case of a name
  // starts neither afresh.
  const std::string key = Lower(*loginName);
  const std::string who = "(" + *loginName + ")";

  std::unique_lock guard(lock_);
  const double now = Now();
  DropExpired(now);
  if (config_.loginClosed) return Error(503, "AUTH_LOGIN_CLOSED", who);

  if (config_.rateLimitFailures > 0) {
    auto& times = failures_[key];
    // A sliding window: only failures younger than the window count. A successful login does not
    // clear the list.
    std::erase_if(times, [&](double t) { return t < now - config_.rateLimitWindowSeconds; });
    if (static_cast<int>(times.size()) >= config_.rateLimitFailures) {
      ApiReply reply = Error(429, "RATE_LIMITED", who);
      reply.headers.emplace_back("Retry-After", std::to_string(config_.rateLimitRetryAfterSeconds));
      return reply;
    }
  }

  if (config_.queueSeconds > 0) {
    // try_emplace keeps the time of the first attempt, so a client that retries continues its wait
    // instead of starting it again.
    const double start = queueStart_.try_emplace(key, now).first->second;
    const double remaining = start + config_.queueSeconds - now;
    if (remaining > 0 && remaining <= maxWait) {
      // The line moves within the wait the launcher allowed: hold the request.
      guard.unlock();
      // The lock is released during the wait so that other requests can proceed. A false result
      // ends the login with the lock not held, which unique_lock allows.
      if (!wait_(remaining)) return Error(503, "AUTH_BUSY", "server stopping");
      guard.lock();
    } else if (remaining > 0) {
      // The client is never told to wait longer than its remaining time rounded up: with 2.3
      // seconds left and a setting of 5 it gets 3.
      const int retryAfter =
          std::min(config_.queueRetryAfterSeconds, static_cast<int>(std::ceil(remaining)));
      // The line shrinks in proportion to the time left. With 40 waiting over 60 seconds and 15
      // seconds left it reports 10, and never less than 1.
      const int waiting = std::max(
          1, static_cast<int>(std::ceil(config_.queueWaiting * remaining / config_.queueSeconds)));
      ApiReply reply = Reply(503,
                             JsonObject()
                                 .String("code", "AUTH_BUSY")
                                 .Integer("waiting", waiting)
                                 .String("reason", config_.queueReason)
                                 .Boolean("retryable", true)
                                 .Integer("retryAfterSeconds", retryAfter),
                             "AUTH_BUSY " + who + " waiting " + std::to_string(waiting));
      reply.headers.emplace_back("Retry-After", std::to_string(retryAfter));
      return reply;
    }
  }

  const auto found = FindAccount(*loginName);
  // An unknown name and a wrong password get the same answer, so the reply does not tell which
  // names exist. Names ignore case, passwords do not.
  if (!found || config_.accounts[*found].password != *password) {
    // The clock is read again because the request may have been held in the queue since now was
    // taken.
    failures_[key].push_back(Now());
    return Error(401, "AUTH_INVALID_CREDENTIALS", who);
  }
  const std::size_t index = *found;
  const DevAccount& account = config_.accounts[index];
  // The state is looked at only after the password matched, so a ban or a required reset is not
  // shown to someone who merely knows the name.
  switch (account.state) {
    case AccountState::Banned:
      return BanReply(index);
    case AccountState::PasswordReset:
      return Error(403, "AUTH_PASSWORD_RESET_REQUIRED", who);
    case AccountState::NotActive:
      return Error(403, "AUTH_ACCOUNT_NOT_ACTIVE", who);
    case AccountState::Active:
      break;
  }
  // An account with an authenticator key gets no session yet. The ticket remembers that the
  // password was right, for a limited time and number of attempts.
  if (!account.totpKey.empty()) {
    const std::string ticket = RandomToken();
    tickets_[ticket] = TicketRecord{index, Now() + config_.mfaTicketSeconds, config_.mfaAttempts};
    return Reply(401,
                 JsonObject()
                     .String("code", "AUTH_MFA_REQUIRED")
                     .String("mfaTicket", ticket)
                     .Integer("mfaTicketExpiresInSeconds", config_.mfaTicketSeconds),
                 "AUTH_MFA_REQUIRED " + who);
  }
  // Session ids are a running number and serve as names only; access depends on the random tokens.
  const std::string sessionId = "ses-" + std::to_string(++sessionCount_);
  sessions_[sessionId] = SessionRecord{index, sessionId, false};
  return IssueTokens(index, sessionId, 200);
}

ApiReply AuthService::VerifyMfa(const std::string& body) {
  const auto request = ParseBody(body);
  if (!request) return Error(400, "BAD_REQUEST", "two-step body is not a JSON object");
  const auto ticket = StringMember(request->root(), L"mfaTicket");
  const auto code = StringMember(request->root(), L"code");
  const auto recoveryCode = StringMember(request->root(), L"recoveryCode");
  // Equal has_value results mean both codes or neither were sent, and both cases are refused.
  if (!ticket || (code.has_value() == recoveryCode.has_value())) {
    return Error(400, "BAD_REQUEST", "two-step body needs a ticket and one code");
  }
  std::lock_guard guard(lock_);
  // Expired tickets are removed before the lookup, so an expired ticket and an unknown one read
  // the same.
  DropExpired(Now());
  const auto found = tickets_.find(*ticket);
  if (found == tickets_.end()) return Error(401, "AUTH_MFA_TICKET_INVALID");
  TicketRecord& record = found->second;
  // The index and the name are copied out because erasing the ticket below invalidates the record.
  const std::size_t index = record.account;
  const std::string who = "(" + config_.accounts[index].loginName + ")";

  bool accepted = false;
  if (code) {
    accepted = CheckCode(index, *code);
  } else {
    const auto& codes = config_.accounts[index].recoveryCodes;
    // The loop does not stop at a match, so a code listed twice for an account is spent in both
    // places.
    for (std::size_t i = 0; i < codes.size(); ++i) {
      if (codes[i] == *recoveryCode && !recoveryUsed_[index][i]) {
        recoveryUsed_[index][i] = true;  // each recovery code works once
        accepted = true;
      }
    }
  }
  if (!accepted) {
    // With three attempts the wrong answers report 2, 1 and 0. The last one removes the ticket,
    // and the user has to log in again.
    const int left = --record.attemptsLeft;
    if (left <= 0) tickets_.erase(found);
    return Reply(
        401,
        JsonObject().String("code", "AUTH_MFA_INVALID").Integer("attemptsLeft", std::max(left, 0)),
        "AUTH_MFA_INVALID " + who + " attempts left " + std::to_string(std::max(left, 0)));
  }
  // A ticket buys one session, so it goes before the tokens are issued.
  tickets_.erase(found);
  const std::string sessionId = "ses-" + std::to_string(++sessionCount_);
  sessions_[sessionId] = SessionRecord{index, sessionId, false};
  ApiReply reply = IssueTokens(index, sessionId, 200);
  reply.note += recoveryCode ? " with a recovery code" : " with an authenticator code";
  return reply;
}

// Each refresh token can be exchanged once. The exchange marks it used and issues a new pair in
// the same session, and the used record is kept so that a second presentation can be told from an
// unknown token.
ApiReply AuthService::Refresh(const std::string& body) {
  const auto request = ParseBody(body);
  const auto token = request ? StringMember(request->root(), L"refreshToken") : std::nullopt;
  if (!token) return Error(400, "BAD_REQUEST", "refresh body without a token");
  std::lock_guard guard(lock_);
  const double now = Now();
  DropExpired(now);
  const auto found = refresh_.find(*token);
  if (found == refresh_.end()) return Error(401, "AUTH_REFRESH_INVALID", "unknown token");
  RefreshRecord& record = found->second;
  // Copied because IssueTokens later inserts into the map that holds this record.
  const std::string sessionId = record.sessionId;
  const auto session = sessions_.find(sessionId);
  // A session that was signed out, revoked or ended by a reuse has no valid token
  // left: its tokens are invalid, not reused.
  if (session == sessions_.end() || session->second.revoked) {
    return Error(401, "AUTH_REFRESH_INVALID", "session ended");
  }
  // The session is known to be live here, so the used mark comes from an earlier rotation and not
  // from a sign-out.
  if (record.used) {
    // A rotated token came back: someone holds a copy. End the whole session.
    RevokeSession(sessionId);
    return Error(401, "AUTH_REFRESH_REUSED", sessionId + " revoked");
  }
  // Checked before the token is marked, so a refused refresh does not use it up.
  if (config_.accounts[session->second.account].state == AccountState::Banned) {
    return BanReply(session->second.account);
  }
  record.used = true;
  return IssueTokens(session->second.account, sessionId, 200);
}

ApiReply AuthService::Logout(const std::string& authorization) {
  std::lock_guard guard(lock_);
  // The pointer leads into sessions_, so it may be used only while the lock is held.
  const SessionRecord* session = Authorize(authorization);
  if (session == nullptr) return Error(401, "AUTH_REQUIRED");
  const std::string sessionId = session->sessionId;
  RevokeSession(sessionId);
  ApiReply reply;
  reply.status = 204;
  reply.note = "signed out " + sessionId;
  return reply;
}

ApiReply AuthService::GetSession(const std::string& authorization) {
  std::lock_guard guard(lock_);
  const SessionRecord* session = Authorize(authorization);
  if (session == nullptr) return Error(401, "AUTH_REQUIRED");
  const DevAccount& account = config_.accounts[session->account];
  // The account state is read on each call, so a ban also stops access tokens issued before it.
  if (account.state == AccountState::Banned) return BanReply(session->account);
  return Reply(200,
               JsonObject()
                   .String("accountId", account.accountId)
                   .String("sessionId", session->sessionId)
                   .String("accountStatus", "active")
                   .String("loginName", account.loginName),
               "session " + session->sessionId);
}

ApiReply AuthService::CreateGrant(const std::string& authorization, const std::string& body) {
  const auto request = ParseBody(body);
  if (!request) return Error(400, "BAD_REQUEST", "grant body is not a JSON object");
  const json::Value* realm = json::Find(request->root(), L"realmId");
  // The member must be present but may be null. Its value is not used further: the realm in the
  // answer comes from the configuration.
  if (realm == nullptr ||
      (realm->type() != json::ValueType::Null && realm->type() != json::ValueType::String)) {
    return Error(400, "BAD_REQUEST", "grant body without realmId");
  }
  const json::Value* machineKey = json::Find(request->root(), L"machineKey");
  // The key may be left out, but a null or a string of another form is refused.
  if (machineKey != nullptr && (machineKey->type() != json::ValueType::String ||
                                !IsBase64Url43(text::Utf16ToUtf8(machineKey->text().ToUtf16())))) {
    return Error(400, "BAD_REQUEST", "bad machineKey");
  }
  std::lock_guard guard(lock_);
  const SessionRecord* session = Authorize(authorization);
  if (session == nullptr) return Error(401, "AUTH_REQUIRED");
  if (config_.accounts[session->account].state == AccountState::Banned) {
    return BanReply(session->account);
  }
  const double now = Now();
  // Rounded down to a whole second to match the printed time, so a grant can last slightly less
  // than announced: issued at 1000.7 for 60 seconds, it ends at 1060.
  const auto expiresAt = static_cast<std::int64_t>(std::floor(now)) + config_.grantSeconds;
  const std::string token = RandomToken();
  // Recorded so that the stand-in game can redeem it once ("/dev/grants/redeem").
  grants_[token] = GrantRecord{session->account, session->sessionId, static_cast<double>(expiresAt),
                               machineKey != nullptr, false};
  JsonObject grant;
  grant.String("grant", token)
      .String("expiresAtUtc", text::Utf16ToUtf8(text::FormatUtc(expiresAt)))
      .Integer("expiresInSeconds", config_.grantSeconds);
  if (!config_.realmId.empty()) grant.String("realmId", config_.realmId);
  return Reply(201, grant,
               "grant for " + config_.accounts[session->account].accountId +
                   (machineKey ? " with a machine key" : " without a machine key"));
}

// Callers hold lock_ and have already checked the account and the session; nothing is verified
// here. Login and VerifyMfa call it for a new session, Refresh for an existing one.
ApiReply AuthService::IssueTokens(std::size_t account, const std::string& sessionId, int status) {
  const double now = Now();
  const std::string accessToken = "at." + RandomToken();
  const std::string refreshToken = "rt." + RandomToken();
  access_[accessToken] = AccessRecord{sessionId, now + config_.accessTokenSeconds};
  refresh_[refreshToken] = RefreshRecord{sessionId, now + config_.refreshTokenSeconds, false};
  return Reply(status,
               JsonObject()
                   .String("accessToken", accessToken)
                   .String("refreshToken", refreshToken)
                   .String("accountId", config_.accounts[account].accountId)
                   .String("sessionId", sessionId)
                   .String("accountStatus", "active")
                   .Integer("expiresInSeconds", config_.accessTokenSeconds),
               "tokens for " + config_.accounts[account].accountId + " in " + sessionId);
}

std::optional<std::size_t> AuthService::FindAccount(const std::string& loginName) const {
  const std::string key = Lower(loginName);
  // If two configured names differ only in case, the first one wins.
  for (std::size_t i = 0; i < config_.accounts.size(); ++i) {
    if (Lower(config_.accounts[i].loginName) == key) return i;
  }
  return std::nullopt;
}

ApiReply AuthService::BanReply(std::size_t index) const {
  const DevAccount& account = config_.accounts[index];
  JsonObject error;
  error.String("code", "AUTH_ACCOUNT_BANNED");
  // The reason and the end date are left out when not configured, rather than sent as empty
  // strings.
  if (!account.banReason.empty()) error.String("banReason", account.banReason);
  if (!account.bannedUntilUtc.empty()) error.String("bannedUntilUtc", account.bannedUntilUtc);
  return Reply(403, error, "AUTH_ACCOUNT_BANNED (" + account.loginName + ")");
}

// Turns an authorization header into a live session, or null. The caller must hold lock_ for as
// long as it uses the pointer.
const AuthService::SessionRecord* AuthService::Authorize(const std::string& authorization) {
  const auto found = access_.find(BearerToken(authorization));
  // Expiry is tested here as well, since the calls that authorize do not run DropExpired first. A
  // token whose time equals now has expired, the same boundary as there.
  if (found == access_.end() || found->second.expiresAt <= Now()) return nullptr;
  const auto session = sessions_.find(found->second.sessionId);
  if (session == sessions_.end() || session->second.revoked) return nullptr;
  return &session->second;
}

// The session entry is marked rather than erased. Access tokens vanish at once, so Authorize fails
// at its first lookup. The caller holds lock_.
void AuthService::RevokeSession(const std::string& sessionId) {
  if (auto session = sessions_.find(sessionId); session != sessions_.end()) {
    session->second.revoked = true;
  }
  std::erase_if(access_, [&](const auto& entry) { return entry.second.sessionId == sessionId; });
  // Refresh records stay (marked used) so that a later reuse is still recognised.
  for (auto& [token, record] : refresh_) {
    if (record.sessionId == sessionId) record.used = true;
  }
}

bool AuthService::CheckCode(std::size_t account, const std::string& code) {
  // Steps are 30 seconds long. At second 1000 the current step is 33, and codes for 32, 33 and 34
  // are tried.
  const auto now = static_cast<std::int64_t>(std::floor(Now()));
  const std::string& key = config_.accounts[account].totpKey;
  // One step of clock drift either way, as authenticator apps expect; a code that
  // was already used (or an older one) is refused, so a seen code cannot be replayed.
  for (std::int64_t step = now / 30 - 1; step <= now / 30 + 1; ++step) {
    // In the first 30 seconds of the clock the earlier step is -1, which as an unsigned counter
    // would become a huge number.
    if (step < 0 || Hotp(key, static_cast<std::uint64_t>(step), 6) != code) continue;
    const auto last = lastTotpStep_.find(account);
    // After step 33 was accepted, the codes for 32 and 33 are refused while 34 still works. The
    // mark is kept per account, so it also holds across tickets.
    if (last != lastTotpStep_.end() && step <= last->second) return false;
    lastTotpStep_[account] = step;
    return true;
  }
  return false;
}

// Login, VerifyMfa and Refresh run this under lock_ before they look anything up, so cleaning
// needs no timer. Sessions have no expiry of their own and are left in place.
void AuthService::DropExpired(double now) {
  std::erase_if(access_, [&](const auto& entry) { return entry.second.expiresAt <= now; });
  std::erase_if(tickets_, [&](const auto& entry) { return entry.second.expiresAt <= now; });
  // Expired refresh tokens are forgotten: a late reuse then reads as invalid.
  std::erase_if(refresh_, [&](const auto& entry) { return entry.second.expiresAt <= now; });
  // Expired grants are kept for an hour, so that a late redemption reads as expired.
  std::erase_if(grants_, [&](const auto& entry) { return entry.second.expiresAt + 3600 <= now; });
}

}  // namespace dl::devserver
