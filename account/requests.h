// The checks the launcher makes before it sends anything to the account API, and the
// request bodies: compact, ASCII-only JSON with the members in a fixed order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dl::account {

// Returns whether the login name has 1 to 64 UTF-16 units and no control character
// (below U+0020 or U+007F-U+009F), and the password 1 to 256 units.
bool IsValidLoginInput(std::wstring_view loginName, std::wstring_view password);

// Returns the typed two-step code in the form the server expects, or empty when it
// cannot be one: an authenticator code loses its blanks and must be 6 digits; a
// recovery code loses blanks and '-', is upper-cased, must be 10 of A-Z and 0-9, and
// comes back as "XXXXX-XXXXX".
std::wstring NormalizeMfaCode(std::wstring_view codeText, bool isRecoveryCode);

// Returns whether the text is exactly 43 base64url characters (A-Z, a-z, 0-9, '-',
// '_'), the form of two-step tickets and launch grants.
bool IsBase64Url43(std::wstring_view text);
bool IsBase64Url43(std::string_view text);

// Returns the w of the login: maxWaitSeconds when it is at most 60, else 0. Only a
// w of 1 to 60 is sent; the request may take w + 10 seconds.
std::int32_t LoginWaitSeconds(std::int32_t maxWaitSeconds);

// Each returns a request body. Bodies that hold a secret are built in one buffer
// reserved up front, so no reallocation leaves a copy behind; callers wipe them.
std::string LoginBody(std::wstring_view loginName, std::wstring_view password,
                      std::int32_t maxWaitSeconds);
std::string MfaBody(std::string_view mfaTicket, std::wstring_view normalizedCode,
                    bool isRecoveryCode);
std::string RefreshBody(std::string_view refreshToken);
// machineKey empty: no "machineKey" member.
std::string GrantBody(std::string_view machineKey);

}  // namespace dl::account
