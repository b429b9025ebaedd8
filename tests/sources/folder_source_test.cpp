// FolderSource on real folders and files.
#include "sources/folder_source.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/handle.h"
#include "support/temp_folder.h"

namespace dl::sources {
namespace {

using dl::testing::TempFolderTest;
using dl::testing::WriteTestFile;

// Writes small files into a temporary folder, fetches them back through a FolderSource and
// compares either the bytes or the full error text. Files are created with backslash paths, while
// fetches use relative locations with forward slashes, so the separator conversion is exercised
// along the way. Tests that expect an error go through FailureOf, which turns the thrown
// UpdateError into its message, and the cancellation test checks for its own exception type
// instead.
class FolderSourceTest : public TempFolderTest {
 protected:
  // Returns the message of the UpdateError the fetch throws.
  std::string FailureOf(FolderSource& source, const std::wstring& path, std::uint64_t maxBytes) {
    // Only UpdateError is caught; another exception type leaves the helper and fails the test by
    // itself.
    try {
      source.Fetch(path, maxBytes, CancelToken());
    } catch (const UpdateError& error) {
      EXPECT_STREQ(error.Code(), "SOURCE_UNAVAILABLE");
      return error.what();
    }
    // This failure is not fatal, so the empty string is still returned and the caller's comparison
    // fails as well.
    ADD_FAILURE() << "the fetch succeeded";
    return {};
  }
};

// --- Reading --------------------------------------------------------------------

TEST_F(FolderSourceTest, ReadsDocumentsByTheirRelativeLocation) {
  // The explicit length 4 keeps the leading zero byte; without it the string would end there and
  // be empty.
  const struct {
    std::wstring location;
    std::string bytes;
  } cases[] = {
      {L"duskmere/live/release.json", "{\"signed\":true}"},
      {L"manifests/" + std::wstring(64, L'a') + L".json", std::string(70000, 'm')},
      {L"chunks/ab/" + std::wstring(64, L'b') + L".chunk", std::string("\0\1\2\3", 4)},
      {L"empty.json", ""},
  };
  for (const auto& c : cases) {
    std::wstring path = c.location;
    for (wchar_t& unit : path) {
      if (unit == L'/') unit = L'\\';
    }
    WriteTestFile(temp_ / path, c.bytes);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.location));
    for (const std::wstring& root : {temp_.Path(), temp_.Path() + L"\\"}) {
      FolderSource source(root);
      // The limit equals the document's size, so it has to be inclusive, down to a limit of 0 for
      // the empty file.
      EXPECT_EQ(source.Fetch(c.location, c.bytes.size(), CancelToken()), c.bytes);
    }
  }
}

TEST_F(FolderSourceTest, ThreadsReadAtOnce) {
  for (int i = 0; i < 16; ++i) {
    // Each file has its own length, 50000 to 50015 bytes, so the size alone tells whether the
    // right one was read.
    WriteTestFile(temp_ / (L"chunks\\" + std::to_wstring(i)), std::string(50000 + i, 'c'));
  }
  FolderSource source(temp_.Path());
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The index t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = t; i < 16; i += 4) {
        if (source.Fetch(L"chunks/" + std::to_wstring(i), 100000, CancelToken()).size() ==
            50000u + i) {
          ++good;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), 16);
}

// --- Failures -------------------------------------------------------------------

TEST_F(FolderSourceTest, MissingDocumentCannotBeRead) {
  FolderSource source(temp_.Path());
  EXPECT_EQ(FailureOf(source, L"chunks/ab/missing.chunk", 100),
            "SOURCE_UNAVAILABLE: cannot read 'chunks/ab/missing.chunk'");
  // Construction happens outside FailureOf, so a root that does not exist must only be reported by
  // the fetch.
  FolderSource missingRoot(temp_ / L"no-such-folder");
  EXPECT_EQ(FailureOf(missingRoot, L"duskmere/live/release.json", 100),
            "SOURCE_UNAVAILABLE: cannot read 'duskmere/live/release.json'");
}

TEST_F(FolderSourceTest, FolderInPlaceOfADocumentCannotBeRead) {
  WriteTestFile(temp_ / L"manifests\\inner\\x", "x");
  FolderSource source(temp_.Path());
  EXPECT_EQ(FailureOf(source, L"manifests/inner", 100),
            "SOURCE_UNAVAILABLE: cannot read 'manifests/inner'");
}

TEST_F(FolderSourceTest, DocumentLargerThanTheLimitIsRefused) {
  WriteTestFile(temp_ / L"p\\c\\release.json", std::string(11, 'x'));
  FolderSource source(temp_.Path());
  EXPECT_EQ(FailureOf(source, L"p/c/release.json", 10),
            "SOURCE_UNAVAILABLE: 'p/c/release.json' is larger than 10 bytes");
  EXPECT_EQ(source.Fetch(L"p/c/release.json", 11, CancelToken()), std::string(11, 'x'));
}

TEST_F(FolderSourceTest, MessagesNameThePathInUtf8) {
  FolderSource source(temp_.Path());
  // The surrogate pair D83D DE00 is one character, U+1F600, and must become the four bytes F0 9F
  // 98 80, not two separate sequences.
  EXPECT_EQ(FailureOf(source, L"caf\x00E9/\xD83D\xDE00.json", 100),
            "SOURCE_UNAVAILABLE: cannot read 'caf\xC3\xA9/\xF0\x9F\x98\x80.json'");
}

TEST_F(FolderSourceTest, FileHeldWithoutSharingCannotBeRead) {
  WriteTestFile(temp_ / L"held.chunk", "held");
  // Share mode 0 makes other opens fail for as long as this handle lives, so the holder must
  // outlast the fetch.
  UniqueFileHandle holder(::CreateFileW((temp_ / L"held.chunk").c_str(), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder);
  FolderSource source(temp_.Path());
  EXPECT_EQ(FailureOf(source, L"held.chunk", 100), "SOURCE_UNAVAILABLE: cannot read 'held.chunk'");
}

TEST_F(FolderSourceTest, CancelledTokenReadsNothing) {
  // The file exists and fits the limit, which leaves the cancelled token as the reason for the
  // exception.
  WriteTestFile(temp_ / L"x", "x");
  FolderSource source(temp_.Path());
  CancelToken cancel;
  cancel.Cancel();
  EXPECT_THROW(source.Fetch(L"x", 10, cancel), Cancelled);
}

}  // namespace
}  // namespace dl::sources
