// What the launcher reads of an Authenticode signature besides WinVerifyTrust's
// verdict: the organization named by the signer's certificate.
#pragma once

#include <windows.h>

#include <wincrypt.h>

#include <string>

namespace dl::crypto {

// Returns the organization (OID 2.5.4.10) of the certificate that signed message,
// found in store (both as CryptQueryObject returns them for signed data); empty when
// there is none or anything fails.
std::wstring SignerOrganizationOf(HCERTSTORE store, HCRYPTMSG message);

}  // namespace dl::crypto
