// The product id of Settings.json: accepted forms and every refusal.
#include "eac/product_id.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace dl::eac {
namespace {

// The text of UpdateError::what() starts with the error code, so comparing the whole string checks
// code and message together.
constexpr char kNoId[] =
    "EAC_SETTINGS_INVALID: Settings.json has no valid productid (32 hex digits)";
constexpr char kNotJson[] = "EAC_SETTINGS_INVALID: Settings.json is not valid JSON";

// Turns the outcome into text, so that one table can hold refusals and accepted documents alike.
// An exception of another type is not caught and fails the test.
std::string Refusal(std::string_view document) {
  try {
    ParseProductId(document);
    return "accepted";
  } catch (const UpdateError& error) {
    return error.what();
  }
}

TEST(EacProductIdTest, ReturnsTheIdAsWrittenInEitherCase) {
  EXPECT_EQ(ParseProductId(R"({"productid":"0123456789abcdefABCDEF0123456789"})"),
            L"0123456789abcdefABCDEF0123456789");
  // Other members are ignored, even nested ones.
  EXPECT_EQ(ParseProductId(R"({"title":"x","productid":"ffffffffffffffffffffffffffffffff",
                              "deploymentid":{"a":[1,2]}})"),
            L"ffffffffffffffffffffffffffffffff");
}

TEST(EacProductIdTest, RefusesEveryOtherForm) {
  const struct {
    const char* name;
    std::string document;
    const char* error;
  } cases[] = {
      {"31 digits", R"({"productid":"0123456789abcdef0123456789abcde"})", kNoId},
      {"33 digits", R"({"productid":"0123456789abcdef0123456789abcdef0"})", kNoId},
      {"a 'g'", R"({"productid":"0123456789abcdef0123456789abcdeg"})", kNoId},
      {"a number", R"({"productid":12345678901234567890123456789012})", kNoId},
      {"missing", R"({"productId":"0123456789abcdef0123456789abcdef"})", kNoId},
      {"an array document", R"(["0123456789abcdef0123456789abcdef"])", kNoId},
      {"a lone surrogate", R"({"productid":"\ud800123456789abcdef0123456789abcde"})", kNoId},
      {"escaped digits", R"({"productid":"\u0030123456789abcdef0123456789abcdef"})", "accepted"},
      {"not JSON", "{productid: 1}", kNotJson},
      {"empty", "", kNotJson},
      {"nested 65 deep", std::string(65, '[') + std::string(65, ']'), kNotJson},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Refusal(c.document), c.error);
  }
}

}  // namespace
}  // namespace dl::eac
