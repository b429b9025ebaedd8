#include "crypto/authenticode.h"

#include <vector>

#include "core/handle.h"

namespace dl::crypto {

std::wstring SignerOrganizationOf(HCERTSTORE store, HCRYPTMSG message) {
  DWORD size = 0;
  if (!::CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) || size == 0) {
    return {};
  }
  std::vector<unsigned char> buffer(size);
  if (!::CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size)) return {};
  const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());
  CERT_INFO wanted{};
  wanted.Issuer = signer->Issuer;
  wanted.SerialNumber = signer->SerialNumber;
  const UniqueCertContext certificate(::CertFindCertificateInStore(
      store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr));
  if (!certificate) return {};
  char oid[] = szOID_ORGANIZATION_NAME;
  const DWORD length =
      ::CertGetNameStringW(certificate.Get(), CERT_NAME_ATTR_TYPE, 0, oid, nullptr, 0);
  if (length <= 1) return {};
  std::wstring organization(length, L'\0');
  ::CertGetNameStringW(certificate.Get(), CERT_NAME_ATTR_TYPE, 0, oid, organization.data(), length);
  organization.resize(length - 1);
  return organization;
}

}  // namespace dl::crypto
