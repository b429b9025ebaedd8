// A release folder served by a real nginx (started by tools/test.sh through
// tools/nginx-test.sh): pointer, manifest and chunks fetched through HttpSource and
// through a FallbackSource whose first candidate is dead.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "crypto/sha256.h"
#include "release/release_paths.h"
#include "sources/fallback_source.h"
#include "sources/http_source.h"
#include "support/http_test_server.h"
#include "support/temp_folder.h"
#include "support/test_nginx.h"

namespace dl::sources {
namespace {

using crypto::Sha256Hex;

// Builds a small release of random chunks, a manifest and a pointer, writes it into the folder a
// running nginx serves, and fetches it back over HTTP. SetUp creates the documents from the bottom
// up, because chunk hashes go into the manifest and the manifest's hash goes into the pointer. The
// tests then read them through a single source, through a fallback chain or from several threads,
// and TearDown deletes the folder. Without a running nginx the tests are skipped.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::string RandomBytes(std::size_t size, unsigned seed) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// A release laid out as a release source holds it, in its own folder under the
// folder nginx serves; removed afterwards.
class NginxReleaseTest : public ::testing::Test {
 protected:
  struct Document {
    std::wstring location;  // relative, with '/'
    std::string bytes;
  };

  void SetUp() override {
    nginx_ = dl::testing::FindTestNginx(DL_TEST_NGINX_STATE);
    // Skipping returns from SetUp before folder_ is set, but TearDown still runs and relies on
    // that empty value.
    if (!nginx_) {
      GTEST_SKIP() << "no test nginx is running (tools/test.sh starts one with "
                      "tools/nginx-test.sh start build/win/nginx)";
    }
    // Process id and test name together keep runs and tests that share the nginx root out of each
    // other's folders.
    const std::wstring name = L"release-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              Wide(::testing::UnitTest::GetInstance()->current_test_info()->name());
    folder_ = nginx_->root + L"\\" + name;
    baseUrl_ = nginx_->baseUrl + name + L"/";

    // The index is also the seed, so the chunks differ in content and therefore in hash and path.
    for (unsigned i = 0; i < 12; ++i) {
      // Mostly 1 MiB chunks, as the release tools cut them, and a short tail.
      const std::string chunk = RandomBytes(i < 11 ? 1048576 : 4321, i);
      const std::string hash = Sha256Hex(chunk);
      chunks_.push_back({release::ChunkPath(Wide(hash)), chunk});
    }
    std::string manifest = "{\"format\":\"duskmere-release-manifest-v1\",\"files\":[";
    for (const Document& chunk : chunks_) {
      manifest += "\"" + std::string(chunk.location.begin(), chunk.location.end()) + "\",";
    }
    // Overwrites the comma after the last entry with the closing bracket. This needs at least one
    // chunk, since an empty list would lose its opening bracket instead.
    manifest.back() = ']';
    manifest += "}";
    // The manifest is stored under the hash of its own text, so the text must be final by now.
    manifest_ = {release::ManifestPath(Wide(Sha256Hex(manifest))), manifest};
    pointer_ = {
        release::PointerPath(L"duskmere", L"live"),
        "{\"format\":\"duskmere-signed-envelope-v1\",\"body\":\"" + Sha256Hex(manifest) + "\"}"};
    for (const Document* document : All()) Write(*document);
  }

  void TearDown() override {
    // Empty after a skipped SetUp, when there is nothing to remove.
    if (!folder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(std::filesystem::path(folder_), ignored);
    }
  }

  std::vector<const Document*> All() const {
    // The pointers lead into the members, so they hold only as long as chunks_ is not changed.
    std::vector<const Document*> all{&pointer_, &manifest_};
    for (const Document& chunk : chunks_) all.push_back(&chunk);
    return all;
  }

  void Write(const Document& document) {
    std::wstring path = folder_ + L"\\" + document.location;
    for (wchar_t& unit : path) {
      if (unit == L'/') unit = L'\\';
    }
    dl::testing::WriteTestFile(path, document.bytes);
  }

