// Feeds arbitrary bytes to the readers of account API answers, as a success body of
// each result and as an error body (with and without a Retry-After value). Whatever
// the server sends, a result must satisfy its rules and an error must carry a valid
// code and a sentence free of control and direction characters.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "account/answers.h"
#include "account/requests.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsDisplaySafe(std::wstring_view text) {
  for (wchar_t unit : text) {
    if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) return false;
    if ((unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069)) return false;
  }
  return true;
}

bool IsTokenText(const std::string& token) {
  if (token.empty() || token.size() > 4096 * 3) return false;
  for (char byte : token) {
    const auto unit = static_cast<unsigned char>(byte);
    if (unit <= 0x20 || unit == 0x7F) return false;
  }
  return true;
}

void CheckError(const dl::account::AccountError& error, int status) {
  Check(!error.code.empty() && error.code.size() <= 64);
  for (wchar_t unit : error.code) {
    Check((unit >= L'A' && unit <= L'Z') || (unit >= L'0' && unit <= L'9') || unit == L'_');
  }
  Check(error.httpStatus == status);
  Check(error.message == dl::account::AccountUserText(error));
  Check(IsDisplaySafe(error.message) && IsDisplaySafe(error.banReason) &&
        IsDisplaySafe(error.requestId) && IsDisplaySafe(error.reason));
  Check(error.banReason.size() <= 200 && error.requestId.size() <= 64 && error.reason.size() <= 32);
  Check(error.retryAfterSeconds == -1 ||
        (error.retryAfterSeconds >= 0 && error.retryAfterSeconds <= 3600));
  Check(error.waiting >= -1);
  Check(error.mfaTicket.empty() || dl::account::IsBase64Url43(std::string_view(error.mfaTicket)));
  Check(error.attemptsLeft >= -1 && error.attemptsLeft <= 1000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  if (const auto tokens = dl::account::ReadTokenSet(body)) {
    Check(IsTokenText(tokens->accessToken) && IsTokenText(tokens->refreshToken));
    Check(tokens->expiresInSeconds >= 1 && tokens->expiresInSeconds <= 86400);
    Check(IsDisplaySafe(tokens->accountId) && tokens->accountId.size() <= 64);
    Check(IsDisplaySafe(tokens->accountStatus) && tokens->accountStatus.size() <= 32);
  }
  if (const auto info = dl::account::ReadSessionInfo(body)) {
    Check(IsDisplaySafe(info->loginName) && info->loginName.size() <= 64);
  }
  if (const auto grant = dl::account::ReadLaunchGrant(body)) {
    Check(dl::account::IsBase64Url43(std::string_view(grant->grant)));
    Check(grant->expiresInSeconds > 0);
    Check(IsDisplaySafe(grant->realmId) && grant->realmId.size() <= 64);
  }
  CheckError(dl::account::ReadErrorAnswer(503, body, -1), 503);
  CheckError(dl::account::ReadErrorAnswer(429, body, 30), 429);
  return 0;
}
