// A fresh folder under the temporary folder for one test, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace dl::testing {

// Creates a unique empty folder; removes it with everything in it when destroyed.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Returns the folder's absolute path (no trailing backslash).
  const std::wstring& Path() const { return path_; }
  // Returns Path() + "\" + relative.
  std::wstring operator/(std::wstring_view relative) const;

 private:
  std::wstring path_;
};

// A GoogleTest fixture that owns one TempFolder.
class TempFolderTest : public ::testing::Test {
 protected:
  TempFolder temp_;
};

// Writes bytes to a file, creating missing folders; fails the test on error.
void WriteTestFile(const std::wstring& path, std::string_view bytes);

}  // namespace dl::testing
