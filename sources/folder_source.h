// A release source in a folder on disk or a share (local builds and mirrors).
#pragma once

#include <string>

#include "sources/release_source.h"

namespace dl::sources {

class FolderSource final : public ReleaseSource {
 public:
  // Takes the root folder as configured; it is made absolute at each fetch.
  explicit FolderSource(std::wstring root) : root_(std::move(root)) {}

  // Reads root + relativePath ('/' becomes '\'). Fails with SOURCE_UNAVAILABLE when
  // the file is larger than maxBytes or cannot be read.
  std::string Fetch(const std::wstring& relativePath, std::uint64_t maxBytes,
                    const CancelToken& cancel) override;

  // Returns the root folder as configured.
  const std::wstring& Root() const noexcept { return root_; }

 private:
  const std::wstring root_;
};

}  // namespace dl::sources
