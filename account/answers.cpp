/*
 * Parses the account API's JSON bodies into typed results, or into an AccountError for a failed
 * request. The success readers share one pattern: ParseObject yields an object or nothing, small
 * helpers fetch and check members, and a broken rule ends in an empty result, partly by way of the
 * internal BrokenAnswer exception. ReadErrorAnswer is lenient instead: it starts from
 * ACCOUNT_RESPONSE_INVALID, overwrites what the body validly supplies and builds the message last.
 * Wide copies of tokens and grants are wiped once they are converted to UTF-8 or refused.
 */
#include "account/answers.h"

#include <algorithm>
#include <utility>

#include "account/requests.h"
#include "core/wipe.h"
#include "json/reader.h"
#include "json/value.h"
#include "text/display.h"
#include "text/encoding.h"
#include "text/strings.h"
#include "text/time.h"

namespace dl::account {

namespace {

// Thrown inside a reader when the answer breaks a rule; never leaves this file.
struct BrokenAnswer {};

// Answers may hold tokens and grants: the parsed document wipes itself when it goes,
// however the reader ends.
constexpr json::ParseOptions kAnswerOptions{8, false, false, true};

// Callers may look up members at once, because a returned document has an object as its root. Only
// syntax errors become an empty result; other exceptions pass through.
std::optional<json::Document> ParseObject(std::string_view body) {
  try {
    json::Document document = json::Parse(body, kAnswerOptions);
    // An array, a number or a bare string is valid JSON but holds no members to read.
    if (document.root().type() != json::ValueType::Object) return std::nullopt;
    return document;
  } catch (const json::SyntaxError&) {
    return std::nullopt;
  }
}

// Returns the text of a String member; nothing when it is absent or of another kind.
// An unpaired surrogate breaks the whole answer.
std::optional<std::wstring> StringMember(const json::Value& object, std::wstring_view name) {
  const json::Value* value = json::Find(object, name);
  if (value == nullptr || value->type() != json::ValueType::String) return std::nullopt;
  // Thrown rather than returned as absent, so that even an optional member with broken text fails
  // the whole read. SecretToUtf8 relies on this check.
  if (value->hasLoneSurrogate()) throw BrokenAnswer{};
  return value->text().ToUtf16();
}

// Returns a Number member written as an integer that fits 32 bits; nothing otherwise.
std::optional<std::int32_t> Int32Member(const json::Value& object, std::wstring_view name) {
  const json::Value* value = json::Find(object, name);
  if (value == nullptr) return std::nullopt;
  const std::optional<std::int64_t> number = json::AsInteger(*value);
  // The 64-bit value is compared before it is narrowed; 4294967297 would otherwise turn into 1.
  if (!number || *number < INT32_MIN || *number > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*number);
}

// Absent text and text of another JSON kind both come out as an empty string, so callers cannot
// tell them from a member that was empty.
std::wstring Clean(const std::optional<std::wstring>& text, std::size_t limit) {
  return text ? text::SanitizeDisplayText(*text, limit, true) : std::wstring();
}

// A token: 1 to 4096 units, printable ASCII or U+00A0 and up, no white space.
bool IsValidToken(std::wstring_view token) {
  if (token.empty() || token.size() > 4096) return false;
  for (wchar_t unit : token) {
    // The range lets the plain space through, and the white space test below refuses it. U+007F to
    // U+009F fall between the two ranges, which matches the controls that FileTokenStorage refuses
    // when it loads a token.
    const bool printable = (unit >= 0x20 && unit <= 0x7E) || unit >= 0xA0;
    if (!printable || text::IsSpace(unit)) return false;
  }
  return true;
}

// Encodes a secret (without unpaired surrogates) as UTF-8 in one reserved buffer.
std::string SecretToUtf8(std::wstring_view text) {
  std::string out;
  // Three bytes per unit is the upper bound: a single unit needs at most 3, and a surrogate pair
  // needs 4 for its two units. The string therefore never reallocates, which would leave an
  // unwiped piece of the secret in freed memory.
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = static_cast<char16_t>(text[i]);
    if (text::IsHighSurrogate(cp) && i + 1 < text.size()) {
      // Joins the pair and steps over its low half, which is taken as valid without a test. D83D
      // DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char16_t>(text[++i]) - 0xDC00);
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      // Three-byte form: U+20AC becomes E2 82 AC, with 4, 6 and 6 bits of the code point.
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      // Four-byte form, reached only through a surrogate pair: U+1F600 becomes F0 9F 98 80.
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Unlike the optional texts, a missing token is an error here: absence, another JSON kind and a
// broken token rule all throw BrokenAnswer, which the calling reader turns into an empty result.
std::string RequireToken(const json::Value& root, std::wstring_view name) {
  std::optional<std::wstring> token = StringMember(root, name);
  if (!token || !IsValidToken(*token)) {
    // A refused text may still be most of a real token, so it is wiped before the throw.
    if (token) Wipe(*token);
    throw BrokenAnswer{};
  }
  std::string utf8 = SecretToUtf8(*token);
  Wipe(*token);
  return utf8;
}

// Accepts 1 to 64 units of A-Z, 0-9 and underscore. Lower-case letters are refused, in line with
// the exact comparisons made on codes elsewhere.
bool IsErrorCode(std::wstring_view code) {
  if (code.empty() || code.size() > 64) return false;
  return std::all_of(code.begin(), code.end(), [](wchar_t unit) {
    return (unit >= L'A' && unit <= L'Z') || (unit >= L'0' && unit <= L'9') || unit == L'_';
  });
}

// The members of an error body that are read as plain strings; an unpaired
// surrogate in one of them makes the body unusable, so they come back as one step.
struct ErrorStrings {
  std::optional<std::wstring> code;
  std::optional<std::wstring> banReason;
  std::optional<std::wstring> requestId;
  std::optional<std::wstring> bannedUntilUtc;
};

std::optional<ErrorStrings> ReadErrorStrings(const json::Value& root) {
  try {
    // All four are read before the caller's error is touched. A broken one thus leaves the error
    // at ACCOUNT_RESPONSE_INVALID instead of half filled.
    return ErrorStrings{StringMember(root, L"code"), StringMember(root, L"banReason"),
                        StringMember(root, L"requestId"), StringMember(root, L"bannedUntilUtc")};
  } catch (const BrokenAnswer&) {
    return std::nullopt;
  }
}

// Fills an error that already holds its fallback values; a member that is absent or breaks its
// rule leaves the fallback in place. The code has to be set first, because the last two blocks
// depend on it.
void ReadErrorDetails(const json::Value& root, const ErrorStrings& strings,
                      bool retryAfterFromHeader, AccountError& error) {
  // An unusable code keeps ACCOUNT_RESPONSE_INVALID, yet the other details are still read.
  if (strings.code && IsErrorCode(*strings.code)) error.code = *strings.code;
  error.banReason = Clean(strings.banReason, 200);
  error.requestId = Clean(strings.requestId, 64);
  if (strings.bannedUntilUtc)
    error.bannedUntilUtc = text::ParseIsoTimestamp(*strings.bannedUntilUtc);

  const json::Value* retryable = json::Find(root, L"retryable");
  // Only the JSON literal true counts; the string "true" and the number 1 read as false.
  error.retryable = retryable != nullptr && retryable->type() == json::ValueType::True;
  // Zero is kept as a real value; a negative number leaves -1, the mark for absent.
  if (auto waiting = Int32Member(root, L"waiting"); waiting && *waiting >= 0) {
    error.waiting = *waiting;
  }
  // The reason only picks one of the queue's texts; an unreadable one counts as absent.
  if (const json::Value* reason = json::Find(root, L"reason");
      reason != nullptr && reason->type() == json::ValueType::String &&
      !reason->hasLoneSurrogate()) {
    error.reason = text::SanitizeDisplayText(reason->text().ToUtf16(), 32, true);
  }
  // The header takes precedence over the body. The body's value is cut to an hour, so 7200 becomes
  // 3600.
  if (!retryAfterFromHeader) {
    if (auto seconds = Int32Member(root, L"retryAfterSeconds"); seconds && *seconds >= 0) {
      error.retryAfterSeconds = std::min(*seconds, 3600);
    }
  }
  if (error.code == kMfaRequired) {
    // A ticket is 43 characters of base64url, all ASCII: its stored UTF-8 is the
    // ticket itself, read without a wide copy of the secret.
    const json::Value* ticket = json::Find(root, L"mfaTicket");
    // A ticket that fails the test is dropped while the code stays AUTH_MFA_REQUIRED, so callers
    // must be ready for an empty mfaTicket.
    if (ticket != nullptr && ticket->type() == json::ValueType::String &&
        IsBase64Url43(ticket->text().bytes())) {
      error.mfaTicket = std::string(ticket->text().bytes());
    }
    if (auto expires = Int32Member(root, L"mfaTicketExpiresInSeconds");
        expires && *expires >= 1 && *expires <= 86400) {
      error.mfaTicketExpiresInSeconds = *expires;
    }
  }
  if (error.code == kMfaInvalid) {
    // Outside 0 to 1000 the count stays -1, and the message then says nothing about attempts.
    if (auto left = Int32Member(root, L"attemptsLeft"); left && *left >= 0 && *left <= 1000) {
      error.attemptsLeft = *left;
    }
  }
}

}  // namespace

// Both tokens and the lifetime are required; the three texts may be absent. When a later rule
// fails, tokens already stored are overwritten as the local set is destroyed.
std::optional<TokenSet> ReadTokenSet(std::string_view body) {
  const std::optional<json::Document> parsed = ParseObject(body);
  if (!parsed) return std::nullopt;
  const json::Value& root = parsed->root();
  try {
    TokenSet tokens;
    tokens.accessToken = RequireToken(root, L"accessToken");
    tokens.refreshToken = RequireToken(root, L"refreshToken");
    tokens.accountId = Clean(StringMember(root, L"accountId"), 64);
    tokens.sessionId = Clean(StringMember(root, L"sessionId"), 64);
    tokens.accountStatus = Clean(StringMember(root, L"accountStatus"), 32);
    const auto expires = Int32Member(root, L"expiresInSeconds");
    if (!expires || *expires < 1 || *expires > 86400) return std::nullopt;
    tokens.expiresInSeconds = *expires;
    return tokens;
  } catch (const BrokenAnswer&) {
    return std::nullopt;
  }
}

std::optional<SessionInfo> ReadSessionInfo(std::string_view body) {
  const std::optional<json::Document> parsed = ParseObject(body);
  if (!parsed) return std::nullopt;
  const json::Value& root = parsed->root();
  try {
    SessionInfo info;
    info.accountId = Clean(StringMember(root, L"accountId"), 64);
    info.sessionId = Clean(StringMember(root, L"sessionId"), 64);
    info.accountStatus = Clean(StringMember(root, L"accountStatus"), 32);
    const std::optional<std::wstring> loginName = StringMember(root, L"loginName");
    // Blankness is judged on the text as sent, before cleaning and cutting. This is the one member
    // the session lookup cannot do without.
    if (!loginName || text::Trim(*loginName).empty()) return std::nullopt;
    info.loginName = Clean(loginName, 64);
    return info;
  } catch (const BrokenAnswer&) {
    return std::nullopt;
  }
}

std::optional<LaunchGrant> ReadLaunchGrant(std::string_view body) {
  const std::optional<json::Document> parsed = ParseObject(body);
  if (!parsed) return std::nullopt;
  const json::Value& root = parsed->root();
  try {
    LaunchGrant grant;
    std::optional<std::wstring> grantText = StringMember(root, L"grant");
    // The outcome is kept in a flag because the wide text is wiped before the function decides
    // whether to return. Being plain base64url, a valid grant converts to 43 bytes.
    const bool valid = grantText && IsBase64Url43(std::wstring_view(*grantText));
    if (valid) grant.grant = SecretToUtf8(*grantText);
    if (grantText) Wipe(*grantText);
    if (!valid) return std::nullopt;
    const std::optional<std::wstring> expiresAt = StringMember(root, L"expiresAtUtc");
    const std::optional<double> when =
        expiresAt ? text::ParseIsoTimestamp(*expiresAt) : std::nullopt;
    // An absent expiry and one that cannot be parsed are refused alike.
    if (!when) return std::nullopt;
    grant.expiresAtUtc = *when;
    const auto expiresIn = Int32Member(root, L"expiresInSeconds");
    // Zero and negative lifetimes are refused; the only upper limit is the 32-bit range.
    if (!expiresIn || *expiresIn <= 0) return std::nullopt;
    grant.expiresInSeconds = *expiresIn;
    grant.realmId = Clean(StringMember(root, L"realmId"), 64);
    return grant;
  } catch (const BrokenAnswer&) {
    return std::nullopt;
  }
}

AccountError ReadErrorAnswer(std::int32_t status, std::string_view body,
                             double retryAfterHeaderSeconds) {
  AccountError error;
  error.code = kResponseInvalid;
  error.httpStatus = status;
  // A header of 0 counts as present and shuts out the body's value. Negative numbers and NaN count
  // as absent and are stored as -1.
  const bool fromHeader = retryAfterHeaderSeconds >= 0;
  error.retryAfterSeconds = fromHeader ? retryAfterHeaderSeconds : -1;
  // An error body may carry the two-step ticket; the parsed copy wipes itself too.
  const std::optional<json::Document> parsed = ParseObject(body);
  if (parsed) {
    if (const std::optional<ErrorStrings> strings = ReadErrorStrings(parsed->root())) {
      ReadErrorDetails(parsed->root(), *strings, fromHeader, error);
    }
  }
  // Has to come last: the sentence is built from the code, retry, ban and attempts fields set
  // above.
  error.message = AccountUserText(error);
  return error;
}

AccountError InvalidAnswer(std::int32_t status) {
  return MakeAccountError(kResponseInvalid, status);
}

}  // namespace dl::account
