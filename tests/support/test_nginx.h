// The nginx that tools/nginx-test.sh starts for a test run on a loopback port,
// serving a folder that the Windows tests may write release files into.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dl::testing {

struct TestNginx {
  std::wstring baseUrl;  // "http://127.0.0.1:PORT/"
  std::wstring root;     // the served folder, as a Windows path
};

// Returns the instance whose state folder (a path of the build machine) is given,
// when its port file is there and it accepts connections; nothing otherwise.
std::optional<TestNginx> FindTestNginx(std::string_view stateFolder);

}  // namespace dl::testing
