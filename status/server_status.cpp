/*
 * Turns the bytes of a status document into rows and the rows into display text. Parsing is strict
 * about the envelope, where a wrong format tag, timestamp or realms member rejects the whole
 * document, but lenient about a realm, where a bad field falls back to a default and the row
 * stays. The text functions work from the parsed rows alone and keep no state.
 */
#include "status/server_status.h"

#include <algorithm>
#include <limits>

#include "json/reader.h"
#include "json/value.h"
#include "text/display.h"
#include "text/time.h"

namespace dl::status {

namespace {

using json::Value;
using json::ValueType;

// The members read here nest three deep: root object, realms array, realm object.
constexpr json::ParseOptions kStatusParseOptions{.maxDepth = 4};

// A space, a middle dot and a space. The space after the escape also ends it, as a hex escape
// takes in every hex digit that follows.
constexpr std::wstring_view kSeparator = L" \x00B7 ";

// Returns the member's text when it is a well-formed string, else empty text.
std::wstring StringMember(const Value& object, std::wstring_view name) {
  // Missing, non-string and malformed members all come back as empty text, so callers need no
  // separate check for them.
  const Value* value = json::Find(object, name);
  if (value == nullptr || value->type() != ValueType::String || value->hasLoneSurrogate()) {
    return {};
  }
  return value->text().ToUtf16();
}

// Matches exact case; "online" or an unknown word reads as Offline.
RealmState ReadState(std::wstring_view text) {
  if (text == L"Online") return RealmState::Online;
  if (text == L"Maintenance") return RealmState::Maintenance;
  return RealmState::Offline;
}

std::int32_t ReadPlayers(const Value& realm) {
  const Value* value = json::Find(realm, L"playersOnline");
  if (value == nullptr) return 0;
  const std::optional<std::int64_t> count = json::AsInteger(*value);
  // Out-of-range counts become 0 and are not clamped: 2147483647 is kept, 2147483648 gives 0.
  if (!count || *count < 0 || *count > std::numeric_limits<std::int32_t>::max()) return 0;
  return static_cast<std::int32_t>(*count);
}

bool IsKnownLoad(std::wstring_view load) {
  return load == L"low" || load == L"medium" || load == L"high" || load == L"full";
}

RealmStatus ReadRealm(const Value& realm) {
  RealmStatus status;
  status.id = text::SanitizeDisplayText(StringMember(realm, L"id"), kMaxRealmTextLength, false);
  status.name = text::SanitizeDisplayText(StringMember(realm, L"name"), kMaxRealmTextLength, false);
  status.state = ReadState(StringMember(realm, L"state"));
  status.playersOnline = ReadPlayers(realm);
  std::wstring load = StringMember(realm, L"load");
  // Needs status.state set above. A load sent for a realm that is not Online, or an unknown word,
  // leaves the field empty.
  if (status.state == RealmState::Online && IsKnownLoad(load)) status.load = std::move(load);
  return status;
}

// Returns the load part of the long or the short row text.
std::wstring_view LoadWord(std::wstring_view load, bool shortForm) {
  if (load == L"low") return shortForm ? L"Low" : L"Low load";
  if (load == L"medium") return shortForm ? L"Medium" : L"Medium load";
  if (load == L"high") return shortForm ? L"High" : L"High load";
  if (load == L"full") return L"Full";
  return {};
}

std::wstring OnlineText(const RealmStatus& realm, bool shortForm) {
  std::wstring text = L"Online";
  // Without a known load the part and its separator are left out, giving "Online · 1234 players".
  if (const std::wstring_view load = LoadWord(realm.load, shortForm); !load.empty()) {
    text += kSeparator;
    text += load;
  }
  text += kSeparator;
  text += shortForm ? std::to_wstring(realm.playersOnline) : PlayersText(realm.playersOnline);
  return text;
}

}  // namespace

std::optional<ServerStatus> ParseServerStatus(std::string_view bytes) {
  json::Document parsed;
  try {
    parsed = json::Parse(bytes, kStatusParseOptions);
  } catch (const json::SyntaxError&) {
    return std::nullopt;
  }
  const Value& document = parsed.root();
  if (document.type() != ValueType::Object) return std::nullopt;
  // A missing tag reads as empty text and so fails this comparison as well.
  if (StringMember(document, L"format") != kServerStatusFormat) return std::nullopt;
  const std::optional<double> updated =
      text::ParseIsoTimestamp(StringMember(document, L"updatedUtc"));
  const Value* realms = json::Find(document, L"realms");
  if (!updated || realms == nullptr || realms->type() != ValueType::Array) return std::nullopt;

  ServerStatus status;
  status.updatedUtc = *updated;
  // The cap counts elements looked at, not rows kept: of 20 elements with 3 non-objects among the
  // first 16, 13 rows result and the last 4 are never read.
  const std::size_t looked = std::min(realms->items().size(), kMaxRealms);
  for (const Value& element : realms->items().first(looked)) {
    if (element.type() == ValueType::Object) status.realms.push_back(ReadRealm(element));
  }
  return status;
}

std::wstring PlayersText(std::int32_t count) {
  // Only 1 is singular; 0 gives "0 players".
  if (count == 1) return L"1 player";
  return std::to_wstring(count) + L" players";
}

std::wstring RealmText(const RealmStatus& realm) {
  switch (realm.state) {
    case RealmState::Online:
      return OnlineText(realm, false);
    case RealmState::Maintenance:
      return L"Maintenance";
    case RealmState::Offline:
      // Leaves the switch for the shared return, which also covers a value outside the enum.
      break;
  }
  return L"Offline";
}

std::wstring RealmShortText(const RealmStatus& realm) {
  // Only Online has parts to shorten; the other states reuse the long text.
  if (realm.state == RealmState::Online) return OnlineText(realm, true);
  return RealmText(realm);
}

}  // namespace dl::status
