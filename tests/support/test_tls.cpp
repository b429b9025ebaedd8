/*
 * Connects the tests to an HTTPS test server: it reads the server's ports from its state folder,
 * puts the server's CA into the current user's root store, and offers a plain WinHTTP request that
 * relies on that store. The lookup runs under Wine alone and changes the store as its last step
 * that can fail, after the port files have been accepted. Requests made with default settings can
 * then validate certificates issued by that CA.
 */
#include "support/test_tls.h"

#include <windows.h>

#include <wincrypt.h>
#include <winhttp.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/handle.h"
#include "support/process.h"

namespace dl::testing {

namespace {

// Every start of the test nginx makes a new CA with this subject prefix; older ones
// are taken out of the store so that they do not pile up in the prefix.
constexpr wchar_t kCaSubjectPrefix[] = L"Quillfen Launcher test CA";

// A file that cannot be opened gives an empty string, not an error.
std::string ReadText(const std::wstring& path) {
  std::ifstream file{std::filesystem::path(path), std::ios::binary};
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The first call asks for the decoded size and the second fills the buffer. An empty result means
// the text could not be decoded, and FindTestTls gives up on it.
std::vector<BYTE> PemToDer(const std::string& pem) {
  DWORD size = 0;
  if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              nullptr, &size, nullptr, nullptr)) {
    return {};
  }
  std::vector<BYTE> der(size);
  if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              der.data(), &size, nullptr, nullptr)) {
    return {};
  }
  der.resize(size);
  return der;
}

std::wstring SubjectName(PCCERT_CONTEXT certificate) {
  wchar_t name[256] = {};
  ::CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 256);
  return name;
}

// Removes the earlier test CAs from the store and adds this one (idempotent, so
// test programs running side by side may all do it).
bool TrustInCurrentUserRoot(const std::vector<BYTE>& der) {
  HCERTSTORE store =
      ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (store == nullptr) return false;
  PCCERT_CONTEXT ours =
      ::CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
  if (ours == nullptr) {
    ::CertCloseStore(store, 0);
    return false;
  }
  std::vector<PCCERT_CONTEXT> stale;
  // Each enumeration step frees the context it is given, so a context kept for later needs its own
  // duplicate. Deleting inside this loop would free the one the enumeration continues from, hence
  // the separate list.
  for (PCCERT_CONTEXT it = nullptr; (it = ::CertEnumCertificatesInStore(store, it)) != nullptr;) {
    // Searching backwards from position 0 makes this a starts-with test. The comparison with our
    // certificate spares the current CA when another test program has already added it.
    if (SubjectName(it).rfind(kCaSubjectPrefix, 0) == 0 &&
        !::CertCompareCertificate(X509_ASN_ENCODING, it->pCertInfo, ours->pCertInfo)) {
      stale.push_back(::CertDuplicateCertificateContext(it));
    }
  }
  // The delete call frees the context even when it fails, so the duplicates need no further
  // release.
  for (PCCERT_CONTEXT certificate : stale) ::CertDeleteCertificateFromStore(certificate);
  // When the certificate is already present, the existing entry is kept and the call still
  // succeeds.
  const BOOL added =
      ::CertAddCertificateContextToStore(store, ours, CERT_STORE_ADD_USE_EXISTING, nullptr);
  ::CertFreeCertificateContext(ours);
  // Wine keeps the process's Root store open and writes it back only when the last handle
  // closes, while the chain engine reads the registry: without the commit the engine would
  // see the roots of an earlier run instead of this one.
  const BOOL committed = ::CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
  ::CertCloseStore(store, 0);
  return added != FALSE && committed != FALSE;
}

}  // namespace

// An unknown name gives port 0, so the returned origin has no usable port and the lookup does not
// throw.
std::wstring TestTls::Origin(const std::string& name) const {
  const auto found = ports.find(name);
  return L"https://localhost:" + std::to_wstring(found == ports.end() ? 0 : found->second);
}

long DefaultSettingsGet(const std::wstring& url) {
  // Errors come back negated to keep them apart from HTTP statuses: 200 is a response, while
  // -12175 is WinHTTP's secure failure. The code is read before the handles close on return, which
  // could otherwise change the last error.
  const auto failed = [] { return -static_cast<long>(::GetLastError()); };
  const UniqueInternetHandle session(
      ::WinHttpOpen(L"tls-test", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0));
  if (!session) return failed();
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks WinHttpCrackUrl for pointers into the URL itself.
  // Those parts are not null-terminated, so they are copied below using the returned lengths.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return failed();
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  const std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  const UniqueInternetHandle connection(
      ::WinHttpConnect(session.Get(), host.c_str(), parts.nPort, 0));
  if (!connection) return failed();
  const UniqueInternetHandle request(
      ::WinHttpOpenRequest(connection.Get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES,
                           parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return failed();
  // No security option is relaxed on the request, so a certificate that WinHTTP does not accept
  // ends here as a negative result.
  if (!::WinHttpSendRequest(request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, nullptr, 0, 0, 0) ||
      !::WinHttpReceiveResponse(request.Get(), nullptr)) {
    return failed();
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  // The number flag makes WinHTTP store the status as a DWORD instead of text.
  if (!::WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return failed();
  }
  return static_cast<long>(status);
}

// Wine's ntdll exports this function and the one in Windows does not.
bool RunningUnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::optional<TestTls> FindTestTls(std::string_view stateFolder) {
  // This comes before everything else so that a real Windows user's root store is left untouched.
  if (!RunningUnderWine()) return std::nullopt;
  const std::wstring state = BuildPath(stateFolder);
  TestTls tls;
  std::ifstream plain{std::filesystem::path(state + L"\\port")};
  std::ifstream list{std::filesystem::path(state + L"\\https-ports")};
  unsigned port = 0;
  if (!(plain >> port) || port == 0 || port > 65535) return std::nullopt;
  tls.plainPort = static_cast<std::uint16_t>(port);
  std::string name;
  // The file holds pairs of a name and a port. Reading stops at the end or at the first pair that
  // does not parse, a port out of range rejects the whole setup, and a repeated name keeps its
  // last port.
  while (list >> name >> port) {
    if (port == 0 || port > 65535) return std::nullopt;
    tls.ports[name] = static_cast<std::uint16_t>(port);
  }
  // The entry named "good" is required; other names may be absent.
  if (tls.ports.count("good") == 0) return std::nullopt;
  const std::vector<BYTE> ca = PemToDer(ReadText(state + L"\\tls\\ca.pem"));
  // The server is reported only once its CA is stored and committed, so a caller that gets a
  // result can count on the CA being in the store.
  if (ca.empty() || !TrustInCurrentUserRoot(ca)) return std::nullopt;
  tls.root = state + L"\\www";
  return tls;
}

}  // namespace dl::testing
