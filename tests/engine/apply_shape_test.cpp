// Updates that turn a file into a folder of the same name, or a folder into a file:
// the removed files must make room before the new ones move in, and a roll-back must
// bring the old shape back.
#include <gtest/gtest.h>

#include "engine/apply.h"
#include "engine_fixture.h"
#include "support/file_holder.h"

namespace dl::engine::testing {
namespace {

class ApplyShapeTest : public EngineTest {
 protected:
  // Installs the release; false (and a failure naming the error) when it throws.
  bool InstallsCleanly(const ReleaseDraft& draft) {
    try {
      Install(draft);
      return true;
    } catch (const std::exception& error) {
      ADD_FAILURE() << "release " << draft.sequence << ": " << error.what();
      return false;
    }
  }
};

// A release of the base files plus the given ones.
ReleaseDraft WithFiles(std::int64_t sequence, std::vector<DraftFile> extra) {
  ReleaseDraft draft = BaseRelease(sequence);
  for (DraftFile& file : extra) draft.files.push_back(std::move(file));
  return draft;
}

struct ShapeCase {
  const char* name;
  std::vector<DraftFile> before;
  std::vector<DraftFile> after;
};

// Each case in both directions: before -> after, then after -> before.
std::vector<ShapeCase> ShapeCases() {
  return {
      {"file becomes folder",
       {{L"Content/Movies", PatternBytes(7000, 31)}},
       {{L"Content/Movies/intro.bk2", PatternBytes(9000, 32)}}},
      // The content stays: it is built from the old file, which must then be let go
      // of before it moves aside.
      {"nested, same content: a/b becomes a/b/c/d",
       {{L"a/b", PatternBytes(9000, 33)}},
       {{L"a/b/c/d", PatternBytes(9000, 33)}}},
      {"folder of several files and sub-folders becomes a file",
       {{L"Content/Pack/one.bin", PatternBytes(2000, 35)},
        {L"Content/Pack/deep/two.bin", PatternBytes(2500, 36)},
        {L"Content/Pack/deep/er/three.bin", PatternBytes(100, 37)}},
       {{L"Content/Pack", PatternBytes(6000, 38)}}},
      {"case-only change at the same time: Data/Intro file becomes data/intro/ folder",
       {{L"Data/Intro", PatternBytes(5000, 39)}},
       {{L"data/intro/movie.bk2", PatternBytes(8000, 40)},
        {L"data/intro/sub/credits.bk2", PatternBytes(1000, 41)}}},
  };
}

TEST_F(ApplyShapeTest, FileAndFolderSwapPlacesInBothDirections) {
  int n = 0;
  for (const ShapeCase& c : ShapeCases()) {
    SCOPED_TRACE(c.name);
    installFolder_ = temp_ / (L"install-" + std::to_wstring(n++));
    const ReleaseDraft one = WithFiles(1, c.before);
    const ReleaseDraft two = WithFiles(2, c.after);
    const ReleaseDraft three = WithFiles(3, c.before);
    Install(one);
    ExpectInstalled(one);

    const int fetched = source_->ChunkFetches();
    if (!InstallsCleanly(two)) continue;
    ExpectInstalled(two);
    if (c.before.size() == 1 && c.after.size() == 1 && c.before[0].content == c.after[0].content) {
      EXPECT_EQ(source_->ChunkFetches(), fetched) << "built from the old file";
    }
    EXPECT_TRUE(Check().upToDate);

    if (!InstallsCleanly(three)) continue;
    ExpectInstalled(three);
    EXPECT_TRUE(Check().upToDate);
  }
}

TEST_F(ApplyShapeTest, FolderBecomesAFileInAnInstallFolderLongerThan260Characters) {
  installFolder_ = temp_.Path();
  while (installFolder_.size() < 280) installFolder_ += L"\\a-rather-long-folder-name";
  const ShapeCase c = ShapeCases()[2];  // a folder with sub-folders
  Install(WithFiles(1, c.before));
  ASSERT_TRUE(InstallsCleanly(WithFiles(2, c.after)));
  ExpectInstalled(WithFiles(2, c.after));
  ASSERT_TRUE(InstallsCleanly(WithFiles(3, c.before)));
  ExpectInstalled(WithFiles(3, c.before));
}

// ---- A roll-back in the middle brings the old shape back ----

TEST_F(ApplyShapeTest, FileHeldOpenAfterTheShapeChangedRollsTheShapeBack) {
  int n = 0;
  for (const ShapeCase& c : ShapeCases()) {
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (forward ? "" : ", the other way"));
      installFolder_ = temp_ / (L"install-" + std::to_wstring(n++));
      // "zz.bin" changes and sorts after every other path, so it is replaced last:
      // by then the files and folders of the other shape are in place.
      ReleaseDraft one = WithFiles(1, forward ? c.before : c.after);
      one.files.push_back({L"zz.bin", PatternBytes(1000, 50)});
      ReleaseDraft two = WithFiles(2, forward ? c.after : c.before);
      two.files.push_back({L"zz.bin", PatternBytes(1000, 51)});
      Install(one);
      Publish(two);
      const UpdateCheck check = Check();

      dl::testing::FileHolder game(InstallPath(L"zz.bin"), dl::testing::HoldMode::kExclusive);
      ASSERT_TRUE(game.Holding());
      try {
        Engine().Update(Target(), check, {}, cancel_);
        ADD_FAILURE() << "the update went through";
      } catch (const UpdateError& error) {
        EXPECT_STREQ(error.Code(), "APPLY_FAILED_ROLLED_BACK");
        EXPECT_TRUE(std::string(error.what()).ends_with("zz.bin' failed (Win32 32))"))
            << error.what();
      }
      game.Release();

      ExpectInstalled(one);
      for (const DraftFile& file : one.files) {
        EXPECT_TRUE(fs::IsFile(InstallPath(file.path))) << text::Utf16ToUtf8(file.path);
      }
      // The new shape's files are gone, and with them the folder that stood where an
      // old file is back (the other way, the old folder is back where the new file was).
      for (const DraftFile& file : forward ? c.after : c.before) {
        EXPECT_FALSE(fs::IsFile(InstallPath(file.path))) << text::Utf16ToUtf8(file.path);
      }
      EXPECT_FALSE(fs::IsDirectory(StorePath(L"backup\\2")));

      // Once the game lets go, the same update goes through.
      ASSERT_TRUE(InstallsCleanly(two));
      ExpectInstalled(two);
    }
  }
}

// ---- What is not ours stays ----

TEST_F(ApplyShapeTest, PlayersFileInAFolderThatBecomesAFileStopsTheUpdate) {
  const ReleaseDraft one = WithFiles(1, {{L"Content/Pack/one.bin", PatternBytes(2000, 60)}});
  const ReleaseDraft two = WithFiles(2, {{L"Content/Pack", PatternBytes(3000, 61)}});
  Install(one);
  dl::testing::WriteTestFile(InstallPath(L"Content/Pack/deep/notes.txt"), "mine");
  Publish(two);
  const UpdateCheck check = Check();
  try {
    Engine().Update(Target(), check, {}, cancel_);
    ADD_FAILURE() << "the update went through";
  } catch (const UpdateError& error) {
    EXPECT_STREQ(error.Code(), "APPLY_FAILED_ROLLED_BACK");
    EXPECT_TRUE(std::string(error.what()).ends_with("Pack\\deep' failed (Win32 145))"))
        << error.what();
  }
  ExpectInstalled(one);
  EXPECT_EQ(fs::ReadFile(InstallPath(L"Content/Pack/deep/notes.txt")), "mine");
}

}  // namespace
}  // namespace dl::engine::testing
