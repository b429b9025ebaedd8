// The default signature checks: WinVerifyTrust's verdict, and the organization of
// the embedded signer certificate.
#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <vector>

#include "core/handle.h"
#include "eac/perform.h"

namespace dl::eac {

int VerifySignature(const std::wstring& path) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof(file);
  file.pcwszFilePath = path.c_str();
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
  // INVALID_HANDLE_VALUE tells WinVerifyTrust that no user is present, in line with WTD_UI_NONE.
  const HWND noWindow = static_cast<HWND>(INVALID_HANDLE_VALUE);
  const LONG result = ::WinVerifyTrust(noWindow, &action, &data);
  // The verify call leaves state data behind in the structure, which must be freed by a second
  // call on the same structure, whatever the verdict. The verdict is already kept in result.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  ::WinVerifyTrust(noWindow, &action, &data);
  if (result == ERROR_SUCCESS) return 0;
  // These codes mean that no signature was found or that no provider handles the file's format.
  // Other failures, such as a wrong digest or an untrusted root, yield 2.
  if (result == static_cast<LONG>(TRUST_E_NOSIGNATURE) ||
      result == static_cast<LONG>(TRUST_E_SUBJECT_FORM_UNKNOWN) ||
      result == static_cast<LONG>(TRUST_E_PROVIDER_UNKNOWN)) {
    return 1;
  }
  return 2;
}

// Goes from the file's embedded PKCS #7 message to its first signer, uses that signer's issuer and
// serial number to find the certificate in the message's store, and reads the name from there.
// Nothing is verified on the way.
std::wstring SignerOrganization(const std::wstring& path) {
  UniqueCertStore store;
  UniqueCryptMessage message;
  DWORD encoding = 0, contentType = 0, formatType = 0;
  HCERTSTORE rawStore = nullptr;
  HCRYPTMSG rawMessage = nullptr;
  const BOOL queried =
      ::CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(),
                         CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED, CERT_QUERY_FORMAT_FLAG_BINARY,
                         0, &encoding, &contentType, &formatType, &rawStore, &rawMessage, nullptr);
  // Both handles get their owners before the test, so an early return releases whichever was
  // opened.
  store.Reset(rawStore);
  message.Reset(rawMessage);
  if (!queried || !store || !message) return {};

  DWORD size = 0;
  // The first call only asks for the size; the second fills the buffer.
  if (!::CryptMsgGetParam(message.Get(), CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) || size == 0) {
    return {};
  }
  std::vector<unsigned char> buffer(size);
  if (!::CryptMsgGetParam(message.Get(), CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size)) {
    return {};
  }
  const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());
  CERT_INFO wanted{};
  // Issuer and SerialNumber are copied as pointers into buffer, which must therefore outlive the
  // certificate search.
  wanted.Issuer = signer->Issuer;
  wanted.SerialNumber = signer->SerialNumber;
  const UniqueCertContext certificate(
      ::CertFindCertificateInStore(store.Get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                   CERT_FIND_SUBJECT_CERT, &wanted, nullptr));
  if (!certificate) return {};

  char oid[] = szOID_ORGANIZATION_NAME;
  const DWORD length =
      ::CertGetNameStringW(certificate.Get(), CERT_NAME_ATTR_TYPE, 0, oid, nullptr, 0);
  // The length includes the terminating null, so 1 means that there is no name. "EasyAntiCheat Oy"
  // gives 17, and the resize below cuts the string to its 16 characters.
  if (length <= 1) return {};
  std::wstring organization(length, L'\0');
  ::CertGetNameStringW(certificate.Get(), CERT_NAME_ATTR_TYPE, 0, oid, organization.data(), length);
  organization.resize(length - 1);
  return organization;
}

}  // namespace dl::eac
