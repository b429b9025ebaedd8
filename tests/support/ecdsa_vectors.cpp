/*
 * Reads signature test vectors from a text file under the executable's folder and singles out the
 * one that Wine gets wrong. The parser carries state between lines: a key line sets the public key
 * for the vector lines after it, until the next key line, so line order matters.
 */
#include "support/ecdsa_vectors.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <sstream>

#include "fs/file_system.h"
#include "fs/path.h"

namespace dl::testing {

namespace {

// Two digits make one byte: "30ff" gives 0x30 0xff. An odd last digit is dropped, and a pair like
// "zz" makes std::stoi throw.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

bool RunningUnderWine() {
#ifdef _WIN32
  // Wine's ntdll.dll exports wine_get_version, Windows' own does not.
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
#else
  return false;  // the native build verifies with libcrypto
#endif
}

}  // namespace

std::vector<EcdsaVector> LoadEcdsaP256Vectors() {
  std::vector<EcdsaVector> vectors;
  const std::wstring path =
      fs::Join(fs::ExecutableFolder(), L"vectors/ecdsa_secp256r1_sha256_p1363.txt");
  std::istringstream lines(fs::ReadFile(path));
  std::string line;
  std::wstring keyPem;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first == "key") {
      // A group's key: the two base64 lines of its PEM body.
      std::string line1, line2;
      fields >> line1 >> line2;
      const std::string pem =
          "-----BEGIN PUBLIC KEY-----\n" + line1 + "\n" + line2 + "\n-----END PUBLIC KEY-----\n";
      keyPem.assign(pem.begin(), pem.end());
      continue;
    }
    EcdsaVector vector;
    vector.tcId = first;
    std::string message, signature;
    fields >> vector.result >> message >> signature;
    EXPECT_FALSE(keyPem.empty()) << "vector " << first << " before any key";
    vector.keyPem = keyPem;
    // Extraction with >> skips whitespace and can't yield an empty field, so "-" stands for the
    // empty message.
    vector.message = message == "-" ? std::string() : FromHex(message);
    vector.signature = FromHex(signature);
    vectors.push_back(std::move(vector));
  }
  return vectors;
}

bool IsKnownWineFalseNegative(const EcdsaVector& vector) {
  // tcId 204: point duplication during verification.
  return vector.tcId == "204" && RunningUnderWine();
}

}  // namespace dl::testing
