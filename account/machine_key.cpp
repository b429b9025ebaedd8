#include "account/machine_key.h"

#include <windows.h>

#include "core/handle.h"
#include "core/user_sid.h"
#include "crypto/base64.h"
#include "crypto/sha256.h"
#include "text/encoding.h"
#include "text/strings.h"

namespace dl::account {

namespace {

std::wstring ReadMachineGuid() {
  UniqueHkey key;
  // KEY_WOW64_64KEY makes a 32-bit process read the 64-bit registry view; without it the path
  // would be redirected.
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.Put()) != ERROR_SUCCESS) {
    return {};
  }
  wchar_t buffer[128] = {};  // 256 bytes; a GUID needs 74
  DWORD size = sizeof buffer;
  // RegGetValueW guarantees the terminating zero that RegQueryValueExW does not.
  if (::RegGetValueW(key.Get(), nullptr, L"MachineGuid", RRF_RT_REG_SZ, nullptr, buffer, &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  return buffer;
}

}  // namespace

std::string MachineKeyFrom(std::wstring_view machineGuid, std::wstring_view userSid) {
  std::wstring guid = text::Trim(machineGuid);
  const std::wstring sid = text::Trim(userSid);
  if (guid.empty() || sid.empty()) return {};
  for (wchar_t& unit : guid) {
    // Only ASCII letters change, so the locale cannot alter the key: 'A' (65) becomes 'a' (97).
    if (unit >= L'A' && unit <= L'Z') unit = static_cast<wchar_t>(unit + 32);
  }
  const auto digest =
      crypto::Sha256(text::Utf16ToUtf8(L"duskmere-machine-v1|" + guid + L"|" + sid));
  // The 32 digest bytes encode to 44 characters with one '=', which leaves 43 once the padding is
  // removed.
  std::string key = crypto::Base64Encode(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  for (char& c : key) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!key.empty() && key.back() == '=') key.pop_back();
  return key;
}

std::string ReadMachineKey() {
  const std::wstring guid = ReadMachineGuid();
  if (guid.empty()) return {};
  const std::wstring sid = CurrentUserSid();
  if (sid.empty()) return {};
  return MachineKeyFrom(guid, sid);
}

}  // namespace dl::account
