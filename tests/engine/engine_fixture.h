// A release-source folder, an install folder and an engine over them, for the
// engine tests; every test states its releases as a few files.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/errors.h"
#include "crypto/sha256.h"
#include "engine/install_store.h"
#include "engine/update_engine.h"
#include "fs/file_system.h"
#include "release/release_paths.h"
#include "support/folder_release_source.h"
#include "support/release_builder.h"
#include "support/temp_folder.h"
#include "text/encoding.h"
#include "trust/release_trust.h"

namespace dl::engine::testing {

using dl::testing::DraftFile;
using dl::testing::PatternBytes;
using dl::testing::ReleaseDraft;

// 2030-01-01T00:00:00Z: the tests' "now".
inline constexpr std::int64_t kNow = 1893456000;

// Test options: fast retries, no disk-space margin.
inline EngineOptions FastOptions() { return EngineOptions{4, 3, 20, 0}; }

class EngineTest : public dl::testing::TempFolderTest {
 protected:
  EngineTest()
      : sourceFolder_(temp_ / L"source"),
        installFolder_(temp_ / L"install"),
        builder_(sourceFolder_),
        source_(std::make_shared<dl::testing::FolderReleaseSource>(sourceFolder_)) {}

  UpdateEngine Engine(EngineOptions options = FastOptions(), std::int64_t now = kNow) const {
    return UpdateEngine(source_, builder_.Trust(), options, [now] { return now; });
  }
  InstallTarget Target() const { return {installFolder_, L"duskmere", L"live"}; }

  dl::testing::PublishedRelease Publish(const ReleaseDraft& draft) {
    return builder_.Publish(draft);
  }

  UpdateCheck Check(VerifyMode mode = VerifyMode::Quick) {
    return Engine().Check(Target(), mode, {}, cancel_);
  }

  // Publishes the release and installs it through Check and Update.
  InstalledRelease Install(const ReleaseDraft& draft) {
    Publish(draft);
    const UpdateCheck check = Check();
    return Engine().Update(Target(), check, {}, cancel_);
  }

  std::wstring InstallPath(std::wstring_view relative) const {
    return release::ResolveReleasePath(installFolder_, relative);
  }
  std::wstring StorePath(std::wstring_view relative) const {
    return installFolder_ + L"\\.release\\" + std::wstring(relative);
  }

  // Expects the install to hold exactly the release: every file by hash, the state
  // naming it, and no apply left-overs.
  void ExpectInstalled(const ReleaseDraft& draft) {
    const auto installed = InstallStore(installFolder_).LoadInstalled();
    ASSERT_TRUE(installed.has_value());
    EXPECT_EQ(installed->sequence, draft.sequence);
    ASSERT_EQ(installed->files.size(), draft.files.size());
    for (const DraftFile& file : draft.files) {
      SCOPED_TRACE(text::Utf16ToUtf8(file.path));
      std::string content;
      ASSERT_NO_THROW(content = fs::ReadFile(InstallPath(file.path)));
      EXPECT_EQ(crypto::Sha256Hex(content), crypto::Sha256Hex(file.content));
    }
    EXPECT_FALSE(fs::IsFile(StorePath(L"apply-journal.json")));
    EXPECT_FALSE(fs::IsDirectory(StorePath(L"backup\\" + std::to_wstring(draft.sequence))));
  }

  // Expects fn to throw UpdateError with exactly this code and message.
  static void ExpectError(const std::function<void()>& fn, const std::string& code,
                          const std::string& message) {
    try {
      fn();
      ADD_FAILURE() << "no error, expected " << code;
    } catch (const UpdateError& error) {
      EXPECT_EQ(std::string(error.what()), code + ": " + message);
    }
  }

  std::wstring sourceFolder_;
  std::wstring installFolder_;
  dl::testing::ReleaseBuilder builder_;
  std::shared_ptr<dl::testing::FolderReleaseSource> source_;
  sources::CancelToken cancel_;
};

// A small release of three files in two folders.
inline ReleaseDraft BaseRelease(std::int64_t sequence = 1) {
  ReleaseDraft draft;
  draft.sequence = sequence;
  draft.files = {{L"Game.exe", PatternBytes(10000, 1)},
                 {L"Data/a.pak", PatternBytes(20000, 2)},
                 {L"Data/Maps/m1.map", PatternBytes(5000, 3)}};
  return draft;
}

}  // namespace dl::engine::testing
