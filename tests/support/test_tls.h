// The HTTPS servers of the test nginx (tools/nginx-test.sh): one port per
// certificate or TLS setting, and the throw-away test CA that issued the good
// certificate, trusted only in the root store of the Wine prefix the tests run in.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace dl::testing {

struct TestTls {
  std::map<std::string, std::uint16_t> ports;  // "good", "untrusted", "wronghost", ...
  std::uint16_t plainPort = 0;                 // the same folder over plain HTTP
  std::wstring root;                           // the served folder, as a Windows path

  // Returns "https://localhost:PORT" of the named server (no trailing '/').
  std::wstring Origin(const std::string& name) const;
};

// Returns the HTTPS servers of the instance whose state folder (a path of the build
// machine) is given, after adding its test CA to the current user's root store;
// nothing when the instance or its certificates are missing, or when the process does
// not run under Wine (a real Windows root store is never touched).
std::optional<TestTls> FindTestTls(std::string_view stateFolder);

// Returns the status of a GET of the URL through a WinHTTP session left at the
// system's default TLS settings, or minus the Win32 error of the failed step. Shows
// that a server the launcher refuses is reachable at all.
long DefaultSettingsGet(const std::wstring& url);

// Returns whether this process runs under Wine.
bool RunningUnderWine();

}  // namespace dl::testing
