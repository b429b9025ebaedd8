// The dev account server's own endpoints under "/dev/", which tests and the stand-in
// game use to make the server behave as a real one sometimes does, and the server
// status document.
#include <windows.h>

#include <cmath>
#include <ctime>

#include "auth_service.h"
#include "service_json.h"
#include "text/time.h"

namespace dl::devserver {

namespace {

// Returns the IMF-fixdate of a Unix time ("Tue, 15 Dec 2026 16:40:00 GMT").
std::string HttpDate(std::int64_t unixSeconds) {
  // The day and month names come from fixed English tables because the header format demands them
  // whatever the locale. tm_wday counts from Sunday as 0 and tm_mon from January as 0, so both
  // index the tables directly.
  const __time64_t time = unixSeconds;
  std::tm parts{};
  // A time the runtime cannot convert gives an empty string.
  if (_gmtime64_s(&parts, &time) != 0) return {};
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[parts.tm_wday],
                parts.tm_mday, kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour,
                parts.tm_min, parts.tm_sec);
  return text;
}

// More lenient than the readers of the accounts file: a missing key, a value that is not a number,
// or one too large for a double (1e999 makes stod throw) quietly gives the fallback.
double NumberOr(const json::Value& root, const wchar_t* name, double fallback) {
  const json::Value* value = json::Find(root, name);
  if (value == nullptr || value->type() != json::ValueType::Number) return fallback;
  try {
    return std::stod(std::string(value->text().bytes()));
  } catch (const std::exception&) {
    return fallback;
  }
}

ApiReply Ok(JsonObject body, std::string note) { return Reply(200, std::move(body), note); }

}  // namespace

// The handlers called from here take lock_ themselves, and std::mutex is not recursive, so lock_
// must not be held on entry. A known path with the wrong method falls through to the same 404 as
// an unknown path.
ApiReply AuthService::HandleDev(const ApiRequest& request) {
  // With no '?' in the target, find returns npos and substr keeps the whole string.
  const std::string path = request.target.substr(0, request.target.find('?'));
  const bool post = request.method == "POST";
  if (path == "/dev/faults" && post) return SetFault(request.body);
  if (path == "/dev/faults" && request.method == "DELETE") {
    std::lock_guard guard(lock_);
    faults_.clear();
    return Ok(JsonObject(), "faults cleared");
  }
  if (path == "/dev/clock" && post) return SetClockOffset(request.body);
  if (path == "/dev/accounts/ban" && post) return BanAccount(request.body);
  if (path == "/dev/sessions/revoke" && post) return RevokeSessions(request.body);
  if (path == "/dev/status" && (request.method == "PUT" || request.method == "DELETE")) {
    return SetStatusDocument(request);
  }
  if (path == "/dev/grants/redeem" && post) return RedeemGrant(request.body);
  return Error(404, "NOT_FOUND");
}

ApiReply AuthService::SetFault(const std::string& body) {
  const auto request = ParseBody(body);
  // Both lookups depend on the parsed body, so a body that does not parse leaves them empty and
  // ends in the 400 below. After that check, request is known to hold a document.
  const auto path = request ? StringMember(request->root(), L"path") : std::nullopt;
  const auto kind = request ? StringMember(request->root(), L"kind") : std::nullopt;
  if (!path || !kind ||
      (*kind != "unavailable" && *kind != "html" && *kind != "hang" && *kind != "retryAfterDate")) {
    return Error(400, "BAD_REQUEST", "a fault needs a path and a known kind");
  }
  Fault fault;
  fault.path = *path;
  fault.kind = *kind;
  fault.status = static_cast<int>(NumberOr(request->root(), L"status", 503));
  // By default a hang lasts 60 seconds, while the Retry-After date lies 30 seconds ahead.
  fault.seconds = NumberOr(request->root(), L"seconds", *kind == "hang" ? 60 : 30);
  fault.remaining = static_cast<int>(NumberOr(request->root(), L"count", 1));
  // A count of 0 must be refused: InjectedFault removes an entry only when its count drops from 1
  // to 0, so one stored with 0 would apply until cleared, like a negative one. Fractions are cut
  // off first, so 0.5 is refused as well.
  if (fault.status < 100 || fault.status > 599 || fault.remaining == 0) {
    return Error(400, "BAD_REQUEST", "bad status or count");
  }
  std::lock_guard guard(lock_);
  faults_.push_back(fault);
  return Ok(JsonObject(), "fault " + fault.kind + " on " + fault.path);
}

