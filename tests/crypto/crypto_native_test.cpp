// The libcrypto backend of the native build against known SHA-256 answers and the
// launcher's key rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/cancel.h"
#include "core/errors.h"
#include "crypto/base64.h"
#include "crypto/sha256.h"
#include "crypto/sha256_stream.h"
#include "crypto/trusted_key.h"
#include "fs/file_system.h"
#include "text/encoding.h"

namespace dl::crypto {
namespace {

// Each input is hashed whole by Sha256Hex and in pieces by Sha256Stream, and both must give the
// same digest. The empty input reaches FinishHex without a single Update.
TEST(NativeSha256Test, MatchesKnownAnswersWholeAndInPieces) {
  struct Case {
    std::string input;
    std::string hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.size());
    EXPECT_EQ(Sha256Hex(c.input), c.hex);
    Sha256Stream stream;
    // 4099 is 64 * 64 + 3, so the pieces do not end on SHA-256's 64-byte blocks and the stream
    // must carry a remainder over. The million bytes take 244 updates, the last of 3943 bytes,
    // where substr cuts the count short.
    for (std::size_t i = 0; i < c.input.size(); i += 4099) {
      stream.Update(std::string_view(c.input).substr(i, 4099));
    }
    EXPECT_EQ(stream.FinishHex(), c.hex);
    // Finish starts over.
    stream.Update(c.input);
    EXPECT_EQ(stream.FinishHex(), c.hex);
  }
}

TEST(NativeSha256Test, HashesAFileInPiecesAndHonoursCancel) {
  // mkstemp writes the chosen name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/dl-native-sha-XXXXXX";
  const int descriptor = ::mkstemp(pattern);
  ASSERT_GE(descriptor, 0);
  ::close(descriptor);
  const std::wstring path = text::Utf8ToUtf16OrThrow(pattern);
  const std::string bytes(3 * 1048576 + 5, 'a');
  fs::WriteFile(path, bytes);
  std::uint64_t reported = 0;
  sources::CancelToken cancel;
  // The callback receives increments, not running totals: their sum must come to 3145733, the size
  // of the file.
  EXPECT_EQ(Sha256FileHex(
                path, [&](std::uint64_t n) { reported += n; }, cancel),
            Sha256Hex(bytes));
  EXPECT_EQ(reported, bytes.size());
  cancel.Cancel();
  // The file still exists here, so Cancelled is owed to the token alone. The last check takes a
  // new token, so that the removed file is what fails there.
  EXPECT_THROW(Sha256FileHex(path, nullptr, cancel), Cancelled);
  fs::RemoveFile(path);
  EXPECT_THROW(Sha256FileHex(path, nullptr, sources::CancelToken()), fs::IoError);
}

TEST(NativeTrustedKeyTest, RefusesWhatTheWindowsBuildRefuses) {
  // A P-256 key from Wycheproof's first group, then the same with its point moved off
  // the curve (last byte changed) and with another curve named.
  const std::wstring good =
      L"-----BEGIN PUBLIC KEY-----\r\n"
      L"MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEKSexBRK64+3c/kZ4KBKLrSkDJpkZ  \r\n"
      L"9whgacjE32xzKDjHeHlk6qwA5ZIfsUmKYPRgZ2az2WhQAVWNGpdOc0FRPg==\r\n"
      L"-----END PUBLIC KEY-----\r\n";
  const TrustedKey key = ParseTrustedKey(good);
  EXPECT_EQ(key.keyId.size(), 32u);
  std::wstring offCurve = good;
  offCurve.replace(offCurve.find(L"RPg=="), 5, L"RPh==");
  std::string der = key.der;
  der[22] = static_cast<char>(der[22] ^ 1);  // the last byte of the curve's identifier
  const std::string base64 = Base64Encode(der);
  // Base64 is plain ASCII, so widening it char by char keeps the text. It goes in without the PEM
  // lines, and the expected message is about the curve, so bare base64 must parse too.
  const std::wstring otherCurve(base64.begin(), base64.end());
  struct Case {
    const char* name;
    std::wstring text;
    const char* message;
  };
  const Case cases[] = {
      {"off the curve", offCurve, "not a P-256 public key"},
      {"another curve", otherCurve, "release keys must be NIST P-256"},
      {"no end line", L"-----BEGIN PUBLIC KEY-----\nMFkw", "not a P-256 public key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParseTrustedKey(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const UpdateError& error) {
      EXPECT_STREQ(error.Code(), "RELEASE_KEY_UNTRUSTED");
      EXPECT_EQ(std::string(error.what()), std::string("RELEASE_KEY_UNTRUSTED: ") + c.message);
    }
  }
  // A raw P-256 signature is 64 bytes, two numbers of 32; one of 65 must give false, not an
  // exception.
  EXPECT_FALSE(VerifySignature(key, "x", std::string(65, '\1')));
}

}  // namespace
}  // namespace dl::crypto
