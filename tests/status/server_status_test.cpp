/*
 * Checks the way from a JSON server status document to the texts of a realm row. ParseServerStatus
 * gets documents that are written out in full or built by Document around one changed part, and
 * OnlyRealm narrows the result to a single realm for the per-field tables. A fault in the
 * document's structure, format or update time must give no status at all, while an unusable realm
 * field falls back to a default and the realm stays. The last group passes counts to PlayersText
 * and realms to RealmText and RealmShortText. The tests share no state.
 */
#include "status/server_status.h"

#include <gtest/gtest.h>

#include <string>

#include "text/encoding.h"

namespace dl::status {
namespace {

// Lets wide results be compared with narrow literals. The row texts expect the bytes C2 B7 between
// their parts, which can match only because the conversion yields UTF-8.
std::string Narrow(std::wstring_view text) { return text::Utf16ToUtf8(text); }

// Returns a status document around the given "realms" value.
std::string Document(const std::string& realms) {
  // The value is pasted in as raw JSON, so a caller can also pass broken syntax, a comment or an
  // array that is never closed.
  return R"({"format":"duskmere-server-status-v1","updatedUtc":"2026-03-05T12:00:00Z","realms":)" +
         realms + "}";
}

// Returns the one realm of a document with a single realm object.
RealmStatus OnlyRealm(const std::string& realmMembers) {
  // The members go between the braces unchecked: "state":1 becomes the array [{"state":1}].
  const std::optional<ServerStatus> status =
      ParseServerStatus(Document("[{" + realmMembers + "}]"));
  EXPECT_TRUE(status.has_value());
  // The ASSERT macros of gtest return without a value, so they cannot be used in a function that
  // returns a RealmStatus. The failure is recorded by hand instead, and the empty realm keeps the
  // code from reading realms[0] of a missing status or an empty list.
  if (!status || status->realms.size() != 1) {
    ADD_FAILURE() << "expected one realm";
    return {};
  }
  return status->realms[0];
}

// ---------------------------------------------------------------------------
// A whole document
// ---------------------------------------------------------------------------

TEST(ParseServerStatusTest, RealmsInEveryState) {
  // The motd member has no counterpart in the expected values and must not cause a rejection, even
  // though it holds an object.
  const std::optional<ServerStatus> status = ParseServerStatus(R"({
    "format": "duskmere-server-status-v1",
    "updatedUtc": "2026-03-05T12:00:00Z",
    "motd": {"ignored": true},
    "realms": [
      {"id": "eu-1", "name": "Ashfall", "state": "Online", "load": "medium", "playersOnline": 1234},
      {"id": "eu-2", "name": "Brine", "state": "Maintenance", "load": "full", "playersOnline": 5},
      {"id": "us-1", "name": "Cinder", "state": "Offline", "playersOnline": 0},
      {"id": "us-2", "name": "Dusk", "state": "Online", "load": "full", "playersOnline": 1},
      {"id": "us-3", "name": "Ember", "state": "Online"}
    ]
  })");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->updatedUtc, 1772712000.0);
  // Brine reports a full load during maintenance, so its load is dropped while its 5 players stay.
  // Ember sends neither load nor count, which become empty text and 0. Vectors compare element by
  // element, so the realms must also keep the order of the document.
  const std::vector<RealmStatus> expected = {
      {L"eu-1", L"Ashfall", RealmState::Online, 1234, L"medium"},
      {L"eu-2", L"Brine", RealmState::Maintenance, 5, L""},
      {L"us-1", L"Cinder", RealmState::Offline, 0, L""},
      {L"us-2", L"Dusk", RealmState::Online, 1, L"full"},
      {L"us-3", L"Ember", RealmState::Online, 0, L""},
  };
  EXPECT_EQ(status->realms, expected);
}

// An empty list is a valid answer and must stay distinct from the missing result that a bad
// document gives.
TEST(ParseServerStatusTest, EmptyRealmListIsAStatus) {
  const std::optional<ServerStatus> status = ParseServerStatus(Document("[]"));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->realms.empty());
}