// The oldest fault for a path wins, and a later one for the same path waits until it is used up.
// The lock is released on return, so a hang carried out afterwards in FaultReply does not hold it.
std::optional<AuthService::Fault> AuthService::InjectedFault(const std::string& path) {
  std::lock_guard guard(lock_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->path != path) continue;
    // Copied before the entry may be erased, since erase would leave a reference dangling.
    const Fault fault = *it;
    // A count of 2 drops to 1 on the first match and to 0 on the second, which removes the entry.
    // Negative counts skip the decrement and stay until the faults are cleared.
    if (it->remaining > 0 && --it->remaining == 0) faults_.erase(it);
    return fault;
  }
  return std::nullopt;
}

ApiReply AuthService::FaultReply(const Fault& fault) {
  ApiReply reply;
  reply.status = fault.status;
  if (fault.kind == "hang") {
    // Holds the request, then closes the connection without a word, as a server
    // whose worker died would.
    wait_(fault.seconds);
    // Set whether the wait ran its full time or was cut short by the server stopping, as the
    // result of wait_ is not used.
    reply.hangUp = true;
    reply.note = "hung up (fault)";
  } else if (fault.kind == "html") {
    reply.contentType = "text/html; charset=utf-8";
    reply.body = "<!DOCTYPE html>\n<html><head><title>" + std::to_string(fault.status) +
                 " Service Unavailable</title></head><body><h1>Service Unavailable</h1>"
                 "<p>The server is temporarily unable to service your request.</p></body></html>\n";
    reply.note = "HTML error page (fault)";
  } else if (fault.kind == "retryAfterDate") {
    // This replaces the whole reply, status included, so the header can only be added afterwards.
    reply = Reply(fault.status, JsonObject().String("code", "AUTH_BUSY").Boolean("retryable", true),
                  "AUTH_BUSY with a Retry-After date (fault)");
    // The date follows the server's shifted clock, not the real one. Fractions are rounded down:
    // 1000.7 plus 30 seconds gives the date of second 1030.
    reply.headers.emplace_back(
        "Retry-After", HttpDate(static_cast<std::int64_t>(std::floor(Now() + fault.seconds))));
  } else {
    reply.note = "no body (fault)";
  }
  return reply;
}

ApiReply AuthService::SetClockOffset(const std::string& body) {
  const auto request = ParseBody(body);
  const json::Value* offset = request ? json::Find(request->root(), L"offsetSeconds") : nullptr;
  if (offset == nullptr || offset->type() != json::ValueType::Number) {
    return Error(400, "BAD_REQUEST", "the clock needs offsetSeconds");
  }
  // The new offset replaces the old one and is not added to it: posting 60 and then 90 leaves 90.
  // clockOffset_ is atomic, so lock_ is not needed here.
  clockOffset_ = NumberOr(request->root(), L"offsetSeconds", 0);
  return Ok(JsonObject().Raw("offsetSeconds", std::string(offset->text().bytes())),
            "clock offset " + std::string(offset->text().bytes()) + " s");
}

ApiReply AuthService::BanAccount(const std::string& body) {
  const auto request = ParseBody(body);
  const auto loginName = request ? StringMember(request->root(), L"loginName") : std::nullopt;
  if (!loginName) return Error(400, "BAD_REQUEST", "a ban needs a loginName");
  std::lock_guard guard(lock_);
  const auto index = FindAccount(*loginName);
  if (!index) return Error(404, "NOT_FOUND", "no such account");
  DevAccount& account = config_.accounts[*index];
  account.state = AccountState::Banned;
  // Both fields are overwritten on every ban, so leaving one out clears what an earlier ban or the
  // accounts file had set. An empty bannedUntilUtc makes the ban permanent.
  account.banReason = StringMember(request->root(), L"banReason").value_or("");
  account.bannedUntilUtc = StringMember(request->root(), L"bannedUntilUtc").value_or("");
  // Sessions stay, so that the player learns of the ban at the next request.
  return Ok(JsonObject(), "banned (" + account.loginName + ")");
}

