// No secret of an answer is left in memory the program gives back, whether the
// answer is read or refused. This program replaces operator new and delete: every
// block given back while a check is armed is searched for the test's secret marker,
// as text in UTF-8 and in the reader's wide strings, before it is freed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "account/answers.h"

namespace {

constexpr std::size_t kHeader = 16;  // keeps the blocks 16-byte aligned
std::atomic<bool> armed{false};
std::atomic<int> blocksWithSecret{0};

constexpr char kMarker[] = "Zq7Secret";
const std::wstring kWideMarker = L"Zq7Secret";

bool Holds(const char* block, std::size_t size, const void* needle, std::size_t length) {
  if (length == 0 || size < length) return false;
  for (std::size_t i = 0; i + length <= size; ++i) {
    if (std::memcmp(block + i, needle, length) == 0) return true;
  }
  return false;
}

void Inspect(void* block, std::size_t size) {
  const auto* bytes = static_cast<const char*>(block);
  if (Holds(bytes, size, kMarker, sizeof kMarker - 1) ||
      Holds(bytes, size, kWideMarker.data(), kWideMarker.size() * sizeof(wchar_t))) {
    blocksWithSecret.fetch_add(1);
  }
}

}  // namespace

void* operator new(std::size_t size) {
  void* raw = std::malloc(size + kHeader);
  if (raw == nullptr) throw std::bad_alloc();
  std::memcpy(raw, &size, sizeof size);
  return static_cast<char*>(raw) + kHeader;
}

void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  char* raw = static_cast<char*>(block) - kHeader;
  if (armed.load()) {
    std::size_t size = 0;
    std::memcpy(&size, raw, sizeof size);
    Inspect(block, size);
  }
  std::free(raw);
}

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace dl::account {
namespace {

// Runs read on a body made beforehand, counting the blocks given back meanwhile that
// still hold the marker.
template <typename Read>
int SecretBlocksFreedBy(const std::string& body, Read read) {
  blocksWithSecret.store(0);
  armed.store(true);
  read(body);
  armed.store(false);
  return blocksWithSecret.load();
}

// A token of the allowed shape that starts with the marker; escapes make the reader
// grow the string while it decodes.
const std::string kToken =
    std::string(kMarker) + "-4f1c\\u0041b9e2\\/77d0a5c3e1f2a9b8c7d6e5f4a3b2c1d0";
const std::string kGrant = std::string(kMarker) + "\\u0041bcdefghijklmnopqrstuvwxyz01234";

TEST(FreedSecretsTest, TokenAnswersLeaveNoCopyBehind) {
  const std::string good = "{\"accessToken\":\"" + kToken + "\",\"refreshToken\":\"" + kToken +
                           "\",\"expiresInSeconds\":900,\"sessionId\":\"s\"}";
  struct Case {
    const char* name;
    std::string body;
    bool readable;
  } cases[] = {
      {"read", good, true},
      {"cut off inside the second token",
       "{\"accessToken\":\"" + kToken + "\",\"refreshToken\":\"" + kToken.substr(0, 30), false},
      {"cut off after the tokens", good.substr(0, good.size() - 1), false},
      {"data after the document", good + " x", false},
      {"broken later in the document", "{\"accessToken\":\"" + kToken + "\",\"x\":[1,2,tru]}",
       false},
      {"a token with a space",
       "{\"accessToken\":\"" + kToken + " x\",\"refreshToken\":\"" + kToken +
           "\",\"expiresInSeconds\":900}",
       false},
      {"not an object", "\"" + kToken + "\"", false},
      {"nested deeper than allowed",
       "{\"accessToken\":\"" + kToken + "\",\"a\":[[[[[[[[[[1]]]]]]]]]]}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool readable = false;
    EXPECT_EQ(
        SecretBlocksFreedBy(
            c.body, [&](const std::string& body) { readable = ReadTokenSet(body).has_value(); }),
        0);
    EXPECT_EQ(readable, c.readable);
  }
}

TEST(FreedSecretsTest, GrantAnswersLeaveNoCopyBehind) {
  const std::string body =
      "{\"grant\":\"" + kGrant + "\",\"expiresAtUtc\":1893456000,\"expiresInSeconds\":60}";
  for (const std::string& answer : {body, body.substr(0, body.size() - 5)}) {
    SCOPED_TRACE(answer.size());
    EXPECT_EQ(SecretBlocksFreedBy(answer, [](const std::string& text) { ReadLaunchGrant(text); }),
              0);
  }
}

// The check itself finds a secret freed without wiping.
TEST(FreedSecretsTest, TheCheckSeesAnUnwipedCopy) {
  EXPECT_GT(SecretBlocksFreedBy(kToken, [](const std::string& text) { std::string copy(text); }),
            0);
}

}  // namespace
}  // namespace dl::account
