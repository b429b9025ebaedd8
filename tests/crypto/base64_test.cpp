/*
 * Pins down the strict Base64 codec and the check for SHA-256 hexadecimal text. Encoding turns
 * bytes into narrow text, while decoding takes wide text and gives either the bytes or nullopt.
 * The round trip therefore widens the encoder's output before it goes back in.
 */
#include "crypto/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "crypto/sha256.h"

namespace dl::crypto {
namespace {

// ---- Encoding ----

TEST(Base64EncodeTest, Rfc4648Vectors) {
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Base64Encode(c.bytes), c.text);
  }
  // The bits of FB FF BF split into 62, 63, 62, 63, which are the two symbols outside letters and
  // digits.
  EXPECT_EQ(Base64Encode(std::string("\xFB\xFF\xBF", 3)), "+/+/");
  // The length is passed explicitly, since a plain literal would end at the first NUL.
  EXPECT_EQ(Base64Encode(std::string("\0\0", 2)), "AAA=");
}

// ---- Decoding ----

TEST(Base64DecodeTest, Cases) {
  const struct {
    const wchar_t* text;
    // An empty text decodes to an empty string, which is a different result from nullopt. In
    // "QR==" the R is 17, binary 010001; its low four bits belong to no byte and must be zero, as
    // they are in "QQ==". The literal with \x0141 is split because the hexadecimal escape would
    // otherwise swallow the D.
    std::optional<std::string> bytes;
  } cases[] = {
      // Canonical padding.
      {L"QQ==", std::string("A")},
      {L"QUI=", std::string("AB")},
      {L"QUJD", std::string("ABC")},
      {L"", std::string()},
      {L"QR==", std::nullopt},  // non-zero bits under "=="
      {L"QUJ=", std::nullopt},  // non-zero bits under "="
      {L"QQ=", std::nullopt},   // length not a multiple of 4
      {L"Q===", std::nullopt},  // three '='
      {L"====", std::nullopt},
      {L"Q", std::nullopt},
      {L"QQ=A", std::nullopt},      // something after '='
      {L"QQ==QUJD", std::nullopt},  // '=' before the last group
      {L"=QQQ", std::nullopt},
      // Blanks are ignored anywhere; other white space is not.
      {L" Q U\tJ\r\nD ", std::string("ABC")},
      {L"QQ\n==", std::string("A")},
      {L"QUJD\v", std::nullopt},
      {L"QUJD\x00A0", std::nullopt},
      // Only the standard alphabet.
      {L"-_-_", std::nullopt},
      {L"+/+/", std::string("\xFB\xFF\xBF")},
      {L"QU\x0141"
       L"D",
       std::nullopt},  // a unit whose low byte is 'A'
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "text '" << c.text << "'");
    EXPECT_EQ(Base64Decode(c.text), c.bytes);
  }
}

TEST(Base64DecodeTest, EmbeddedNulIsInvalid) {
  // With the length given, the NUL reaches the decoder as one of four units; without it the text
  // would be just "QU".
  EXPECT_EQ(Base64Decode(std::wstring(L"QU\0D", 4)), std::nullopt);
}

TEST(Base64DecodeTest, RoundTripOfEveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // 37 leaves a remainder of 1 when divided by 3, so the lengths 0, 37, 74 and so on go through no
  // padding, "==" and "=" in turn.
  for (std::size_t length = 0; length <= bytes.size(); length += 37) {
    const std::string text = Base64Encode(bytes.substr(0, length));
    EXPECT_EQ(Base64Decode(std::wstring(text.begin(), text.end())), bytes.substr(0, length));
  }
}

// ---- SHA-256 hexadecimal text ----

TEST(IsSha256HexTest, Cases) {
  const std::string valid = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  // The altered entries replace characters one for one, so they keep 64 characters and fail for
  // their content, not their length.
  const struct {
    std::string text;
    bool expected;
  } cases[] = {
      {valid, true},
      {std::string(64, '0'), true},
      {std::string(64, 'f'), true},
      {"E3" + valid.substr(2), false},  // upper case refused
      {valid.substr(1), false},
      {valid + "0", false},
      {"", false},
      {"g" + valid.substr(1), false},
      {" " + valid.substr(1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsSha256Hex(c.text), c.expected);
    // The narrow and the wide overload must agree on each text.
    EXPECT_EQ(IsSha256Hex(std::wstring(c.text.begin(), c.text.end())), c.expected);
  }
}

}  // namespace
}  // namespace dl::crypto
