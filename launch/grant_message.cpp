/*
 * Refuses a bad grant or an empty origin before it builds anything, then assembles the JSON line
 * in a single buffer.
 */
#include "launch/grant_message.h"

#include <algorithm>
#include <stdexcept>

#include "json/writer.h"

namespace dl::launch {

namespace {

bool IsBase64UrlCharacter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') ||
         c == L'-' || c == L'_';
}

}  // namespace

std::string BuildGrantMessage(std::wstring_view grant, std::wstring_view apiOrigin) {
  if (grant.size() != 43 || !std::all_of(grant.begin(), grant.end(), IsBase64UrlCharacter)) {
    throw std::invalid_argument("the launch grant is not 43 base64url characters");
  }
  while (!apiOrigin.empty() && apiOrigin.back() == L'/') apiOrigin.remove_suffix(1);
  if (apiOrigin.empty()) throw std::invalid_argument("the API origin is empty");

  std::string message;
  // Reserved up front so that appending never leaves an unwiped copy behind.
  message.reserve(64 + grant.size() + 6 * apiOrigin.size());
  message += "{\"format\":\"";
  message += kGrantFormat;
  message += "\",\"grant\":\"";
  json::EscapeUtf8(grant, message);
  message += "\",\"api\":\"";
  json::EscapeUtf8(apiOrigin, message);
  message += "\"}\n";
  return message;
}

}  // namespace dl::launch
