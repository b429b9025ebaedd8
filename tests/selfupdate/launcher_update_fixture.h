// A fixture for tests that update a real launcher: an install folder holding a copy of
// the product launcher (sequence 8), a newer test build (sequence 9) beside it, a
// signing key made with quillfen-publish.exe and a folder release source it publishes
// launcher releases to. The including test target defines DL_LAUNCHER_EXE,
// DL_NEXT_LAUNCHER_EXE and DL_PUBLISH_EXE.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/handle.h"
#include "crypto/sha256.h"
#include "fs/file_system.h"
#include "selfupdate/swap.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "text/encoding.h"

namespace dl::selfupdate {

inline std::string JsonString(std::wstring_view text) {
  std::string body;
  for (char c : text::Utf16ToUtf8(text)) {
    if (c == '\\' || c == '"') body.push_back('\\');
    if (c == '\n') {
      body += "\\n";
      continue;
    }
    body.push_back(c);
  }
  return "\"" + body + "\"";
}

inline std::string Sha256OfFile(const std::wstring& path) {
  return crypto::Sha256Hex(fs::ReadFile(path));
}

// Waits up to 60 s for the condition, checking every 50 ms.
inline bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class LauncherUpdateTest : public dl::testing::TempFolderTest {
 protected:
  LauncherUpdateTest() {
    fs::CreateDirectories(install_);
    fs::CreateDirectories(temp_ / L"next");
    EXPECT_TRUE(
        ::CopyFileW(dl::testing::BuildPath(DL_LAUNCHER_EXE).c_str(), launcher_.c_str(), FALSE));
    EXPECT_TRUE(
        ::CopyFileW(dl::testing::BuildPath(DL_NEXT_LAUNCHER_EXE).c_str(), next_.c_str(), FALSE));
    oldSha_ = Sha256OfFile(launcher_);
    nextSha_ = Sha256OfFile(next_);
  }

  dl::testing::ProcessResult Tool(const std::vector<std::wstring>& arguments) {
    std::wstring line = dl::testing::QuoteArgument(dl::testing::BuildPath(DL_PUBLISH_EXE));
    for (const std::wstring& argument : arguments) {
      line += L" " + dl::testing::QuoteArgument(argument);
    }
    return dl::testing::RunProcess(line, 120'000);
  }

  // A signing key made with the publishing tool, trusted through launcher.json.
  void MakeKey() {
    const dl::testing::ProcessResult keygen = Tool({L"keygen", L"--out", temp_ / L"key"});
    ASSERT_EQ(keygen.exitCode, 0u) << keygen.output;
    publicKey_ = text::Utf8ToUtf16OrThrow(fs::ReadFile(temp_ / L"key.public.pem"));
  }

  void WriteSettings(const std::wstring& releaseSource, const std::string& extra = "") {
    dl::testing::WriteTestFile(install_ + L"\\launcher.json",
                               "{\"releaseSource\": " + JsonString(releaseSource) +
                                   ", \"trustedKeys\": [" + JsonString(publicKey_) + "]" + extra +
                                   "}");
  }

  // Publishes the launcher file of the folder as the launcher release.
  void Publish(const std::wstring& folder, std::int64_t sequence) {
    const dl::testing::ProcessResult published =
        Tool({L"release", L"--key", temp_ / L"key.private.pem", L"--product", L"launcher",
              L"--channel", L"dev", L"--version", L"1." + std::to_wstring(sequence), L"--sequence",
              std::to_wstring(sequence), L"--expires-in", L"30", L"--launch",
              L"QuillfenLauncher.exe", L"--from", folder, L"--to", source_});
    ASSERT_EQ(published.exitCode, 0u) << published.output;
  }

  // Reads the swap log sharing everything, so that the swap's own writes never fail
  // because the test looks.
  std::string Log() const {
    const UniqueFileHandle file(::CreateFileW(
        log_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (file && ::ReadFile(file.Get(), buffer, sizeof(buffer), &got, nullptr) && got > 0) {
      text.append(buffer, got);
    }
    return text;
  }

  std::string Listing() const {
    std::string text;
    for (const std::wstring& folder : {install_, swapFolder_}) {
      for (const std::wstring& path : fs::ListFiles(folder)) text += text::Utf16ToUtf8(path) + "\n";
    }
    return text + Log();
  }

  void ExpectNoLeftovers() const {
    EXPECT_FALSE(fs::GetInfo(launcher_ + L".new").exists);
    EXPECT_EQ(CountOldLauncherFiles(launcher_), 0);
  }

  const std::wstring install_ = temp_ / L"Duskmere";
  const std::wstring launcher_ = install_ + L"\\QuillfenLauncher.exe";
  const std::wstring next_ = temp_ / L"next\\QuillfenLauncher.exe";
  const std::wstring source_ = temp_ / L"source";
  const std::wstring swapFolder_ = install_ + L"\\.launcher-swap";
  const std::wstring log_ = swapFolder_ + L"\\last-update.log";
  std::wstring publicKey_;
  std::string oldSha_, nextSha_;
};

}  // namespace dl::selfupdate
