// RemoveTree and junctions: a junction inside an install folder (or the folder
// itself being one) must be unlinked, never followed into its target.
#include <windows.h>

#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/handle.h"
#include "fs/file_system.h"
#include "support/temp_folder.h"

namespace dl::fs {
namespace {

// The mount-point form of a reparse data buffer (ntifs.h is not available to
// user-mode builds).
struct MountPointReparseBuffer {
  DWORD reparseTag;
  WORD reparseDataLength;
  WORD reserved;
  WORD substituteNameOffset;
  WORD substituteNameLength;
  WORD printNameOffset;
  WORD printNameLength;
  // WCHAR pathBuffer[] follows.
};

// Makes `link` (a new empty folder) a junction to `target`; returns the Win32 error
// of the failing step, 0 on success.
DWORD CreateJunction(const std::wstring& link, const std::wstring& target) {
  if (!::CreateDirectoryW(link.c_str(), nullptr)) return ::GetLastError();
  UniqueFileHandle handle(::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
  if (!handle) return ::GetLastError();

  const std::wstring substitute = L"\\??\\" + target;
  const std::wstring print = target;
  const std::size_t substituteBytes = substitute.size() * sizeof(wchar_t);
  const std::size_t printBytes = print.size() * sizeof(wchar_t);
  // Both names, each followed by a terminating null.
  const std::size_t pathBytes = substituteBytes + printBytes + 2 * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(MountPointReparseBuffer) + pathBytes);
  MountPointReparseBuffer header{};
  header.reparseTag = IO_REPARSE_TAG_MOUNT_POINT;
  header.reparseDataLength = static_cast<WORD>(8 + pathBytes);
  header.substituteNameOffset = 0;
  header.substituteNameLength = static_cast<WORD>(substituteBytes);
  header.printNameOffset = static_cast<WORD>(substituteBytes + sizeof(wchar_t));
  header.printNameLength = static_cast<WORD>(printBytes);
  std::memcpy(buffer.data(), &header, sizeof(header));
  unsigned char* names = buffer.data() + sizeof(header);
  std::memcpy(names, substitute.data(), substituteBytes);
  std::memcpy(names + header.printNameOffset, print.data(), printBytes);

  DWORD returned = 0;
  if (!::DeviceIoControl(handle.Get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                         static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr)) {
    return ::GetLastError();
  }
  return 0;
}

class JunctionTest : public dl::testing::TempFolderTest {
 protected:
  // Creates target\keep.txt and a junction to target at `link`; skips the test
  // when this system cannot make a junction that really leads to the target.
  void MakeJunctionOrSkip(const std::wstring& link) {
    dl::testing::WriteTestFile(target_ + L"\\keep.txt", "keep");
    dl::testing::WriteTestFile(target_ + L"\\sub\\deep.txt", "deep");
    const DWORD error = CreateJunction(link, target_);
    if (error != 0) {
      GTEST_SKIP() << "cannot create a junction here (Win32 " << error << ")";
    }
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !IsFile(link + L"\\keep.txt")) {
      GTEST_SKIP() << "the junction was created but does not lead to its target here"
                   << " (attributes 0x" << std::hex << attributes << ")";
    }
  }

  void ExpectTargetIntact() {
    EXPECT_EQ(ReadFile(target_ + L"\\keep.txt"), "keep");
    EXPECT_EQ(ReadFile(target_ + L"\\sub\\deep.txt"), "deep");
  }

  std::wstring target_ = temp_ / L"target";
};

TEST_F(JunctionTest, RemoveTreeUnlinksJunctionInsideTree) {
  const std::wstring root = temp_ / L"install";
  dl::testing::WriteTestFile(root + L"\\game.exe", "exe");
  MakeJunctionOrSkip(root + L"\\linked");
  RemoveTree(root);
  EXPECT_FALSE(GetInfo(root).exists);
  ExpectTargetIntact();
}

TEST_F(JunctionTest, RemoveTreeOfAJunctionOnlyUnlinksIt) {
  const std::wstring link = temp_ / L"link";
  MakeJunctionOrSkip(link);
  RemoveTree(link);
  EXPECT_FALSE(GetInfo(link).exists);
  ExpectTargetIntact();
}

}  // namespace
}  // namespace dl::fs
