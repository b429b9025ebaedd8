// What is checked before anything is sent, and the request bodies byte for byte.
#include "account/requests.h"

#include <gtest/gtest.h>

#include <string>

#include "core/wipe.h"

namespace dl::account {
namespace {

// ---------------------------------------------------------------------------
// Login input
// ---------------------------------------------------------------------------

TEST(LoginInputTest, LimitsAndControlCharacters) {
  // The name takes 1 to 64 UTF-16 units and no control characters, neither the ASCII ones with DEL
  // nor the C1 range; U+00A0 lies just past that range and passes. The password takes 1 to 256
  // units and may hold controls. An emoji counts as two units, so 62 + 2 = 64 fits and 63 + 2 = 65
  // does not.
  struct Case {
    const char* name;
    std::wstring loginName;
    std::wstring password;
    bool valid;
  } cases[] = {
      {"plain", L"alice", L"secret", true},
      {"64 units", std::wstring(64, L'a'), L"p", true},
      {"65 units", std::wstring(65, L'a'), L"p", false},
      {"empty name", L"", L"p", false},
      {"empty password", L"alice", L"", false},
      {"256-unit password", L"a", std::wstring(256, L'p'), true},
      {"257-unit password", L"a", std::wstring(257, L'p'), false},
      {"TAB in the name", L"al\tice", L"p", false},
      {"DEL in the name",
       L"al\x007F"
       L"ice",
       L"p", false},
      {"C1 control in the name",
       L"al\x0085"
       L"ice",
       L"p", false},
      {"U+00A0 in the name is allowed",
       L"al\x00A0"
       L"ice",
       L"p", true},
      {"controls in the password are allowed", L"alice", L"p\tq\x0001", true},
      {"surrogate pair counts two units", std::wstring(62, L'a') + L"\xD83D\xDE00", L"p", true},
      {"surrogate pair past 64 units", std::wstring(63, L'a') + L"\xD83D\xDE00", L"p", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsValidLoginInput(c.loginName, c.password), c.valid);
  }
}

// ---------------------------------------------------------------------------
// Two-step codes
// ---------------------------------------------------------------------------

TEST(NormalizeMfaCodeTest, AuthenticatorCodes) {
  // Only blanks are dropped; a tab or a dash makes the code invalid. What remains must be exactly
  // six ASCII digits, so the Arabic-Indic digits U+0661 to U+0666 are refused although they are
  // digits in Unicode.
  struct Case {
    const wchar_t* typed;
    const wchar_t* sent;  // empty: refused
  } cases[] = {
      {L"123456", L"123456"},
      {L"123 456", L"123456"},
      {L" 1 2 3 4 5 6 ", L"123456"},
      {L"12345", L""},
      {L"1234567", L""},
      {L"123-456", L""},
      {L"12345a", L""},
      {L"", L""},
      {L"\x0661\x0662\x0663\x0664\x0665\x0666", L""},
      {L"123\t456", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::wstring(c.typed).size() << " units");
    EXPECT_EQ(NormalizeMfaCode(c.typed, false), c.sent);
  }
}

TEST(NormalizeMfaCodeTest, RecoveryCodes) {
  // Blanks and dashes are dropped wherever they stand, letters become upper case, and the ten
  // characters left get one dash after the fifth. The literal with \x00E9 is split because the hex
  // escape would otherwise take in the 7 that follows.
  struct Case {
    const wchar_t* typed;
    const wchar_t* sent;
  } cases[] = {
      {L"k7m2q x9rtp", L"K7M2Q-X9RTP"},
      {L"K7M2Q-X9RTP", L"K7M2Q-X9RTP"},
      {L"K7M2QX9RTP", L"K7M2Q-X9RTP"},
      {L"k-7-m-2-q-x-9-r-t-p", L"K7M2Q-X9RTP"},
      {L"K7M2Q-X9RT", L""},
      {L"K7M2Q-X9RTPP", L""},
      {L"K7M2Q_X9RTP", L""},
      {L"\x00E9"
       L"7M2Q-X9RTP",
       L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::wstring(c.typed).size() << " units");
    EXPECT_EQ(NormalizeMfaCode(c.typed, true), c.sent);
  }
}

TEST(Base64UrlTest, ExactlyFortyThreeOfTheAlphabet) {
  // One character too long on purpose: substr(1) leaves 43, and substr(2) leaves 42.
  const std::string good = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnop-_";
  ASSERT_EQ(good.size(), 44u);
  EXPECT_TRUE(IsBase64Url43(std::string_view(good).substr(1)));
  EXPECT_FALSE(IsBase64Url43(std::string_view(good)));
  EXPECT_FALSE(IsBase64Url43(std::string_view(good).substr(2)));
  // Plus and slash belong to the standard base64 alphabet, and = is its padding; the URL form uses
  // - and _ and carries no padding here.
  EXPECT_FALSE(IsBase64Url43(std::string(42, 'a') + "+"));
  EXPECT_FALSE(IsBase64Url43(std::string(42, 'a') + "="));
  EXPECT_FALSE(IsBase64Url43(std::string(42, 'a') + "/"));
  EXPECT_TRUE(IsBase64Url43(std::wstring(43, L'9')));
  // The low byte of U+0130 is 0x30, the digit 0. A check that cut wide characters down to a byte
  // would let it through.
  EXPECT_FALSE(IsBase64Url43(std::wstring(42, L'9') + L"\x0130"));
}

// ---------------------------------------------------------------------------
// Bodies
// ---------------------------------------------------------------------------

TEST(RequestBodyTest, Login) {
  struct Case {
    const char* name;
    std::wstring loginName;
    std::wstring password;
    // Sent only from 1 to 60; other values drop the field.
    int maxWait;
    std::string body;
  } cases[] = {
      {"queue wait", L"alice", L"pw", 25,
       R"({"loginName":"alice","password":"pw","maxWaitSeconds":25})"},
      {"no wait", L"alice", L"pw", 0, R"({"loginName":"alice","password":"pw"})"},
      {"60 is sent", L"a", L"p", 60, R"({"loginName":"a","password":"p","maxWaitSeconds":60})"},
      {"61 is dropped", L"a", L"p", 61, R"({"loginName":"a","password":"p"})"},
      {"90 is dropped", L"a", L"p", 90, R"({"loginName":"a","password":"p"})"},
      {"negative is dropped", L"a", L"p", -5, R"({"loginName":"a","password":"p"})"},
      {"escapes keep the body ASCII", L"J\x00F6rg \"<b>\"", L"p&'+\\\x0001\xD83D\xDE00", 1,
       R"({"loginName":"J\u00F6rg \u0022\u003Cb\u003E\u0022","password":"p\u0026\u0027\u002B\\\u0001\uD83D\uDE00","maxWaitSeconds":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoginBody(c.loginName, c.password, c.maxWait), c.body);
  }
}

TEST(RequestBodyTest, LoginWaitSeconds) {
  EXPECT_EQ(LoginWaitSeconds(25), 25);
  EXPECT_EQ(LoginWaitSeconds(60), 60);
  // Above the limit the result is 0, not 60, and 0 is what makes LoginBody leave the field out.
  EXPECT_EQ(LoginWaitSeconds(61), 0);
  EXPECT_EQ(LoginWaitSeconds(90), 0);
}

TEST(RequestBodyTest, TwoStep) {
  const std::string ticket(43, 'T');
  // The code is passed in its normalised form; the flag only picks the field it goes into.
  EXPECT_EQ(MfaBody(ticket, L"123456", false),
            R"({"mfaTicket":")" + ticket +
                R"(","code":"123456","rememberDevice":false,"deviceLabel":"Quillfen launcher"})");
  EXPECT_EQ(
      MfaBody(ticket, L"K7M2Q-X9RTP", true),
      R"({"mfaTicket":")" + ticket +
          R"(","recoveryCode":"K7M2Q-X9RTP","rememberDevice":false,"deviceLabel":"Quillfen launcher"})");
}

TEST(RequestBodyTest, RefreshAndGrant) {
  EXPECT_EQ(RefreshBody("r.t-1"), R"({"refreshToken":"r.t-1"})");
  EXPECT_EQ(RefreshBody("a+b<c>\xC3\xA9"), R"({"refreshToken":"a\u002Bb\u003Cc\u003E\u00E9"})");
  // An empty key leaves machineKey out altogether, while realmId is sent as null either way.
  EXPECT_EQ(GrantBody(""), R"({"realmId":null})");
  EXPECT_EQ(GrantBody("abc-_"), R"({"realmId":null,"machineKey":"abc-_"})");
}

}  // namespace
}  // namespace dl::account
