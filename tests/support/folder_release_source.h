// A release source for tests and test programs: a FolderSource that counts what it
// serves and can be told to serve a wrong copy of a document a number of times or
// to run a callback on each fetch.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "sources/folder_source.h"
#include "sources/release_source.h"

namespace dl::testing {

class FolderReleaseSource final : public sources::ReleaseSource {
 public:
  explicit FolderReleaseSource(std::wstring root) : folder_(std::move(root)) {}

  std::string Fetch(const std::wstring& relativePath, std::uint64_t maxBytes,
                    const sources::CancelToken& cancel) override;

  // Serves a damaged copy of the document the next `times` fetches.
  void ServeWrongBytes(const std::wstring& relativePath, int times);
  // Runs before every fetch, on the fetching thread (may throw or cancel).
  void OnFetch(std::function<void(const std::wstring& relativePath)> callback);

  // Returns how often the document was fetched.
  int FetchCount(const std::wstring& relativePath) const;
  // Returns the number of fetches whose path starts with "chunks/".
  int ChunkFetches() const { return chunkFetches_.load(); }
  // Returns the bytes returned by fetches of chunks.
  std::int64_t ChunkBytes() const { return chunkBytes_.load(); }

 private:
  sources::FolderSource folder_;
  mutable std::mutex mutex_;
  std::map<std::wstring, int> counts_;
  std::map<std::wstring, int> wrong_;
  std::function<void(const std::wstring&)> onFetch_;
  std::atomic<int> chunkFetches_{0};
  std::atomic<std::int64_t> chunkBytes_{0};
};

}  // namespace dl::testing
