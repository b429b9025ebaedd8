// The default signature checks: WinVerifyTrust's verdict, and the organization of
// the embedded signer certificate, both read through the checked file's handle.
#include <windows.h>

#include <imagehlp.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/handle.h"
#include "crypto/authenticode.h"
#include "eac/perform.h"

namespace dl::eac {

int VerifySignature(HANDLE handle, const std::wstring& path) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof(file);
  // The provider reads the file through the handle; the path only names it.
  file.pcwszFilePath = path.c_str();
  file.hFile = handle;
  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  // Revocation answers only from the cache: the check must not wait on the network.
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const HWND noWindow = static_cast<HWND>(INVALID_HANDLE_VALUE);
  const LONG result = ::WinVerifyTrust(noWindow, &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  ::WinVerifyTrust(noWindow, &action, &data);
  if (result == ERROR_SUCCESS) return 0;
  if (result == static_cast<LONG>(TRUST_E_NOSIGNATURE) ||
      result == static_cast<LONG>(TRUST_E_SUBJECT_FORM_UNKNOWN) ||
      result == static_cast<LONG>(TRUST_E_PROVIDER_UNKNOWN)) {
    return 1;
  }
  return 2;
}

namespace {

// Returns the PKCS #7 signed data of the file's first Authenticode certificate
// entry (the PE certificate table, read through the handle); empty when it has none.
std::vector<unsigned char> EmbeddedSignature(HANDLE handle) {
  DWORD size = 0;
  ::ImageGetCertificateData(handle, 0, nullptr, &size);
  if (size <= offsetof(WIN_CERTIFICATE, bCertificate)) return {};
  std::vector<unsigned char> entry(size);
  auto* certificate = reinterpret_cast<WIN_CERTIFICATE*>(entry.data());
  if (!::ImageGetCertificateData(handle, 0, certificate, &size)) return {};
  if (certificate->wCertificateType != WIN_CERT_TYPE_PKCS_SIGNED_DATA) return {};
  const std::size_t length =
      std::min<std::size_t>(certificate->dwLength, size) - offsetof(WIN_CERTIFICATE, bCertificate);
  const unsigned char* data = entry.data() + offsetof(WIN_CERTIFICATE, bCertificate);
  return {data, data + length};
}

}  // namespace

std::wstring SignerOrganization(HANDLE handle) {
  std::vector<unsigned char> signature = EmbeddedSignature(handle);
  if (signature.empty()) return {};
  UniqueCertStore store;
  UniqueCryptMessage message;
  DWORD encoding = 0, contentType = 0, formatType = 0;
  HCERTSTORE rawStore = nullptr;
  HCRYPTMSG rawMessage = nullptr;
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(signature.size()), signature.data()};
  const BOOL queried =
      ::CryptQueryObject(CERT_QUERY_OBJECT_BLOB, &blob, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED,
                         CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &contentType, &formatType,
                         &rawStore, &rawMessage, nullptr);
  store.Reset(rawStore);
  message.Reset(rawMessage);
  if (!queried || !store || !message) return {};
  return crypto::SignerOrganizationOf(store.Get(), message.Get());
}

}  // namespace dl::eac