  // Fetches every document and checks its bytes (and, for content named by hash,
  // that the bytes match the name, as the update engine will).
  void FetchAll(ReleaseSource& source) {
    // Taking the ReleaseSource interface lets the same checks run on a plain HttpSource and on a
    // FallbackSource.
    const CancelToken cancel;
    EXPECT_EQ(source.Fetch(pointer_.location, 65536, cancel), pointer_.bytes);
    const std::string manifest = source.Fetch(manifest_.location, manifest_.bytes.size(), cancel);
    EXPECT_EQ(manifest, manifest_.bytes);
    // Recomputing the path from the received bytes checks content and name against each other,
    // independently of the stored copy.
    EXPECT_EQ(release::ManifestPath(Wide(Sha256Hex(manifest))), manifest_.location);
    for (const Document& chunk : chunks_) {
      const std::string bytes = source.Fetch(chunk.location, chunk.bytes.size(), cancel);
      // Only sizes are compared here, which keeps a failure from printing a megabyte; the hash in
      // the next check covers the content.
      EXPECT_EQ(bytes.size(), chunk.bytes.size());
      EXPECT_NE(chunk.location.find(Wide(Sha256Hex(bytes))), std::wstring::npos);
    }
  }

  std::optional<dl::testing::TestNginx> nginx_;
  std::wstring folder_;
  std::wstring baseUrl_;
  Document pointer_;
  Document manifest_;
  std::vector<Document> chunks_;
};

TEST_F(NginxReleaseTest, HttpSourceFetchesTheRelease) {
  HttpSource source(baseUrl_);
  FetchAll(source);
}

TEST_F(NginxReleaseTest, FallbackSourceGetsPastADeadCandidate) {
  const std::wstring dead =
      L"http://127.0.0.1:" + std::to_wstring(dl::testing::UnusedLoopbackPort()) + L"/";
  auto live = std::make_shared<HttpSource>(baseUrl_);
  // The dead candidate comes first, so a document can arrive only if the source moves on to the
  // second one after the refused connection.
  FallbackSource source({std::make_shared<HttpSource>(dead), live});
  FetchAll(source);
}

TEST_F(NginxReleaseTest, ChunksComeInOnFourThreadsAtOnce) {
  HttpSource source(baseUrl_);
  std::atomic<std::size_t> next{0};
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Each index is drawn once across the four threads, so good can reach the number of chunks
      // only if each fetch matched.
      for (std::size_t i = next++; i < chunks_.size(); i = next++) {
        // An exception must not leave the thread function, as that would terminate the process; it
        // is recorded as a failure instead.
        try {
          if (source.Fetch(chunks_[i].location, chunks_[i].bytes.size(), CancelToken()) ==
              chunks_[i].bytes) {
            ++good;
          }
        } catch (const std::exception& error) {
          ADD_FAILURE() << error.what();
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), static_cast<int>(chunks_.size()));
}

TEST_F(NginxReleaseTest, MissingAndOversizedDocumentsAreUnavailable) {
  HttpSource source(baseUrl_);
  const std::string base(baseUrl_.begin(), baseUrl_.end());
  // The second case asks for the first chunk, 1048576 bytes long, with a limit one byte lower, so
  // it must be refused although the document exists.
  const struct {
    std::wstring location;
    std::uint64_t maxBytes;
    std::string expected;
  } cases[] = {
      {L"chunks/00/" + std::wstring(64, L'0') + L".chunk", 1048576,
       "SOURCE_UNAVAILABLE: GET " + base + "chunks/00/" + std::string(64, '0') +
           ".chunk answered 404"},
      {chunks_[0].location, chunks_[0].bytes.size() - 1,
       "SOURCE_UNAVAILABLE: GET " + base +
           std::string(chunks_[0].location.begin(), chunks_[0].location.end()) +
           " is larger than 1048575 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    try {
      source.Fetch(c.location, c.maxBytes, CancelToken());
      ADD_FAILURE() << "the fetch succeeded";
    } catch (const UpdateError& error) {
      EXPECT_EQ(std::string(error.what()), c.expected);
    }
  }
}

}  // namespace
}  // namespace dl::sources
