// Feeds arbitrary bytes to the reader of Easy Anti-Cheat's Settings.json: every
// input gives a product id of 32 hex digits or EAC_SETTINGS_INVALID.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/errors.h"
#include "eac/product_id.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const std::wstring id =
        dl::eac::ParseProductId(std::string_view(reinterpret_cast<const char*>(data), size));
    if (id.size() != 32) std::abort();
  } catch (const dl::UpdateError& error) {
    if (std::strcmp(error.Code(), "EAC_SETTINGS_INVALID") != 0) std::abort();
  }
  return 0;
}
