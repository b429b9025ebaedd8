/*
 * Decides whether the bytes from a grant channel are exactly one well-formed grant line, and
 * whether a pipe name has the expected form. The message check goes from framing to JSON shape to
 * values, and finally rebuilds the line from the decoded values and compares the bytes. The first
 * failed step returns a reason, and the grant and API are handed out only when every step has
 * passed.
 */
#include "tools/sample-game/grant_message.h"

#include <algorithm>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace dl::sample_game {

namespace {

bool IsBase64UrlCharacter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') ||
         c == L'-' || c == L'_';
}

// Leaves valid at its default of false and the grant and API empty, so a refused message exposes
// no part of its content.
GrantCheck Refuse(std::string why) {
  GrantCheck check;
  check.error = std::move(why);
  return check;
}

}  // namespace

GrantCheck CheckGrantMessage(std::string_view received) {
  if (received.empty()) return Refuse("nothing was received");
  if (received.size() > kMaxGrantMessageBytes) return Refuse("the message is too long");
  const std::size_t lineEnd = received.find('\n');
  if (lineEnd == std::string_view::npos) return Refuse("the line has no line feed");
  // The first line feed must also be the last byte: for a 100-byte message it has to be at index
  // 99.
  if (lineEnd + 1 != received.size()) return Refuse("more data follows the line");
  const std::string_view line = received.substr(0, lineEnd);

  json::Document document;
  try {
    document = json::Parse(line, {.maxDepth = 1});
  } catch (const json::SyntaxError& error) {
    return Refuse(std::string("the line is not JSON: ") + error.what());
  }
  if (document.root().type() != json::ValueType::Object) {
    return Refuse("the line is not a JSON object");
  }
  const auto members = document.root().members();
  static constexpr std::wstring_view kNames[] = {L"format", L"grant", L"api"};
  if (members.size() != 3) return Refuse("the object must have exactly format, grant and api");
  for (std::size_t i = 0; i < 3; ++i) {
    // Comparing by position fixes the order and, together with the count of three, rules out
    // duplicate names.
    if (members[i].name() != kNames[i]) return Refuse("the members are not format, grant, api");
    const json::Value& value = members[i].value();
    if (value.type() != json::ValueType::String || value.hasLoneSurrogate()) {
      return Refuse("every member must be a string");
    }
  }
  const std::wstring format = members[0].value().text().ToUtf16();
  const std::wstring grant = members[1].value().text().ToUtf16();
  const std::wstring api = members[2].value().text().ToUtf16();
  if (format != std::wstring(kGrantFormat.begin(), kGrantFormat.end())) {
    return Refuse("unknown grant format");
  }
  // 43 characters of 6 bits give 258 bits, the unpadded base64url length of 32 bytes.
  if (grant.size() != 43 || !std::all_of(grant.begin(), grant.end(), IsBase64UrlCharacter)) {
    return Refuse("the grant is not 43 base64url characters");
  }
  if (api.empty()) return Refuse("the API origin is empty");
  if (api.back() == L'/') return Refuse("the API origin ends with '/'");
  if (!api.starts_with(L"https://") && !api.starts_with(L"http://")) {
    return Refuse("the API origin is not an http(s) origin");
  }

  // The launcher writes the line compactly with its own escapes; anything else
  // (white space, other escapes) means another writer.
  std::string expected = "{\"format\":\"";
  json::EscapeUtf8(format, expected);
  expected += "\",\"grant\":\"";
  json::EscapeUtf8(grant, expected);
  expected += "\",\"api\":\"";
  json::EscapeUtf8(api, expected);
  expected += "\"}";
  // The line feed is not part of either side. A space after a colon, for instance, parses to the
  // same values but fails here.
  if (expected != line) return Refuse("the line is not written as the launcher writes it");

  GrantCheck check;
  check.valid = true;
  check.grant = grant;
  check.api = api;
  return check;
}

bool IsGrantPipeName(std::wstring_view name) {
  constexpr std::wstring_view kPrefix = L"Quillfen-launch-";
  // The prefix has 16 characters, so a valid name has 48. Upper-case hex digits are refused.
  if (name.size() != kPrefix.size() + 32 || !name.starts_with(kPrefix)) return false;
  return std::all_of(name.begin() + kPrefix.size(), name.end(), [](wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f');
  });
}

}  // namespace dl::sample_game
