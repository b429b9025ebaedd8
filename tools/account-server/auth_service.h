// The six account API endpoints of the dev account server, over the accounts of its
// configuration: sign-in with the login queue, rate limit and account states,
// two-step verification (TOTP and single-use recovery codes), refresh-token
// rotation with reuse detection, sign-out, session lookup and launch grants.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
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
  std::string note;  // what happened, for the log; never holds a secret
};

class AuthService {
 public:
  // clock returns the current Unix time in seconds; wait sleeps the seconds and
  // returns false when the server is stopping (used to hold queued logins).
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

  // Each expects lock_ to be held.
  ApiReply IssueTokens(std::size_t account, const std::string& sessionId, int status);
  const SessionRecord* Authorize(const std::string& authorization);
  void RevokeSession(const std::string& sessionId);
  bool CheckCode(std::size_t account, const std::string& code);
  void DropExpired(double now);

  const DevServerConfig config_;
  const std::function<double()> clock_;
  const std::function<bool(double)> wait_;

  std::mutex lock_;
  std::map<std::string, SessionRecord> sessions_;        // by session id
  std::map<std::string, AccessRecord> access_;           // by access token
  std::map<std::string, RefreshRecord> refresh_;         // by refresh token
  std::map<std::string, TicketRecord> tickets_;          // by two-step ticket
  std::map<std::string, double> queueStart_;             // by lower-case login name
  std::map<std::string, std::vector<double>> failures_;  // wrong passwords by login name
  std::map<std::size_t, std::int64_t> lastTotpStep_;     // replay guard by account
  std::vector<std::vector<bool>> recoveryUsed_;          // by account, by code
  std::uint64_t requestCount_ = 0;
  std::uint64_t sessionCount_ = 0;
};

// Returns 43 base64url characters of 32 bytes from the system's random generator.
std::string RandomToken();

}  // namespace dl::devserver
