#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "core/handle.h"
#include "crypto/authenticode.h"
#include "selfupdate/swap.h"

namespace dl::selfupdate {

namespace {

// WINTRUST_ACTION_GENERIC_VERIFY_V2, spelled out because MinGW's import library
// does not carry the GUID.
constexpr GUID kGenericVerifyV2 = {
    0x00AAC56B, 0xCD44, 0x11d0, {0x8C, 0xC2, 0x00, 0xC0, 0x4F, 0xC2, 0x95, 0xEE}};
constexpr DWORD kCacheOnlyUrlRetrieval = 0x1000;

}  // namespace

SignatureState GetSignatureState(const std::wstring& path) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof(file);
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  // No revocation check is made, and the cache-only flag below keeps the check from fetching
  // anything over the network.
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = kCacheOnlyUrlRetrieval;
  GUID action = kGenericVerifyV2;
  const LONG result = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  // The verify call left state data open in this structure; the second call releases it and must
  // run whatever the result was.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  // LONG is signed, so failure codes are negative; the cast lets them match the unsigned labels.
  // Other errors, such as an unreadable file, count as Invalid.
  switch (static_cast<unsigned long>(result)) {
    case 0:
      return SignatureState::Valid;
    case 0x800B0100UL:  // TRUST_E_NOSIGNATURE
    case 0x800B0003UL:  // TRUST_E_SUBJECT_FORM_UNKNOWN
    case 0x800B0001UL:  // TRUST_E_PROVIDER_UNKNOWN
      return SignatureState::Unsigned;
    default:
      return SignatureState::Invalid;
  }
}

std::wstring GetSignerOrganization(const std::wstring& path) {
  HCERTSTORE rawStore = nullptr;
  HCRYPTMSG rawMessage = nullptr;
  const BOOL queried = ::CryptQueryObject(
      CERT_QUERY_OBJECT_FILE, path.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
      CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr, &rawStore, &rawMessage, nullptr);
  const UniqueCertStore store(rawStore);
  const UniqueCryptMessage message(rawMessage);
  if (!queried || !store || !message) return {};
  return crypto::SignerOrganizationOf(store.Get(), message.Get());
}

SignatureInfo GetSignatureInfo(const std::wstring& path) {
  SignatureInfo info;
  info.state = GetSignatureState(path);
  if (info.state != SignatureState::Unsigned) info.organization = GetSignerOrganization(path);
  return info;
}

}  // namespace dl::selfupdate