ApiReply AuthService::RevokeSessions(const std::string& body) {
  const auto request = ParseBody(body);
  const auto loginName = request ? StringMember(request->root(), L"loginName") : std::nullopt;
  if (!loginName) return Error(400, "BAD_REQUEST", "a revocation needs a loginName");
  std::lock_guard guard(lock_);
  const auto index = FindAccount(*loginName);
  if (!index) return Error(404, "NOT_FOUND", "no such account");
  // The ids are gathered first, so that RevokeSession is not called while the loop still walks
  // sessions_. Sessions already revoked are skipped, so repeating the call with no new sign-in
  // reports 0, still with status 200.
  std::vector<std::string> ended;
  for (const auto& [id, session] : sessions_) {
    if (session.account == *index && !session.revoked) ended.push_back(id);
  }
  for (const std::string& id : ended) RevokeSession(id);
  return Ok(JsonObject().Integer("revoked", static_cast<std::int64_t>(ended.size())),
            "revoked " + std::to_string(ended.size()) + " sessions (" + *loginName + ")");
}

ApiReply AuthService::SetStatusDocument(const ApiRequest& request) {
  std::lock_guard guard(lock_);
  if (request.method == "DELETE") {
    statusDocument_.reset();
    return Ok(JsonObject(), "status document from the realms");
  }
  // Kept byte for byte without parsing, so tests can have a malformed document served. An empty
  // body counts as a document too; only DELETE brings back the one built from the realms.
  statusDocument_ = request.body;
  return Ok(JsonObject(),
            "status document set (" + std::to_string(request.body.size()) + " bytes)");
}

ApiReply AuthService::Status() {
  std::lock_guard guard(lock_);
  ApiReply reply;
  reply.status = 200;
  reply.note = "status";
  if (statusDocument_) {
    reply.body = *statusDocument_;
    return reply;
  }
  std::int64_t live = 0;
  // Counts the records not marked revoked: three sessions with one revoked give 2. The total spans
  // all realms, so each realm with a negative playersOnline reports the same number.
  for (const auto& [id, session] : sessions_) live += session.revoked ? 0 : 1;
  std::vector<DevRealm> realms = config_.realms;
  if (realms.empty()) {
    const std::string id = config_.realmId.empty() ? "dev" : config_.realmId;
    realms.push_back(DevRealm{id, "Development (" + id + ")", "Online", "low", -1});
  }
  std::string list = "[";
  for (const DevRealm& realm : realms) {
    // The list starts as "[", one character long, so a longer one already holds a realm and needs
    // a comma.
    if (list.size() > 1) list += ",";
    list += JsonObject()
                .String("id", realm.id)
                .String("name", realm.name)
                .String("state", realm.state)
                .String("load", realm.load)
                .Integer("playersOnline", realm.playersOnline >= 0 ? realm.playersOnline : live)
                .Finish();
  }
  list += "]";
  const auto now = static_cast<std::int64_t>(std::floor(Now()));
  reply.body = JsonObject()
                   .String("format", "duskmere-server-status-v1")
                   .String("updatedUtc", text::Utf16ToUtf8(text::FormatUtc(now)))
                   .Raw("realms", list)
                   .Finish();
  return reply;
}

// Looking the grant up, checking it and marking it happen under one lock, so of two simultaneous
// redemptions one succeeds and the other gets 409.
ApiReply AuthService::RedeemGrant(const std::string& body) {
  const auto request = ParseBody(body);
  const auto grant = request ? StringMember(request->root(), L"grant") : std::nullopt;
  if (!grant) return Error(400, "BAD_REQUEST", "a redemption needs a grant");
  std::lock_guard guard(lock_);
  DropExpired(Now());
  const auto found = grants_.find(*grant);
  if (found == grants_.end()) return Error(404, "GRANT_UNKNOWN");
  GrantRecord& record = found->second;
  // Tested before the expiry, so a used grant that is still on record answers 409 even when its
  // time has also run out.
  if (record.redeemed) return Error(409, "GRANT_ALREADY_REDEEMED");
  // The end is exclusive: a grant with expiresAt 1060 is already expired when the clock reads
  // exactly 1060.
  if (record.expiresAt <= Now()) return Error(410, "GRANT_EXPIRED");
  record.redeemed = true;
  // The record holds an index into config_.accounts, so accounts must not be removed or reordered
  // while grants exist.
  const DevAccount& account = config_.accounts[record.account];
  return Ok(JsonObject()
                .String("accountId", account.accountId)
                .String("loginName", account.loginName)
                .String("sessionId", record.sessionId)
                .String("realmId", config_.realmId)
                .Boolean("withMachineKey", record.withMachineKey),
            "grant redeemed for " + account.accountId);
}

}  // namespace dl::devserver
