// CheckLauncherUpdate against a release folder filled by the publishing library:
// the launcher release rule, sequences that are not newer, an identical launcher,
// and a source that is not there.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "crypto/sha256.h"
#include "crypto/trusted_key.h"
#include "fs/file_system.h"
#include "selfupdate/self_update.h"
#include "sources/folder_source.h"
#include "support/release_builder.h"
#include "support/temp_folder.h"
#include "text/case.h"
#include "text/encoding.h"
#include "tools/publish/launcher_release.h"
#include "tools/publish/publisher.h"
#include "tools/publish/signing_key.h"

namespace dl::selfupdate {
namespace {

using testing::WriteTestFile;

// The two texts stand for launcher files: the tests compare contents and hashes, and the bytes are
// not run as a program. They have to differ, because a newer release with the bytes of the running
// launcher counts as up to date.
constexpr char kRunning[] = "the running launcher";
constexpr char kNewer[] = "a newer launcher";

class SelfUpdateCheckTest : public testing::TempFolderTest {
 protected:
  // The engine trusts two keys because releases come from two signers: key_ signs what Publish
  // writes, and builder_ signs its own. Without the second key, the broken releases could fail on
  // their signature before the launcher release rule is reached.
  SelfUpdateCheckTest()
      : key_(publish::SigningKey::Generate()),
        engine_(
            std::make_shared<sources::FolderSource>(temp_ / L"source"),
            trust::ReleaseTrust(
                {key_.PublicKey(), crypto::ParseTrustedKey(builder_.Signer().PublicKeyPem())}, {}),
            engine::EngineOptions{}) {
    WriteTestFile(launcher_, kRunning);
  }

  // Publishes the files (name, bytes) as the launcher release of this sequence.
  void Publish(std::int64_t sequence, std::vector<std::pair<std::wstring, std::string>> files,
               const std::wstring& launch = L"QuillfenLauncher.exe") {
    // The sequence names the folder, so files of one release do not leak into the next. After a
    // refused release 12, release-12 still holds the symbols file, while release 13 starts from an
    // empty release-13. Publishing one sequence twice in a test would mix both sets of files.
    const std::wstring folder = temp_ / (L"release-" + std::to_wstring(sequence));
    for (const auto& [name, bytes] : files) WriteTestFile(fs::Join(folder, name), bytes);
    publish::ReleaseRequest request;
    request.product = L"launcher";
    request.channel = L"live";
    request.version = L"1." + std::to_wstring(sequence);
    request.sequence = sequence;
    // Far enough ahead that no release expires while the tests run.
    request.expiresUtc = 4102444800;  // 2100
    request.launchExecutable = launch;
    request.fromFolder = folder;
    request.sourceFolder = temp_ / L"source";
    publish::PublishRelease(request, key_);
  }

  // The running launcher counts as sequence 8, so release 8 is not newer and release 9 is. Product
  // and channel have to match those in Publish, or the check would look for a release that is not
  // there.
  LauncherUpdateOffer Check() {
    return CheckLauncherUpdate(engine_, install_, launcher_, L"launcher", L"live", 8, {},
                               sources::CancelToken());
  }

  std::wstring StagedFile() const { return install_ + L"\\.launcher-update\\QuillfenLauncher.exe"; }