TEST(ParseServerStatusTest, UpdateTimes) {
  struct Case {
    const char* updated;
    // Seconds since 1970 in UTC. 2026-03-05 is day 20517, so its midnight is 20517 * 86400 =
    // 1772668800, and noon adds 43200. For 14:00+02:00 the two hours are taken off again, which
    // gives the same noon. A time without a zone counts as UTC, and a date alone means midnight.
    double expected;
  } cases[] = {
      {"2026-03-05T12:00:00Z", 1772712000.0},
      {"2026-03-05T14:00:00+02:00", 1772712000.0},
      {"2026-03-05T12:00:00.5Z", 1772712000.5},
      {"2026-03-05 12:00", 1772712000.0},
      {"2026-03-05", 1772668800.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.updated);
    const std::optional<ServerStatus> status = ParseServerStatus(
        std::string(R"({"format":"duskmere-server-status-v1","realms":[],"updatedUtc":")") +
        c.updated + "\"}");
    // Ends the test at the first time that fails to parse, because the next line dereferences the
    // status.
    ASSERT_TRUE(status.has_value());
    // Comparing doubles exactly works here, since whole and half seconds of this size have exact
    // binary forms.
    EXPECT_EQ(status->updatedUtc, c.expected);
  }
}

TEST(ParseServerStatusTest, DocumentsThatGiveNoStatus) {
  // These two valid members are the building blocks for the rows from "other format" on, so that
  // in each of those rows just one member is wrong or missing.
  const std::string format = R"("format":"duskmere-server-status-v1")";
  const std::string updated = R"("updatedUtc":"2026-03-05T12:00:00Z")";
  struct Case {
    const char* name;
    // The truncated row keeps 40 characters and so ends inside the updatedUtc key. The deep row
    // nests five levels: document, realms array, realm object, the array x and the array in it.
    // The invalid UTF-8 row removes the opening brace with substr(1) to splice in an extra member,
    // which shows that a bad byte outside the needed members still rejects the document.
    // 2026-02-29 is impossible because 2026 is not a leap year.
    std::string body;
  } cases[] = {
      {"empty", ""},
      {"not JSON", "<html>busy</html>"},
      {"truncated", Document("[").substr(0, 40)},
      {"array at the top", "[" + Document("[]") + "]"},
      {"null at the top", "null"},
      {"byte order mark", "\xEF\xBB\xBF" + Document("[]")},
      {"trailing comma", Document("[{},]")},
      {"comment", Document("[] /* note */")},
      {"nested too deep", Document(R"([{"x":[[1]]}])")},
      {"invalid UTF-8", "{\"x\":\"\xFF\"," + Document("[]").substr(1)},
      {"other format", R"({"format":"duskmere-server-status-v2",)" + updated + R"(,"realms":[]})"},
      {"format of another type", R"({"format":1,)" + updated + R"(,"realms":[]})"},
      {"format with a lone surrogate",
       R"({"format":"duskmere-server-status-v1\ud800",)" + updated + R"(,"realms":[]})"},
      {"no format", "{" + updated + R"(,"realms":[]})"},
      {"no update time", "{" + format + R"(,"realms":[]})"},
      {"update time not a string", "{" + format + R"(,"updatedUtc":1772712000,"realms":[]})"},
      {"update time not a time", "{" + format + R"(,"updatedUtc":"now","realms":[]})"},
      {"impossible update time",
       "{" + format + R"(,"updatedUtc":"2026-02-29T00:00:00Z","realms":[]})"},
      {"no realms", "{" + format + "," + updated + "}"},
      {"realms not an array", "{" + format + "," + updated + R"(,"realms":{"0":{}}})"},
      {"realms null", "{" + format + "," + updated + R"(,"realms":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ParseServerStatus(c.body).has_value());
  }
}

// ---------------------------------------------------------------------------
// How many realms
// ---------------------------------------------------------------------------

std::string RealmObjects(int count) {
  // The objects are joined without the enclosing brackets, so callers can put other elements in
  // front of them. The index goes into both id and player count: a count of 2 gives r0 with 0
  // players and r1 with 1. The ids let a test tell which elements were kept.
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ",";
    out += R"({"id":"r)" + std::to_string(i) + R"(","state":"Online","playersOnline":)" +
           std::to_string(i) + "}";
  }
  return out;
}

