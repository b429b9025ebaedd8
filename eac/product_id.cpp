#include "eac/product_id.h"

#include <algorithm>
#include <cstdint>

#include "core/errors.h"
#include "json/reader.h"
#include "json/value.h"

namespace dl::eac {

namespace {

bool IsHexDigit(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

}  // namespace

std::wstring ParseProductId(std::string_view settingsJson) {
  json::Value document;
  try {
    document = json::Parse(settingsJson, {.maxDepth = 64});
  } catch (const json::SyntaxError&) {
    throw UpdateError("EAC_SETTINGS_INVALID", "Settings.json is not valid JSON");
  }
  const json::Value* productId = json::Find(document, L"productid");
  if (!productId || productId->type != json::ValueType::String || productId->hasLoneSurrogate ||
      productId->text.size() != 32 ||
      !std::all_of(productId->text.begin(), productId->text.end(), IsHexDigit)) {
    throw UpdateError("EAC_SETTINGS_INVALID",
                      "Settings.json has no valid productid (32 hex digits)");
  }
  return productId->text;
}

}  // namespace dl::eac
