// The real QuillfenLauncher.exe in "--settings-screenshot" mode over an install
// folder with its launcher.json and the game's settings file.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "fs/file_system.h"
#include "gamesettings/game_settings_files.h"
#include "gamesettings/sample_ini_files.h"
#include "json/writer.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/test_signer.h"
#include "text/encoding.h"

namespace dl::app {
namespace {

using dl::testing::BuildPath;
using dl::testing::QuoteArgument;
using dl::testing::RunProcess;

// Returns the width and height stored in a PNG file's header (0 x 0 when it is none).
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  const auto number = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  return {number(16), number(20)};
}

class SettingsScreenshotTest : public dl::testing::TempFolderTest {
 protected:
  // Writes launcher.json (trusting a fresh key) and the sample settings file under
  // the folder's user data.
  void WriteInstall() {
    std::string pem;
    json::EscapeUtf8(dl::testing::TestSigner().PublicKeyPem(), pem);
    dl::testing::WriteTestFile(temp_ / L"launcher.json",
                               R"({"releaseSource":"D:\\Releases","trustedKeys":[")" + pem +
                                   R"("],"userDataFolder":"Data"})");
    dl::testing::WriteTestFile(gamesettings::GameUserSettingsPath(temp_ / L"Data"),
                               dl::testing::kGameUserSettings);
  }

  dl::testing::ProcessResult Shoot(const std::wstring& file, const std::wstring& extra = L"") {
    return RunProcess(QuoteArgument(BuildPath(DL_LAUNCHER_EXE)) + L" --settings-screenshot " +
                      QuoteArgument(file) + L" --folder " + QuoteArgument(temp_.Path()) + extra);
  }
};

TEST_F(SettingsScreenshotTest, WritesThePictureAndSaysSo) {
  WriteInstall();
  const UINT dpi = ::GetDpiForSystem();
  for (int combo = -1; combo <= 3; ++combo) {
    SCOPED_TRACE(combo);
    const std::wstring file = temp_ / (L"shots\\combo" + std::to_wstring(combo) + L".png");
    const auto result = Shoot(file, L" --settings-open-combo " + std::to_wstring(combo));
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(result.output.substr(0, result.output.find_first_of("\r\n")),
              "screenshot written: " + text::Utf16ToUtf8(file));
    const auto size = PngSize(fs::ReadFile(file));
    EXPECT_EQ(size.first, static_cast<std::uint32_t>(::MulDiv(560, dpi, 96)));
    EXPECT_GT(size.second, size.first);  // the dialog is taller than wide
  }
  // The settings file is only read.
  EXPECT_EQ(fs::ReadFile(gamesettings::GameUserSettingsPath(temp_ / L"Data")),
            dl::testing::kGameUserSettings);
}

TEST_F(SettingsScreenshotTest, WithoutLauncherSettingsNothingIsWritten) {
  const std::wstring file = temp_ / L"shot.png";
  dl::testing::WriteTestFile(file, "an older picture");
  const auto result = Shoot(file);
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_NE(result.output.find("screenshot FAILED: " + text::Utf16ToUtf8(file)), std::string::npos)
      << result.output;
  EXPECT_FALSE(fs::IsFile(file));
}

}  // namespace
}  // namespace dl::app
