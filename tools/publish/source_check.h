// Checking a release source the way a launcher will read it: the signed pointer,
// the manifest it names, and every chunk of every file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crypto/trusted_key.h"
#include "tools/publish/progress.h"

namespace dl::publish {

struct SourceReport {
  // One line per fault found, in the order found; empty when the source is sound.
  std::vector<std::string> problems;
  std::wstring version;
  std::int64_t sequence = 0;
  std::int64_t expiresUtc = 0;
  std::size_t files = 0;
  std::size_t chunks = 0;  // distinct chunks checked
  std::int64_t bytes = 0;  // size of all files together
};

// Checks the release of product/channel in a source folder with the given key at
// time nowUtc. Reports what is missing or wrong instead of stopping at the first
// fault; stops early only when there is no usable manifest to go on with. With
// keptSequence, checks that kept release (its history entry) instead of the one
// the pointer offers now.
SourceReport CheckSource(const std::wstring& sourceFolder, const std::wstring& product,
                         const std::wstring& channel, const crypto::TrustedKey& key,
                         std::int64_t nowUtc, Progress* progress = nullptr,
                         std::optional<std::int64_t> keptSequence = std::nullopt);

}  // namespace dl::publish
