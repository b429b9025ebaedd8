// Feeds arbitrary bytes to the manifest reader: it must accept or refuse with its
// own error, never crash, and an accepted manifest must keep its invariants.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/errors.h"
#include "release/manifest.h"
#include "release/release_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const dl::release::Manifest manifest = dl::release::ParseManifest(bytes);
    for (size_t i = 0; i < manifest.files.size(); ++i) {
      const dl::release::ManifestFile& file = manifest.files[i];
      if (!dl::release::IsSafeRelativePath(file.path)) std::abort();
      if (i > 0 && !(manifest.files[i - 1].path < file.path)) std::abort();
      std::int64_t total = 0;
      for (const auto& chunk : file.chunks) total += chunk.size;
      if (total != file.size) std::abort();
    }
  } catch (const dl::UpdateError&) {
  }
  return 0;
}
