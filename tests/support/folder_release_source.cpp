/*
 * Wraps a folder source with counters and faults that a test sets. Fetch takes its orders under
 * the mutex, then runs the callback, the cancel check and the real read without it.
 */
#include "support/folder_release_source.h"

namespace dl::testing {

std::string FolderReleaseSource::Fetch(const std::wstring& relativePath, std::uint64_t maxBytes,
                                       const sources::CancelToken& cancel) {
  std::function<void(const std::wstring&)> onFetch;
  bool serveWrong = false;
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    // Counted before the read, so a fetch that is cancelled or fails counts too.
    ++counts_[relativePath];
    // Copied so that it runs unlocked: a callback may call FetchCount or ServeWrongBytes, which
    // take the same non-recursive mutex.
    onFetch = onFetch_;
    if (auto wrong = wrong_.find(relativePath); wrong != wrong_.end() && wrong->second > 0) {
      --wrong->second;
      serveWrong = true;
    }
  }
  if (onFetch) onFetch(relativePath);
  cancel.ThrowIfCancelled();

  std::string bytes = folder_.Fetch(relativePath, maxBytes, cancel);
  // XOR with a non-zero value always changes the byte and keeps the size: '{' (0x7B) becomes '!'
  // (0x21).
  if (serveWrong && !bytes.empty()) bytes[0] = static_cast<char>(bytes[0] ^ 0x5A);
  if (relativePath.starts_with(L"chunks/")) {
    ++chunkFetches_;
    chunkBytes_ += static_cast<std::int64_t>(bytes.size());
  }
  return bytes;
}

void FolderReleaseSource::ServeWrongBytes(const std::wstring& relativePath, int times) {
  const std::lock_guard<std::mutex> guard(mutex_);
  // Replaces what is left of an earlier order; 0 ends it.
  wrong_[relativePath] = times;
}

void FolderReleaseSource::OnFetch(std::function<void(const std::wstring&)> callback) {
  const std::lock_guard<std::mutex> guard(mutex_);
  onFetch_ = std::move(callback);
}

int FolderReleaseSource::FetchCount(const std::wstring& relativePath) const {
  const std::lock_guard<std::mutex> guard(mutex_);
  const auto found = counts_.find(relativePath);
  return found == counts_.end() ? 0 : found->second;
}

}  // namespace dl::testing
