// The dev account server's configuration: a small JSON file of accounts (passwords,
// two-step secrets and recovery codes, bans and other states) and the knobs of the
// login queue, the rate limit and the token lifetimes.
#pragma once

#include <string>
#include <vector>

namespace dl::devserver {

enum class AccountState { Active, Banned, PasswordReset, NotActive };

struct DevAccount {
  std::string loginName;  // UTF-8; matched with ASCII case ignored
  std::string password;   // UTF-8, compared exactly
  std::string accountId;
  AccountState state = AccountState::Active;
  std::string banReason;                   // sent with a ban when not empty
  std::string bannedUntilUtc;              // ISO 8601; empty: a permanent ban
  std::string totpKey;                     // decoded secret; empty: no two-step verification
  std::vector<std::string> recoveryCodes;  // "XXXXX-XXXXX", upper case, single use
};

// One row of the server status document.
struct DevRealm {
  std::string id;
  std::string name;
  std::string state = "Online";  // "Online", "Maintenance" or "Offline"
  std::string load = "low";
  int playersOnline = -1;  // negative: the number of live sessions
};

struct DevServerConfig {
  int accessTokenSeconds = 900;
  int refreshTokenSeconds = 30 * 24 * 3600;
  int grantSeconds = 60;
  std::string realmId;  // sent with grants when not empty
  int mfaTicketSeconds = 300;
  int mfaAttempts = 5;
  bool loginClosed = false;  // every login answers AUTH_LOGIN_CLOSED
  // Login queue: for this long after a login name's first attempt, its logins answer
  // AUTH_BUSY; 0 turns the queue off.
  double queueSeconds = 0;
  int queueRetryAfterSeconds = 5;
  int queueWaiting = 25;  // position reported at the start of the wait
  std::string queueReason = "QueueFull";
  // Rate limit: this many wrong passwords for one login name within the window make
  // further logins answer RATE_LIMITED; 0 turns it off.
  int rateLimitFailures = 10;
  int rateLimitWindowSeconds = 60;
  int rateLimitRetryAfterSeconds = 30;
  std::vector<DevAccount> accounts;
  // The realms of "/v1/status"; empty: one realm named after realmId.
  std::vector<DevRealm> realms;
};

// Returns the configuration read from the UTF-8 JSON file (format tag
// "duskmere-dev-accounts-v1"). Throws std::runtime_error naming what is wrong.
DevServerConfig LoadDevServerConfig(const std::wstring& path);
// Returns the configuration read from the JSON text.
DevServerConfig ParseDevServerConfig(const std::string& text);

}  // namespace dl::devserver
