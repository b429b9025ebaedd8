// The six account API endpoints of the dev account server, over the accounts of its
// configuration: sign-in with the login queue, rate limit and account states,
// two-step verification (TOTP and single-use recovery codes), refresh-token
// rotation with reuse detection, sign-out, session lookup and launch grants; the
// server status document; and the server's own "/dev/" endpoints that tests and the
// stand-in game use (faults, clock offset, bans and revocations, grant redemption).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dev_accounts.h"

namespace dl::devserver {

struct ApiRequest {
  std::string method;
  std::string target;         // path (and query), as sent
  std::string authorization;  // the Authorization header, empty when absent
  std::string body;
};

struct ApiReply {
  int status = 500;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // JSON, or empty (204)
  std::string contentType = "application/json; charset=utf-8";
  std::string note;     // what happened, for the log; never holds a secret
  bool hangUp = false;  // close the connection without answering
};

class AuthService {
 public:
  // clock returns the current Unix time in seconds (the server adds the offset set
  // through "/dev/clock"); wait sleeps the seconds and returns false when the server
  // is stopping (used to hold queued logins and hanging requests).
  AuthService(DevServerConfig config, std::function<double()> clock,
              std::function<bool(double)> wait);

  // Returns the answer to one request. Thread-safe.
  ApiReply Handle(const ApiRequest& request);

 private:
  struct SessionRecord {
    std::size_t account = 0;
    std::string sessionId;
    bool revoked = false;
  };
  struct GrantRecord {
    std::size_t account = 0;
    std::string sessionId;
    double expiresAt = 0;
    bool withMachineKey = false;
    bool redeemed = false;
  };
  // A fault injected through "/dev/faults" for the requests to one path.
  struct Fault {
    std::string path;
    std::string kind;  // "unavailable", "html", "hang" or "retryAfterDate"
    int status = 503;
    double seconds = 0;
    int remaining = 1;  // requests it still applies to; negative: until cleared
  };
  struct AccessRecord {
    std::string sessionId;
    double expiresAt = 0;
  };
  struct RefreshRecord {
    std::string sessionId;
    double expiresAt = 0;
    bool used = false;
  };
  struct TicketRecord {
    std::size_t account = 0;
    double expiresAt = 0;
    int attemptsLeft = 0;
  };

  ApiReply Login(const std::string& body);
  ApiReply VerifyMfa(const std::string& body);
  ApiReply Refresh(const std::string& body);
  ApiReply Logout(const std::string& authorization);
  ApiReply GetSession(const std::string& authorization);
  ApiReply CreateGrant(const std::string& authorization, const std::string& body);
  ApiReply Status();

  // The "/dev/" endpoints (dev_controls.cpp).
  ApiReply HandleDev(const ApiRequest& request);
  ApiReply SetFault(const std::string& body);
  ApiReply SetClockOffset(const std::string& body);
  ApiReply BanAccount(const std::string& body);
  ApiReply RevokeSessions(const std::string& body);
  ApiReply SetStatusDocument(const ApiRequest& request);
  ApiReply RedeemGrant(const std::string& body);
  // Returns the fault set for the path, if one applies (and uses it up).
  std::optional<Fault> InjectedFault(const std::string& path);
  // Returns the answer the fault gives; a hanging one first holds the request.
  ApiReply FaultReply(const Fault& fault);

  // Returns the server's time: the clock plus the offset.
  double Now() const { return clock_() + clockOffset_.load(); }

  // Each expects lock_ to be held.
  std::optional<std::size_t> FindAccount(const std::string& loginName) const;
  ApiReply BanReply(std::size_t account) const;
  ApiReply IssueTokens(std::size_t account, const std::string& sessionId, int status);
  const SessionRecord* Authorize(const std::string& authorization);
  void RevokeSession(const std::string& sessionId);
  bool CheckCode(std::size_t account, const std::string& code);
  void DropExpired(double now);

  DevServerConfig config_;  // account states change through "/dev/accounts/ban"
  const std::function<double()> clock_;
  const std::function<bool(double)> wait_;
  std::atomic<double> clockOffset_{0};

  std::mutex lock_;
  std::map<std::string, SessionRecord> sessions_;        // by session id
  std::map<std::string, AccessRecord> access_;           // by access token
  std::map<std::string, RefreshRecord> refresh_;         // by refresh token
  std::map<std::string, TicketRecord> tickets_;          // by two-step ticket
  std::map<std::string, double> queueStart_;             // by lower-case login name
  std::map<std::string, std::vector<double>> failures_;  // wrong passwords by login name
  std::map<std::size_t, std::int64_t> lastTotpStep_;     // replay guard by account
  std::vector<std::vector<bool>> recoveryUsed_;          // by account, by code
  std::map<std::string, GrantRecord> grants_;            // by grant
  std::vector<Fault> faults_;
  std::optional<std::string> statusDocument_;  // served as it is instead of the realms
  std::uint64_t requestCount_ = 0;
  std::uint64_t sessionCount_ = 0;
};

// Returns 43 base64url characters of 32 bytes from the system's random generator.
std::string RandomToken();

}  // namespace dl::devserver
