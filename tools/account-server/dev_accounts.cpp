/*
 * Turns the accounts JSON into a DevServerConfig, or throws std::runtime_error naming the first
 * thing it finds wrong. LoadDevServerConfig reads the bytes from disk and hands them to
 * ParseDevServerConfig, which checks the format tag before any other key and calls ReadAccount for
 * each account. The typed readers StringOr, IntegerOr and BooleanOr give their fallback only when
 * a key is absent; a value of the wrong type or out of range stops the load. A misspelled key
 * therefore counts as absent and silently takes its default. The functions share no state, so a
 * failed load leaves nothing half set.
 */
#include "dev_accounts.h"

#include <windows.h>

#include <stdexcept>

#include "core/handle.h"
#include "json/reader.h"
#include "json/value.h"
#include "text/encoding.h"
#include "totp.h"

namespace dl::devserver {

namespace {

// Being noreturn lets ReadState end in a call to it without a return statement. Whatever
// ParseDevServerConfig rejects itself leaves through here, so those messages share one prefix.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("accounts file: " + what);
}

std::string Utf8(const std::wstring& text) { return text::Utf16ToUtf8(text); }

// An empty string in the file is returned as it is: the fallback stands in for a missing key, not
// for "". A JSON null is not a string and throws.
std::string StringOr(const json::Value& holder, const wchar_t* name, std::string fallback) {
  const json::Value* value = json::Find(holder, name);
  if (value == nullptr) return fallback;
  if (value->type() != json::ValueType::String || value->hasLoneSurrogate()) {
    Fail("'" + Utf8(name) + "' must be a string");
  }
  return std::string(value->text().bytes());  // UTF-8 already: no lone surrogate
}

// Both bounds are inclusive: mfaAttempts, read with 1 to 1000, accepts 1 and throws on 0. The
// fallback is returned unchecked, so callers must pass one that makes sense for the key.
int IntegerOr(const json::Value& holder, const wchar_t* name, int fallback, int low, int high) {
  const json::Value* value = json::Find(holder, name);
  if (value == nullptr) return fallback;
  const auto number = json::AsInteger(*value);
  if (!number || *number < low || *number > high) {
    Fail("'" + Utf8(name) + "' must be an integer from " + std::to_string(low) + " to " +
         std::to_string(high));
  }
  // The cast loses nothing, because low and high are ints and the number lies between them.
  return static_cast<int>(*number);
}

bool BooleanOr(const json::Value& holder, const wchar_t* name, bool fallback) {
  const json::Value* value = json::Find(holder, name);
  if (value == nullptr) return fallback;
  if (value->type() != json::ValueType::True && value->type() != json::ValueType::False) {
    Fail("'" + Utf8(name) + "' must be a boolean");
  }
  return value->type() == json::ValueType::True;
}

// The match is exact, including case: "Active" throws.
AccountState ReadState(const std::string& state) {
  if (state == "active") return AccountState::Active;
  if (state == "banned") return AccountState::Banned;
  if (state == "passwordReset") return AccountState::PasswordReset;
  if (state == "notActive") return AccountState::NotActive;
  Fail("unknown state '" + state + "' (active, banned, passwordReset, notActive)");
}

// Recovery codes are kept in the form the launcher sends: "XXXXX-XXXXX".
std::string NormalizeRecoveryCode(const std::string& code) {
  std::string kept;
  for (char c : code) {
    // Separators are dropped wherever they stand, so "abcde 12345" and "ABCDE-12345" both end up
    // as "ABCDE-12345".
    if (c == '-' || c == ' ') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) Fail("bad recovery code");
    kept += c;
  }
  // Counted after the separators are gone, which guarantees that the split below yields two halves
  // of five.
  if (kept.size() != 10) Fail("a recovery code has 10 letters and digits");
  return kept.substr(0, 5) + "-" + kept.substr(5);
}

DevAccount ReadAccount(const json::Value& entry) {
  if (entry.type() != json::ValueType::Object) Fail("every account must be an object");
  DevAccount account;
  account.loginName = StringOr(entry, L"loginName", "");
  account.password = StringOr(entry, L"password", "");
  if (account.loginName.empty() || account.password.empty()) {
    Fail("every account needs a loginName and a password");
  }
  // Without an accountId the login name supplies one: "mira" becomes "acc-mira".
  account.accountId = StringOr(entry, L"accountId", "acc-" + account.loginName);
  account.state = ReadState(StringOr(entry, L"state", "active"));
  account.banReason = StringOr(entry, L"banReason", "");
  account.bannedUntilUtc = StringOr(entry, L"bannedUntilUtc", "");
  const std::string secret = StringOr(entry, L"totpSecret", "");
  // An empty secret means the same as a missing one: totpKey stays empty and the account has no
  // two-step verification.
  if (!secret.empty()) {
    const auto key = DecodeBase32(secret);
    if (!key) Fail("totpSecret of '" + account.loginName + "' is not base32");
    account.totpKey = *key;
  }
  if (const json::Value* codes = json::Find(entry, L"recoveryCodes")) {
    if (codes->type() != json::ValueType::Array) Fail("'recoveryCodes' must be an array");
    for (const json::Value& code : codes->items()) {
      if (code.type() != json::ValueType::String) Fail("recovery codes are strings");
      account.recoveryCodes.push_back(NormalizeRecoveryCode(Utf8(code.text().ToUtf16())));
    }
  }
  return account;
}

}  // namespace

