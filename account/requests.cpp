/*
 * Validates and normalizes what the player typed, and writes the JSON bodies by hand. The body
 * functions append members in a fixed order through AppendString, which escapes each value to
 * ASCII. They reserve for the worst case first, because a growing string would free its old buffer
 * with part of a password or token still in it. They do not validate their arguments, so the
 * checks have to run before them.
 */
#include "account/requests.h"

#include "core/wipe.h"
#include "json/writer.h"
#include "text/encoding.h"

namespace dl::account {

namespace {

// Covers the C0 controls, DEL and the C1 controls; a blank (0x20) passes.
bool IsControl(wchar_t unit) { return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F); }

bool IsBase64UrlUnit(unsigned unit) {
  return (unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z') ||
         (unit >= '0' && unit <= '9') || unit == '-' || unit == '_';
}

template <typename Text>
bool IsBase64Url43Of(Text text) {
  if (text.size() != 43) return false;
  for (auto unit : text) {
    // The cast keeps a non-ASCII byte in its own range where char is signed: 0xC3 is compared as
    // 195, not as a negative number, and is refused.
    if (!IsBase64UrlUnit(static_cast<std::make_unsigned_t<decltype(unit)>>(unit))) return false;
  }
  return true;
}

// The longest escape EscapeAscii writes for one UTF-16 unit is "\uXXXX".
constexpr std::size_t kMaxEscapedPerUnit = 6;

// Appends "name":"escaped text" (with a leading comma unless first).
void AppendString(std::string& out, std::string_view name, std::wstring_view text, bool first) {
  if (!first) out += ',';
  out += '"';
  out += name;
  out += "\":\"";
  json::EscapeAscii(text, out);
  out += '"';
}

// Widens ASCII or UTF-8 secrets for EscapeAscii; the copy is wiped by the caller.
// Reserving first keeps the decoder from leaving partial copies in freed buffers.
std::wstring Widen(std::string_view utf8) {
  std::wstring wide;
  // The byte count is always enough, since UTF-8 never takes fewer bytes than UTF-16 takes units:
  // "é" is 2 bytes and 1 unit, and a 4-byte character is 2 units.
  wide.reserve(utf8.size());
  text::AppendUtf8AsUtf16(utf8, wide);
  return wide;
}

}  // namespace

bool IsValidLoginInput(std::wstring_view loginName, std::wstring_view password) {
  if (loginName.empty() || loginName.size() > 64) return false;
  for (wchar_t unit : loginName) {
    if (IsControl(unit)) return false;
  }
  // The password is only measured. Control characters in it are accepted, as EscapeAscii can write
  // them.
  return !password.empty() && password.size() <= 256;
}

// For example, "123 456" becomes "123456", and "ab12c d34ef" becomes "AB12C-D34EF". A '-' in an
// authenticator code is kept by the filter, so "123-456" has 7 units and gives an empty result.
std::wstring NormalizeMfaCode(std::wstring_view codeText, bool isRecoveryCode) {
  std::wstring kept;
  // Filtering never lengthens the text, so this one buffer is enough and the wipe at the end
  // reaches the whole code.
  kept.reserve(codeText.size());
  for (wchar_t unit : codeText) {
    if (unit == L' ') continue;
    if (isRecoveryCode && unit == L'-') continue;
    if (isRecoveryCode && unit >= L'a' && unit <= L'z') unit = static_cast<wchar_t>(unit - 32);
    kept += unit;
  }
  std::wstring result;
  if (!isRecoveryCode) {
    bool digits = kept.size() == 6;
    for (wchar_t unit : kept) digits = digits && unit >= L'0' && unit <= L'9';
    if (digits) result = kept;
  } else {
    bool valid = kept.size() == 10;
    for (wchar_t unit : kept) {
      valid = valid && ((unit >= L'A' && unit <= L'Z') || (unit >= L'0' && unit <= L'9'));
    }
    if (valid) {
      // Five characters, the dash and five more make 11.
      result.reserve(11);
      result.append(kept, 0, 5);
      result += L'-';
      result.append(kept, 5, 5);
    }
  }
  Wipe(kept);
  return result;
}

bool IsBase64Url43(std::wstring_view text) { return IsBase64Url43Of(text); }
bool IsBase64Url43(std::string_view text) { return IsBase64Url43Of(text); }

std::int32_t LoginWaitSeconds(std::int32_t maxWaitSeconds) {
  // A value above the limit drops to 0 rather than to 60, so 90 means no wait at all. Negative
  // values come back unchanged, and callers have to handle them.
  return maxWaitSeconds <= 60 ? maxWaitSeconds : 0;
}

std::string LoginBody(std::wstring_view loginName, std::wstring_view password,
                      std::int32_t maxWaitSeconds) {
  std::string body;
  // The 64 covers the braces, member names and a two-digit wait, about 50 characters. A 10-unit
  // name and a 20-unit password reserve 64 + 30 * 6 = 244.
  body.reserve(64 + (loginName.size() + password.size()) * kMaxEscapedPerUnit);
  body += '{';
  AppendString(body, "loginName", loginName, true);
  AppendString(body, "password", password, false);
  const std::int32_t wait = LoginWaitSeconds(maxWaitSeconds);
  // Leaves the member out for 0 and for the negative values LoginWaitSeconds passes on.
  if (wait >= 1 && wait <= 60) body += ",\"maxWaitSeconds\":" + std::to_string(wait);
  body += '}';
  return body;
}

std::string MfaBody(std::string_view mfaTicket, std::wstring_view normalizedCode,
                    bool isRecoveryCode) {
  std::wstring ticket = Widen(mfaTicket);
  WipeOnExit wipeTicket(ticket);
  std::string body;
  body.reserve(128 + (ticket.size() + normalizedCode.size()) * kMaxEscapedPerUnit);
  body += '{';
  AppendString(body, "mfaTicket", ticket, true);
  // The member name tells the server which kind of code it is getting, so the flag must be the one
  // given to NormalizeMfaCode.
  AppendString(body, isRecoveryCode ? "recoveryCode" : "code", normalizedCode, false);
  body += ",\"rememberDevice\":false";
  AppendString(body, "deviceLabel", L"Quillfen launcher", false);
  body += '}';
  return body;
}

std::string RefreshBody(std::string_view refreshToken) {
  std::wstring token = Widen(refreshToken);
  WipeOnExit wipeToken(token);
  std::string body;
  // The fixed text takes 19 characters, so 32 leaves room to spare.
  body.reserve(32 + token.size() * kMaxEscapedPerUnit);
  body += '{';
  AppendString(body, "refreshToken", token, true);
  body += '}';
  return body;
}

std::string GrantBody(std::string_view machineKey) {
  std::string body = "{\"realmId\":null";
  if (!machineKey.empty()) {
    body.reserve(body.size() + 16 + machineKey.size() * kMaxEscapedPerUnit);
    AppendString(body, "machineKey", Widen(machineKey), false);
  }
  body += '}';
  return body;
}

}  // namespace dl::account