// The limit of 16 counts array elements, not accepted realms. After 15 numbers the first object is
// element 16 and still gets in, while the other two lie past the limit, so one realm remains.
// Elements that are not objects are skipped without rejecting the document, but they use up
// places.
TEST(ParseServerStatusTest, LooksAtTheFirstSixteenElements) {
  struct Case {
    const char* name;
    std::string realms;
    std::size_t expectedCount;
  } cases[] = {
      {"16 realms", "[" + RealmObjects(16) + "]", 16},
      {"20 realms", "[" + RealmObjects(20) + "]", 16},
      {"15 numbers and 3 objects", "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15," + RealmObjects(3) + "]",
       1},
      {"strings, arrays and nulls are skipped", R"(["x",[],null,true,)" + RealmObjects(2) + "]", 2},
      {"empty objects are offline realms", "[{},{}]", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ServerStatus> status = ParseServerStatus(Document(c.realms));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->realms.size(), c.expectedCount);
  }
  // The count alone would not show which 16 of the 20 were kept. The ids r0 and r15 at the ends
  // show that the list is cut at its tail.
  const std::optional<ServerStatus> twenty =
      ParseServerStatus(Document("[" + RealmObjects(20) + "]"));
  ASSERT_TRUE(twenty.has_value());
  EXPECT_EQ(twenty->realms.front().id, L"r0");
  EXPECT_EQ(twenty->realms.back().id, L"r15");
}

// ---------------------------------------------------------------------------
// One realm
// ---------------------------------------------------------------------------

TEST(ParseServerStatusTest, RealmStates) {
  // A state must match exactly, including case and blanks. Another word, another type or no state
  // at all gives Offline. When the key appears twice the last value wins, so Maintenance followed
  // by Online gives Online.
  struct Case {
    const char* members;
    RealmState expected;
  } cases[] = {
      {R"("state":"Online")", RealmState::Online},
      {R"("state":"Maintenance")", RealmState::Maintenance},
      {R"("state":"Offline")", RealmState::Offline},
      {R"("state":"online")", RealmState::Offline},
      {R"("state":"ONLINE")", RealmState::Offline},
      {R"("state":" Online")", RealmState::Offline},
      {R"("state":"Starting")", RealmState::Offline},
      {R"("state":1)", RealmState::Offline},
      {R"("state":null)", RealmState::Offline},
      {R"("id":"x")", RealmState::Offline},
      {R"("state":"Maintenance","state":"Online")", RealmState::Online},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    EXPECT_EQ(OnlyRealm(c.members).state, c.expected);
  }
}

TEST(ParseServerStatusTest, PlayerCounts) {
  // A count is taken only from a plain integer literal between 0 and 2147483647. One more,
  // 2147483648, gives 0 and is neither wrapped nor clamped. 12.0 and 1e3 are whole numbers in
  // value, but a fraction or an exponent is refused. The last two rows lie beyond and at the edge
  // of the signed 64-bit range, so a wider intermediate type must not overflow into a valid count.
  struct Case {
    const char* value;
    std::int32_t expected;
  } cases[] = {
      {"12", 12},
      {"0", 0},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"-5", 0},
      {"12.0", 0},
      {"1.2e1", 0},
      {"1e3", 0},
      {R"("12")", 0},
      {"null", 0},
      {"true", 0},
      {"[12]", 0},
      {"99999999999999999999999", 0},
      {"-9223372036854775808", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // A bad count costs only the count: OnlyRealm still requires the realm itself to be present.
    EXPECT_EQ(
        OnlyRealm(std::string(R"("state":"Online","playersOnline":)") + c.value).playersOnline,
        c.expected);
  }
}

