/*
 * Feeds unsigned pointer bodies straight to ParseReleasePointer, with no envelope around them. One
 * valid body is the base, and most faults change a single piece of it, so the expected message can
 * be tied to that piece. A refused body must throw UpdateError with the code
 * RELEASE_POINTER_INVALID; an accepted one is judged by its parsed fields.
 */
#include <gtest/gtest.h>

#include "core/errors.h"
#include "trust/release_trust.h"

namespace dl::trust {
namespace {

// The extra text goes in just before the closing brace, so it must start with a comma. It can add
// an unknown member or repeat a known one.
std::string PointerBody(const std::string& overrides = "") {
  return R"({"format":"duskmere-release-pointer-v1","expiresUtc":"2030-01-01T00:00:00Z",)"
         R"("product":"game","channel":"live","version":"1.0.0","sequence":3,)"
         R"("manifestSha256":")" +
         std::string(64, 'c') + R"(","manifestBytes":1234)" + overrides + "}";
}

// Changes the first occurrence only. A text that is not found fails the test, because the case
// would otherwise run on the unchanged body.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(ParseReleasePointerTest, Faults) {
  const std::string valid = PointerBody();
  // Messages go from general to precise: broken JSON, too much nesting and a bad date are
  // "malformed", while a missing member or a wrong type is named. The too-deep body has five
  // levels, an object around four arrays; the unknown member in Accepts reaches three. The size
  // limit is 64 * 1024 * 1024 = 67108864, so 67108865 is the first value refused.
  struct Case {
    const char* name;
    std::string body;
    std::string message;
  } cases[] = {
      {"not JSON", "{\"format\"", "pointer body is malformed"},
      {"too deep", R"({"x":[[[[1]]]]})", "pointer body is malformed"},
      {"other format", Replace(valid, "pointer-v1", "pointer-v2"), "unknown pointer format"},
      {"format missing", "{}", "missing field 'format'"},
      // expiresUtc must be exactly YYYY-MM-DDTHH:MM:SSZ.
      {"29 February, not a leap year", Replace(valid, "2030-01-01", "2027-02-29"),
       "pointer body is malformed"},
      {"lower-case t", Replace(valid, "01T00", "01t00"), "pointer body is malformed"},
      {"lower-case z", Replace(valid, ":00Z", ":00z"), "pointer body is malformed"},
      {"fractional seconds", Replace(valid, ":00Z", ":00.5Z"), "pointer body is malformed"},
      {"offset", Replace(valid, "00:00:00Z", "00:00:00+00:00"), "pointer body is malformed"},
      {"expiresUtc a number", Replace(valid, R"("2030-01-01T00:00:00Z")", "1893456000"),
       "'expiresUtc' must be a string"},
      // Identity.
      {"upper-case product", Replace(valid, R"("game")", R"("Game")"),
       "'product' is not a valid id"},
      {"empty channel", Replace(valid, R"("live")", R"("")"), "'channel' is not a valid id"},
      {"version missing", Replace(valid, R"("version":"1.0.0",)", ""), "missing field 'version'"},
      {"sequence a string", Replace(valid, R"("sequence":3)", R"("sequence":"3")"),
       "'sequence' must be an integer"},
      // Ranges.
      {"sequence 0", Replace(valid, R"("sequence":3)", R"("sequence":0)"),
       "pointer field out of range"},
      {"negative sequence", Replace(valid, R"("sequence":3)", R"("sequence":-3)"),
       "pointer field out of range"},
      {"upper-case manifest hash", Replace(valid, std::string(64, 'c'), std::string(64, 'C')),
       "pointer field out of range"},
      {"short manifest hash", Replace(valid, std::string(64, 'c'), std::string(63, 'c')),
       "pointer field out of range"},
      {"manifestBytes 0", Replace(valid, "1234", "0"), "pointer field out of range"},
      {"manifestBytes 64 MiB + 1", Replace(valid, "1234", "67108865"),
       "pointer field out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParseReleasePointer(c.body);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const UpdateError& e) {
      // what() joins code and message with a colon and a space, so this one comparison checks
      // both.
      EXPECT_EQ(std::string(e.what()), "RELEASE_POINTER_INVALID: " + c.message);
    }
  }
}

TEST(ParseReleasePointerTest, Accepts) {
  // The largest manifest, a leap day, and an unknown member.
  const ReleasePointer p =
      ParseReleasePointer(Replace(PointerBody(R"(,"extra":{"a":[1]})"), "1234", "67108864"));
  // The limit itself is still accepted.
  EXPECT_EQ(p.manifestBytes, 67108864);
  const ReleasePointer leap =
      ParseReleasePointer(Replace(PointerBody(), "2030-01-01", "2028-02-29"));
  // 29 February 2028 is day 21243 after 1 January 1970, and 21243 * 86400 = 1835395200.
  EXPECT_EQ(leap.expiresUtc, 1835395200);
  // With two members of the same name the last one counts.
  const ReleasePointer twice = ParseReleasePointer(PointerBody(R"(,"sequence":9)"));
  // The body holds sequence 3 first and 9 at its end.
  EXPECT_EQ(twice.sequence, 9);
}

}  // namespace
}  // namespace dl::trust
