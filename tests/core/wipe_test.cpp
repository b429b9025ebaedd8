#include "core/wipe.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace dl {
namespace {

TEST(WipeTest, EmptiesAndZeroesTheWholeBuffer) {
  std::string secret = "a long secret that lives on the heap, not in the small buffer";
  secret.resize(5);  // the rest of the old text is still in the buffer
  const char* buffer = secret.data();
  const std::size_t capacity = secret.capacity();
  Wipe(secret);
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(secret.data(), buffer);
  for (std::size_t i = 0; i < capacity; ++i) EXPECT_EQ(buffer[i], '\0') << i;

  std::wstring small = L"pin";
  const wchar_t* smallBuffer = small.data();
  Wipe(small);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(smallBuffer[i], L'\0');
}

TEST(WipeTest, TakeSecretLeavesNothingInTheSource) {
  std::string source = "short";
  const char* buffer = source.data();
  const std::string taken = TakeSecret(source);
  EXPECT_EQ(taken, "short");
  EXPECT_TRUE(source.empty());
  EXPECT_EQ(std::string(buffer, 5), std::string(5, '\0'));
}

// Moving a secret leaves nothing in the source, short (in the string's own buffer)
// or long; copying keeps both.
TEST(SecretStringTest, MoveLeavesNothingBehind) {
  for (const std::string& text : {std::string("tiny"), std::string(100, 'k')}) {
    SCOPED_TRACE(text.size());
    SecretString source(text);
    const char* buffer = source.data();
    const std::size_t size = source.size();
    SecretString moved(std::move(source));
    EXPECT_EQ(moved, text);
    EXPECT_TRUE(source.empty());  // NOLINT: the moved-from state is what is tested
    EXPECT_EQ(std::string(buffer, size), std::string(size, '\0'));

    SecretString assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned, text);
    EXPECT_TRUE(moved.empty());  // NOLINT

    const SecretString copy(assigned);
    EXPECT_EQ(copy, assigned);
    EXPECT_EQ(assigned, text);
  }
}

// A record of secrets keeps the compiler's copy and move: none can forget a field.
TEST(SecretStringTest, RecordsOfSecretsMoveEveryField) {
  struct Record {
    SecretString first;
    SecretString second;
    int other = 0;
  };
  Record source{std::string(40, 'a'), std::string(40, 'b'), 7};
  const char* firstBuffer = source.first.data();
  const char* secondBuffer = source.second.data();
  Record target;
  target = std::move(source);
  EXPECT_EQ(target.first, std::string(40, 'a'));
  EXPECT_EQ(target.second, std::string(40, 'b'));
  EXPECT_EQ(std::string(firstBuffer, 40), std::string(40, '\0'));
  EXPECT_EQ(std::string(secondBuffer, 40), std::string(40, '\0'));
}

TEST(SecretStringTest, TakesAStringAndWipesIt) {
  std::string text(50, 's');
  const char* buffer = text.data();
  const SecretString secret(std::move(text));
  EXPECT_EQ(secret, std::string(50, 's'));
  EXPECT_EQ(std::string(buffer, 50), std::string(50, '\0'));
  const std::string_view view = secret;
  EXPECT_EQ(view, std::string(50, 's'));
}

}  // namespace
}  // namespace dl
