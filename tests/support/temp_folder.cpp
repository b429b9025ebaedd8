/*
 * Gives each test a folder of its own by combining process id, tick count and a process-wide
 * counter in the name, and deletes the tree in the destructor. Both deletion and file writing use
 * the extended path prefix so that long paths work.
 */
#include "support/temp_folder.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace dl::testing {

namespace {
std::atomic<unsigned> g_counter{0};
}  // namespace

TempFolder::TempFolder() {
  wchar_t base[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
  std::wstring root = length ? std::wstring(base, length) : L"C:\\windows\\temp\\";
  if (root.back() != L'\\') root.push_back(L'\\');
  for (;;) {
    path_ = root + L"dltest-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(g_counter++);
    // A name that is already taken leads to another try with the next counter value; any other
    // error fails the test and ends the loop.
    if (::CreateDirectoryW(path_.c_str(), nullptr)) break;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      ADD_FAILURE() << "cannot create a temporary folder";
      break;
    }
  }
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload keeps a failed deletion, such as of a file still open, from throwing
  // out of the destructor.
  std::filesystem::remove_all(std::filesystem::path(L"\\\\?\\" + path_), ignored);
}

std::wstring TempFolder::operator/(std::wstring_view relative) const {
  return path_ + L"\\" + std::wstring(relative);
}

void WriteTestFile(const std::wstring& path, std::string_view bytes) {
  // The prefix is added from 240 characters on, a little below the classic MAX_PATH limit of 260.
  const std::filesystem::path target(path.size() >= 240 ? L"\\\\?\\" + path : path);
  std::error_code ignored;
  std::filesystem::create_directories(target.parent_path(), ignored);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write a test file";
}

}  // namespace dl::testing