// Two conditions must hold: the realm is Online, and the load is exactly one of four lower-case
// words. The last row has no state, which makes the realm Offline, so even the valid word low is
// dropped.
TEST(ParseServerStatusTest, LoadIsKeptOnlyWhileOnline) {
  struct Case {
    const char* members;
    const wchar_t* expected;
  } cases[] = {
      {R"("state":"Online","load":"low")", L"low"},
      {R"("state":"Online","load":"medium")", L"medium"},
      {R"("state":"Online","load":"high")", L"high"},
      {R"("state":"Online","load":"full")", L"full"},
      {R"("state":"Online","load":"Medium")", L""},
      {R"("state":"Online","load":"busy")", L""},
      {R"("state":"Online","load":"low ")", L""},
      {R"("state":"Online","load":2)", L""},
      {R"("state":"Maintenance","load":"full")", L""},
      {R"("state":"Offline","load":"low")", L""},
      {R"("load":"low")", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    EXPECT_EQ(OnlyRealm(c.members).load, c.expected);
  }
}

TEST(ParseServerStatusTest, NamesAreCleanedForDisplay) {
  // The limit is 64 UTF-16 units and applies after unwanted characters are dropped: two tabs and
  // 64 letters still give 64 letters. In the pair row, 63 letters and a surrogate pair make 65
  // units. Cutting at 64 would leave half a pair, so the whole pair goes and 63 remain.
  struct Case {
    const char* name;
    // JSON source with its own quotes, so that 42 and null can be given too. The non-ASCII
    // literals are split before "cume" because a \x escape would take the c as a further hex
    // digit.
    std::string value;
    std::wstring expected;
  } cases[] = {
      {"plain", R"("Ashfall")", L"Ashfall"},
      {"blanks are kept", R"("  Ashfall  ")", L"  Ashfall  "},
      {"controls dropped", R"("Ash\tfall\n\u0000\u0085")", L"Ashfall"},
      {"right-to-left override dropped", R"("Ash\u202Efall")", L"Ashfall"},
      {"64 units kept", "\"" + std::string(64, 'n') + "\"", std::wstring(64, L'n')},
      {"cut to 64 units", "\"" + std::string(80, 'n') + "\"", std::wstring(64, L'n')},
      {"cut after dropping", "\"\\t\\t" + std::string(64, 'n') + "\"", std::wstring(64, L'n')},
      {"pair at the cut is dropped whole", "\"" + std::string(63, 'n') + "\\ud83d\\ude00\"",
       std::wstring(63, L'n')},
      {"non-ASCII",
       "\"\xC3\x89"
       "cume\"",
       L"\x00C9"
       L"cume"},
      {"lone surrogate gives empty text", R"("Ash\ud800")", L""},
      {"number gives empty text", "42", L""},
      {"null gives empty text", "null", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same value serves as id and name, since both fields follow the same rules.
    const RealmStatus realm = OnlyRealm(R"("id":)" + c.value + R"(,"name":)" + c.value);
    EXPECT_EQ(Narrow(realm.name), Narrow(c.expected));
    EXPECT_EQ(Narrow(realm.id), Narrow(c.expected));
  }
  const RealmStatus absent = OnlyRealm(R"("state":"Online")");
  EXPECT_EQ(absent.id, L"");
  EXPECT_EQ(absent.name, L"");
}

// ---------------------------------------------------------------------------
// Row texts
// ---------------------------------------------------------------------------

TEST(RealmTextTest, PlayersText) {
  // Only a count of exactly 1 takes the singular; 0 is plural. Digits are not grouped, as 1234
  // shows.
  struct Case {
    std::int32_t count;
    const char* expected;
  } cases[] = {
      {0, "0 players"},
      {1, "1 player"},
      {2, "2 players"},
      {1234, "1234 players"},
      {2147483647, "2147483647 players"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(Narrow(PlayersText(c.count)), c.expected);
  }
}

// The long text adds the word load to low, medium and high but not to full. An empty load removes
// its part together with the separator. Outside Online only the state is shown, so the 7 players
// of the last two rows must not appear.
TEST(RealmTextTest, LongAndShortRows) {
  struct Case {
    RealmState state;
    const wchar_t* load;
    std::int32_t players;
    const char* longText;
    const char* shortText;
  } cases[] = {
      {RealmState::Online, L"low", 12, "Online \xC2\xB7 Low load \xC2\xB7 12 players",
       "Online \xC2\xB7 Low \xC2\xB7 12"},
      {RealmState::Online, L"medium", 1, "Online \xC2\xB7 Medium load \xC2\xB7 1 player",
       "Online \xC2\xB7 Medium \xC2\xB7 1"},
      {RealmState::Online, L"high", 0, "Online \xC2\xB7 High load \xC2\xB7 0 players",
       "Online \xC2\xB7 High \xC2\xB7 0"},
      {RealmState::Online, L"full", 5000, "Online \xC2\xB7 Full \xC2\xB7 5000 players",
       "Online \xC2\xB7 Full \xC2\xB7 5000"},
      {RealmState::Online, L"", 7, "Online \xC2\xB7 7 players", "Online \xC2\xB7 7"},
      {RealmState::Maintenance, L"", 7, "Maintenance", "Maintenance"},
      {RealmState::Offline, L"", 7, "Offline", "Offline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.longText);
    const RealmStatus realm{L"id", L"name", c.state, c.players, c.load};
    EXPECT_EQ(Narrow(RealmText(realm)), c.longText);
    EXPECT_EQ(Narrow(RealmShortText(realm)), c.shortText);
  }
}

TEST(RealmTextTest, CapitalisedLoadFromTheServerShowsNoLoadPart) {
  // Goes through the parser and the formatter together: "Medium" fails the exact match, arrives as
  // empty text, and the row closes up around the gap.
  const RealmStatus realm = OnlyRealm(R"("state":"Online","load":"Medium","playersOnline":3)");
  EXPECT_EQ(Narrow(RealmText(realm)), "Online \xC2\xB7 3 players");
}

}  // namespace
}  // namespace dl::status
