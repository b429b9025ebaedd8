#include <gtest/gtest.h>

#include "net/http_client.h"

namespace dl::net {
namespace {

// 2023-11-14 22:13:20 UTC.
constexpr std::int64_t kNow = 1700000000;

TEST(ParseRetryAfterTest, Values) {
  struct Case {
    const wchar_t* text;
    double expected;
  } cases[] = {
      // --- seconds
      {L"120", 120},
      {L"  120\t", 120},
      {L"0120", 120},
      {L"0", 0},
      {L"3600", 3600},
      {L"7200", 3600},
      {L"999999999999", 3600},   // 12 digits
      {L"1234567890123", 3600},  // 13 digits
      {L"00000000000000000000000001", 3600},
      // --- HTTP dates
      {L"Tue, 14 Nov 2023 22:13:50 GMT", 30},
      {L"  Tue, 14 Nov 2023 22:13:50 GMT  ", 30},
      {L"Tue, 14 Nov 2023 22:13:20 GMT", 0},
      {L"Tue, 14 Nov 2023 22:00:00 GMT", 0},  // in the past
      {L"Tue, 14 Nov 2023 23:13:21 GMT", 3600},
      {L"Fri, 01 Jan 2100 00:00:00 GMT", 3600},
      // --- nothing usable
      {L"", -1},
      {L"   ", -1},
      {L"soon", -1},
      {L"-5", -1},
      {L"12 seconds", -1},
      {L"Tue, 14 Nov 2023 22:13:50", -1},
      {L"Tue, 32 Nov 2023 22:13:50 GMT", -1},
      {L"Tue, 14 Nov 2023 24:13:50 GMT", -1},
      {L"Tuesday, 14-Nov-23 22:13:50 GMT", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.text)));
    EXPECT_EQ(ParseRetryAfter(c.text, kNow), c.expected);
  }
}

}  // namespace
}  // namespace dl::net
