// Runs the public JSON parsing test suite (testsuite/, see its README): files named
// y_* must parse, n_* must fail with SyntaxError, and i_* may do either but must not
// fail in any other way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "json/reader.h"

namespace dl::json {
namespace {

// Documents of the suite nest up to 500 deep in i_structure_500_nested_arrays only;
// 64 is the deepest limit any format of the launcher uses.
constexpr ParseOptions kSuiteOptions{64, false, false};

std::map<std::string, std::string> LoadSuite() {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(DL_JSON_TESTSUITE_DIR)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

TEST(JsonConformanceTest, EveryFileHasTheExpectedOutcome) {
  const std::map<std::string, std::string> files = LoadSuite();
  ASSERT_GE(files.size(), 290u) << "test suite not found in " << DL_JSON_TESTSUITE_DIR;

  // y_ files this reader refuses on purpose, with the reason. None so far: every
  // accepted document of the suite is strict JSON without a byte order mark.
  const std::set<std::string> refusedOnPurpose = {};

  int accepted = 0, rejected = 0;
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    std::string failure;
    try {
      Parse(bytes, kSuiteOptions);
      ++accepted;
    } catch (const SyntaxError& e) {
      failure = e.what();
      ++rejected;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "unexpected exception: " << e.what();
      continue;
    }
    switch (name[0]) {
      case 'y':
        if (refusedOnPurpose.count(name)) {
          EXPECT_FALSE(failure.empty()) << "now accepted: drop it from the exception list";
        } else {
          EXPECT_TRUE(failure.empty()) << failure;
        }
        break;
      case 'n':
        EXPECT_FALSE(failure.empty()) << "accepted an invalid document";
        break;
      default:
        break;  // i_: implementation-defined
    }
  }
  EXPECT_GT(accepted, 90);
  EXPECT_GT(rejected, 170);
}

}  // namespace
}  // namespace dl::json