  // Writes releases that the publishing tool refuses to publish.
  testing::ReleaseBuilder builder_{temp_ / L"source"};
  // Members are initialized in the order of declaration. The engine is built from this key and
  // from the signer of builder_, so both have to stay above engine_.
  publish::SigningKey key_;
  engine::UpdateEngine engine_;
  // The install folder is the temp folder itself, so the launcher, the release source and the
  // staging folder all lie in it. These two paths are set after engine_, so the constructor may
  // use them in its body but not to build the engine.
  const std::wstring install_ = temp_.Path();
  const std::wstring launcher_ = temp_ / L"QuillfenLauncher.exe";
};

TEST_F(SelfUpdateCheckTest, NothingPublishedIsNotOffered) {
  const LauncherUpdateOffer offer = Check();
  EXPECT_EQ(offer.state, LauncherUpdateState::NotOffered);
  EXPECT_EQ(offer.sequence, 0);
  EXPECT_TRUE(offer.version.empty());
  EXPECT_TRUE(offer.sha256.empty());
}

TEST_F(SelfUpdateCheckTest, SameSequenceIsUpToDateWithoutDownload) {
  // The bytes differ from the running launcher, so the result can come from the sequence alone: 8
  // is not above 8.
  Publish(8, {{L"QuillfenLauncher.exe", kNewer}});
  const LauncherUpdateOffer offer = Check();
  EXPECT_EQ(offer.state, LauncherUpdateState::UpToDate);
  EXPECT_EQ(offer.sequence, 8);
  EXPECT_EQ(offer.version, L"1.8");
  // The offer still describes the published launcher, although its file was not fetched.
  EXPECT_EQ(offer.sha256, text::Utf8ToUtf16OrThrow(crypto::Sha256Hex(kNewer)));
  EXPECT_TRUE(offer.stagedPath.empty());
  EXPECT_FALSE(fs::GetInfo(StagedFile()).exists);
}

TEST_F(SelfUpdateCheckTest, NewerReleaseIsStaged) {
  Publish(9, {{L"QuillfenLauncher.exe", kNewer}});
  const LauncherUpdateOffer offer = Check();
  EXPECT_EQ(offer.state, LauncherUpdateState::Staged);
  EXPECT_EQ(offer.sequence, 9);
  EXPECT_TRUE(text::EqualsIgnoreCase(offer.stagedPath, StagedFile())) << offer.stagedPath;
  EXPECT_EQ(fs::ReadFile(offer.stagedPath), kNewer);
  // A second check finds it staged and downloads nothing again.
  EXPECT_EQ(Check().state, LauncherUpdateState::Staged);
}

TEST_F(SelfUpdateCheckTest, NewerReleaseIdenticalToTheRunningFileIsUpToDate) {
  // Sequence 9 passes the comparison with 8, so it takes the equal contents to turn the result
  // into up to date.
  Publish(9, {{L"QuillfenLauncher.exe", kRunning}});
  const LauncherUpdateOffer offer = Check();
  EXPECT_EQ(offer.state, LauncherUpdateState::UpToDate);
  EXPECT_EQ(offer.sequence, 9);
  EXPECT_EQ(fs::ReadFile(StagedFile()), kRunning);  // staged, then found identical
}

TEST_F(SelfUpdateCheckTest, LauncherNameInOtherLetterCaseIsAccepted) {
  Publish(9, {{L"quillfenlauncher.EXE", kNewer}}, L"QUILLFENLAUNCHER.exe");
  EXPECT_EQ(Check().state, LauncherUpdateState::Staged);
}

struct BrokenLauncherRelease {
  const char* name;
  std::int64_t sequence;
  std::vector<std::pair<std::wstring, std::string>> files;
  const wchar_t* launch;
};

// One test publishes these with the builder into a single source, in this order. The sequences
// rise from 8 to 11, so the release just added is the newest one there when the check runs.
const BrokenLauncherRelease kBrokenLauncherReleases[] = {
    // Refused before the sequence counts, so even when it is not newer.
    {"an extra file",
     8,
     {{L"QuillfenLauncher.exe", kNewer}, {L"QuillfenLauncher.pdb", "symbols"}},
     L"QuillfenLauncher.exe"},
    {"another launch executable", 9, {{L"Launcher.exe", kNewer}}, L"Launcher.exe"},
    {"the game", 10, {{L"QuillfenLauncher.exe", kNewer}, {L"Game.exe", "game"}}, L"Game.exe"},
    {"in a folder", 11, {{L"bin/QuillfenLauncher.exe", kNewer}}, L"bin/QuillfenLauncher.exe"},
};

TEST_F(SelfUpdateCheckTest, ReleaseThatIsNotExactlyTheLauncherIsRefused) {
  for (const BrokenLauncherRelease& c : kBrokenLauncherReleases) {
    SCOPED_TRACE(c.name);
    // The draft keeps its default channel, which has to be the one Check asks for. Otherwise the
    // check would find no release and return instead of throwing.
    testing::ReleaseDraft draft;
    draft.product = L"launcher";
    draft.sequence = c.sequence;
    draft.launchExecutable = c.launch;
    for (const auto& [path, bytes] : c.files) draft.files.push_back({path, bytes});
    builder_.Publish(draft);
    try {
      Check();
      // Reached when Check returns normally. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << "accepted";
    } catch (const UpdateError& error) {
      EXPECT_STREQ(error.Code(), "LAUNCHER_MANIFEST_INVALID");
      EXPECT_STREQ(error.what(),
                   "LAUNCHER_MANIFEST_INVALID: the launcher release must contain exactly the "
                   "launcher executable");
    }
    EXPECT_FALSE(fs::GetInfo(StagedFile()).exists);
  }
}

// The publishing tool refuses what every launcher would refuse, before it writes
// anything, so the sequence stays free for the right release.
TEST_F(SelfUpdateCheckTest, PublishingRefusesWhatEveryLauncherRefuses) {
  for (const BrokenLauncherRelease& c : kBrokenLauncherReleases) {
    SCOPED_TRACE(c.name);
    try {
      Publish(c.sequence, c.files, c.launch);
      ADD_FAILURE() << "published";
    } catch (const publish::PublishError& error) {
      const std::string message = error.what();
      // Searching backwards from position 0 can match at the start alone, so a result of 0 means
      // that the message begins with this text.
      EXPECT_EQ(message.rfind("a launcher release must hold exactly the launcher executable "
                              "QuillfenLauncher.exe as its launch executable, and this one has ",
                              0),
                0u)
          << message;
      EXPECT_NE(message.find("; every launcher would refuse it. Nothing was written: launcher "
                             "build sequence " +
                             std::to_string(c.sequence) + " is still free"),
                std::string::npos)
          << message;
    }
    // This relies on the fixture not creating the source folder and on the test not having
    // published anything before.
    EXPECT_FALSE(fs::GetInfo(temp_ / L"source").exists) << "something was written";
  }
  // The stray symbols file, named in the message; then the right release takes the
  // sequence.
  try {
    Publish(12, kBrokenLauncherReleases[0].files);
    ADD_FAILURE() << "published";
  } catch (const publish::PublishError& error) {
    EXPECT_NE(std::string(error.what())
                  .find("has 2 files (QuillfenLauncher.exe, "
                        "QuillfenLauncher.pdb) and launches "
                        "'QuillfenLauncher.exe'"),
              std::string::npos)
        << error.what();
  }
  Publish(13, {{L"QuillfenLauncher.exe", kNewer}});
  EXPECT_EQ(Check().state, LauncherUpdateState::Staged);
  // A game release is no launcher release, whatever it holds.
  EXPECT_FALSE(publish::IsMeantAsLauncherRelease(L"duskmere", L"Game.exe"));
  // Either sign is enough: here the product name, although the executable is another one.
  EXPECT_TRUE(publish::IsMeantAsLauncherRelease(L"launcher", L"Game.exe"));
  // Here the file name decides, whatever the product, the sub-folder or the letter case.
  EXPECT_TRUE(publish::IsMeantAsLauncherRelease(L"tools", L"bin/quillfenlauncher.EXE"));
}

}  // namespace
}  // namespace dl::selfupdate
