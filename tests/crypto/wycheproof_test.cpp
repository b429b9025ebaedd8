// ECDSA P-256 / SHA-256 verification against Wycheproof's raw (P1363) test vectors:
// every "valid" signature must verify and every "invalid" one must not.
#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "crypto/trusted_key.h"
#include "fs/file_system.h"

namespace dl::crypto {
namespace {

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

bool RunningUnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// Valid signatures that Wine 8's CNG (built on GnuTLS/Nettle) wrongly refuses;
// Windows verifies them. Wine only, so a regression on Windows still shows.
bool KnownWineFalseNegative(const std::string& tcId) {
  return tcId == "204" && RunningUnderWine();  // point duplication during verification
}

TEST(WycheproofTest, EcdsaP256Sha256P1363) {
  // The build copies the vectors beside this program.
  const std::wstring path =
      fs::Join(fs::ExecutableFolder(), L"vectors\\ecdsa_secp256r1_sha256_p1363.txt");
  std::istringstream lines(fs::ReadFile(path));
  std::string line;
  TrustedKey key;
  bool haveKey = false;
  int groups = 0, tests = 0, valid = 0;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first == "key") {
      std::string line1, line2;
      fields >> line1 >> line2;
      const std::string pem =
          "-----BEGIN PUBLIC KEY-----\n" + line1 + "\n" + line2 + "\n-----END PUBLIC KEY-----\n";
      SCOPED_TRACE("key " + line1 + line2);
      haveKey = false;
      ASSERT_NO_THROW(key = ParseTrustedKey(std::wstring(pem.begin(), pem.end())));
      haveKey = true;
      ++groups;
      continue;
    }
    std::string result, message, signature;
    fields >> result >> message >> signature;
    SCOPED_TRACE("tcId " + first + " (" + result + ")");
    ASSERT_TRUE(haveKey);
    ASSERT_TRUE(result == "valid" || result == "invalid" || result == "acceptable");
    const bool verified =
        VerifySignature(key, message == "-" ? std::string() : FromHex(message), FromHex(signature));
    if (result == "valid") {
      if (!KnownWineFalseNegative(first)) {
        EXPECT_TRUE(verified);
      }
      ++valid;
    } else if (result == "invalid") {
      EXPECT_FALSE(verified);
    }
    ++tests;
  }
  // Guards against a truncated vectors file passing by testing less.
  EXPECT_EQ(tests, 252);
  EXPECT_EQ(groups, 103);
  EXPECT_GT(valid, 150);
}

}  // namespace
}  // namespace dl::crypto
