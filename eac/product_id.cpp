/*
 * Parses the settings text and hands out its product id only once type, length and digits have
 * been checked, reporting bad JSON and a bad id under one error code.
 */
#include "eac/product_id.h"

#include <algorithm>
#include <cstdint>

#include "core/errors.h"
#include "json/reader.h"
#include "json/value.h"

namespace dl::eac {

namespace {

// Explicit ranges do not depend on the locale and are well defined for negative char values, which
// isxdigit is not.
bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::wstring ParseProductId(std::string_view settingsJson) {
  json::Document document;
  try {
    document = json::Parse(settingsJson, {.maxDepth = 64});
  } catch (const json::SyntaxError&) {
    throw UpdateError("EAC_SETTINGS_INVALID", "Settings.json is not valid JSON");
  }
  // Hexadecimal digits are ASCII, one byte each in the stored text.
  const json::Value* productId = json::Find(document.root(), L"productid");
  // The order matters: null and wrong types are ruled out before text() is used.
  if (!productId || productId->type() != json::ValueType::String || productId->hasLoneSurrogate() ||
      productId->text().bytes().size() != 32 ||
      !std::ranges::all_of(productId->text().bytes(), IsHexDigit)) {
    throw UpdateError("EAC_SETTINGS_INVALID",
                      "Settings.json has no valid productid (32 hex digits)");
  }
  return productId->text().ToUtf16();
}

}  // namespace dl::eac