DevServerConfig ParseDevServerConfig(const std::string& text) {
  json::Document document;
  try {
    // A syntax error is turned into the same std::runtime_error as the other failures, so callers
    // have one exception type to handle.
    document = json::Parse(text, json::ParseOptions{16, true, true});
  } catch (const json::SyntaxError& e) {
    Fail(e.what());
  }
  const json::Value& root = document.root();
  if (root.type() != json::ValueType::Object) Fail("the document must be an object");
  // A missing tag reads as "" and fails here too.
  if (StringOr(root, L"format", "") != "duskmere-dev-accounts-v1") {
    Fail("'format' must be \"duskmere-dev-accounts-v1\"");
  }
  DevServerConfig config;
  config.accessTokenSeconds = IntegerOr(root, L"accessTokenSeconds", 900, 1, 86400);
  // The fallback is the struct's own default, so the 30 days are written down only in
  // DevServerConfig.
  config.refreshTokenSeconds =
      IntegerOr(root, L"refreshTokenSeconds", config.refreshTokenSeconds, 1, 365 * 86400);
  config.grantSeconds = IntegerOr(root, L"grantSeconds", 60, 1, 3600);
  config.realmId = StringOr(root, L"realmId", "");
  config.mfaTicketSeconds = IntegerOr(root, L"mfaTicketSeconds", 300, 1, 86400);
  config.mfaAttempts = IntegerOr(root, L"mfaAttempts", 5, 1, 1000);
  config.loginClosed = BooleanOr(root, L"loginClosed", false);
  // Without this section, or without its busySeconds, queueSeconds is 0 and the queue is off.
  if (const json::Value* queue = json::Find(root, L"queue")) {
    if (queue->type() != json::ValueType::Object) Fail("'queue' must be an object");
    config.queueSeconds = IntegerOr(*queue, L"busySeconds", 0, 0, 86400);
    config.queueRetryAfterSeconds = IntegerOr(*queue, L"retryAfterSeconds", 5, 0, 3600);
    config.queueWaiting = IntegerOr(*queue, L"waiting", 25, 0, 1000000);
    config.queueReason = StringOr(*queue, L"reason", "QueueFull");
  }
  // Leaving this section out keeps the struct's defaults, so the limit stays on at 10 failures in
  // 60 seconds. Turning it off takes an explicit "failures": 0.
  if (const json::Value* limit = json::Find(root, L"rateLimit")) {
    if (limit->type() != json::ValueType::Object) Fail("'rateLimit' must be an object");
    config.rateLimitFailures = IntegerOr(*limit, L"failures", 10, 0, 1000000);
    config.rateLimitWindowSeconds = IntegerOr(*limit, L"windowSeconds", 60, 1, 86400);
    config.rateLimitRetryAfterSeconds = IntegerOr(*limit, L"retryAfterSeconds", 30, 0, 3600);
  }
  const json::Value* accounts = json::Find(root, L"accounts");
  // The list is required, but an empty one passes.
  if (accounts == nullptr || accounts->type() != json::ValueType::Array) {
    Fail("'accounts' must be an array");
  }
  for (const json::Value& entry : accounts->items()) config.accounts.push_back(ReadAccount(entry));
  if (const json::Value* realms = json::Find(root, L"realms")) {
    if (realms->type() != json::ValueType::Array) Fail("'realms' must be an array");
    for (const json::Value& entry : realms->items()) {
      if (entry.type() != json::ValueType::Object) Fail("each realm must be an object");
      DevRealm realm;
      realm.id = StringOr(entry, L"id", "");
      realm.name = StringOr(entry, L"name", realm.id);
      realm.state = StringOr(entry, L"state", "Online");
      realm.load = StringOr(entry, L"load", "low");
      // The one negative value allowed is -1, also the default; it makes the status document
      // report the number of live sessions.
      realm.playersOnline = IntegerOr(entry, L"playersOnline", -1, -1, 2147483647);
      config.realms.push_back(realm);
    }
  }
  return config;
}

DevServerConfig LoadDevServerConfig(const std::wstring& path) {
  // FILE_SHARE_READ lets others read the file meanwhile, but the open fails while another process
  // has it open for writing. The handle closes itself on return and when something throws.
  const UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    throw std::runtime_error("cannot open the accounts file '" + Utf8(path) + "'");
  }
  std::string text;
  char buffer[4096];
  DWORD read = 0;
  while (::ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    text.append(buffer, read);
    if (text.size() > (1u << 20)) break;
  }
  return ParseDevServerConfig(text);
}

}  // namespace dl::devserver
