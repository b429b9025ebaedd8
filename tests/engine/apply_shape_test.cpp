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
      {"nested: a/b becomes a/b/c/d",
       {{L"a/b", PatternBytes(3000, 33)}},
       {{L"a/b/c/d", PatternBytes(4000, 34)}}},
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

    if (!InstallsCleanly(two)) continue;
    ExpectInstalled(two);
    EXPECT_TRUE(Check().upToDate);

    if (!InstallsCleanly(three)) continue;
    ExpectInstalled(three);
    EXPECT_TRUE(Check().upToDate);
  }
}

}  // namespace
}  // namespace dl::engine::testing
