// The safety check of the setup file and the reading of its Settings.json.
#include <windows.h>

#include <algorithm>

#include "crypto/sha256.h"
#include "eac/perform.h"
#include "eac/product_id.h"
#include "fs/file_system.h"
#include "fs/final_path.h"
#include "text/case.h"
#include "text/encoding.h"

namespace dl::eac {

namespace {

constexpr std::uint64_t kMaxSetupBytes = 33554432;  // 32 MiB
constexpr DWORD kReadPieceBytes = 1 << 20;

// Being noreturn, it lets callers such as OpenReadOnlyShared end in a refusal without a return
// value.
[[noreturn]] void Refuse(const std::string& message) {
  throw UpdateError("EAC_SETUP_PATH_INVALID", message);
}

fs::File OpenReadOnlyShared(const std::wstring& path) {
  // Sharing only reads keeps others from writing, renaming or deleting the file while the handle
  // is open, and makes the open fail if someone already holds it for writing. The reparse flag
  // opens a link itself instead of its target, so that CheckedSize can see and refuse it.
  fs::File file(::CreateFileW(fs::LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file) return file;
  const DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    throw UpdateError("EAC_SETUP_MISSING", "EasyAntiCheat_EOS_Setup.exe is not in the game folder");
  }
  Refuse("the setup file cannot be opened exclusively (Windows error " + std::to_string(error) +
         ")");
}

std::uint64_t CheckedSize(const fs::File& file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.Get(), &info))
    Refuse("the setup file cannot be inspected");
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
    Refuse("the setup file is a link or a folder");
  }
  // The size comes in two 32-bit halves: high 1 and low 0 is 4294967296, which is refused. The
  // upper limit also bounds the memory ReadWhole takes.
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size < 1 || size > kMaxSetupBytes) Refuse("the setup file has an impossible size");
  return size;
}

// Returns the final path of the open file once it is the release path inside the
// game folder's final path.
std::wstring RequireInsideFolder(const fs::File& file, const std::wstring& gameFolder,
                                 const std::wstring& releasePath) {
  // The game folder is resolved as well, so a game folder that is itself reached through a link
  // still compares equal to the file's path.
  const std::wstring folder = fs::FinalPathOfFolder(fs::FullFolderPath(gameFolder));
  std::wstring path = fs::FinalPathOfHandle(file.Get());
  if (folder.empty() || path.empty()) Refuse("the setup file's real path cannot be resolved");
  std::wstring prefix = folder;
  // The closing backslash makes the comparison end at a folder name: without it "C:\Game" would
  // also match a file in "C:\Game2".
  if (prefix.back() != L'\\') prefix += L'\\';
  if (path.size() <= prefix.size() ||
      !text::EqualsIgnoreCase(std::wstring_view(path).substr(0, prefix.size()), prefix)) {
    Refuse("the setup file lies outside the game folder");
  }
  std::wstring expected = releasePath;
  std::replace(expected.begin(), expected.end(), L'/', L'\\');
  // Being inside the folder is not enough: a linked subfolder could lead to another place in it,
  // so the rest of the path must equal the release path, ignoring case.
  if (!text::EqualsIgnoreCase(std::wstring_view(path).substr(prefix.size()), expected)) {
    Refuse("the setup file's real path differs from its release path");
  }
  return path;
}

std::string ReadWhole(const fs::File& file, std::uint64_t size) {
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(file.Get(), start, nullptr, FILE_BEGIN)) {
    Refuse("the setup file cannot be read");
  }
  std::string bytes(size, '\0');
  std::uint64_t done = 0;
  while (done < size) {
    const DWORD piece = static_cast<DWORD>(std::min<std::uint64_t>(kReadPieceBytes, size - done));
    DWORD got = 0;
    // A short read means the file ended before the size taken earlier, so it is refused and not
    // hashed in part.
    if (!::ReadFile(file.Get(), bytes.data() + done, piece, &got, nullptr) || got != piece) {
      Refuse("the setup file cannot be read");
    }
    done += got;
  }
  return bytes;
}

bool MatchesManifest(const release::Manifest& manifest, const std::wstring& releasePath,
                     const std::string& bytes) {
  // Paths are compared without regard to case, and the first matching entry decides.
  const auto entry = std::find_if(manifest.files.begin(), manifest.files.end(),
                                  [&](const release::ManifestFile& file) {
                                    return text::EqualsIgnoreCase(file.path, releasePath);
                                  });
  if (entry == manifest.files.end()) return false;
  // The size is compared first, so a file of the wrong length is never hashed. The digest
  // comparison is exact, and Sha256Hex gives lower-case digits, so the manifest's must be
  // lower-case too.
  return entry->size == static_cast<std::int64_t>(bytes.size()) &&
         text::Utf16ToUtf8(entry->sha256) == crypto::Sha256Hex(bytes);
}

// The whole organization name must match, ignoring case; a name that merely contains one of these
// does not count.
bool IsEasyAntiCheatPublisher(const std::wstring& organization) {
  return text::EqualsIgnoreCase(organization, L"EasyAntiCheat Oy") ||
         text::EqualsIgnoreCase(organization, L"Epic Games, Inc.");
}

}  // namespace

std::wstring ReadProductId(const std::wstring& settingsPath) {
  std::string bytes;
  try {
    bytes = fs::ReadFile(settingsPath, kMaxSettingsBytes);
  } catch (const fs::IoError& error) {
    // A missing settings file shares its code with a missing setup; other read errors count as
    // invalid settings.
    if (error.Code() == ERROR_FILE_NOT_FOUND || error.Code() == ERROR_PATH_NOT_FOUND) {
      throw UpdateError("EAC_SETUP_MISSING", "Easy Anti-Cheat's Settings.json is missing");
    }
    throw UpdateError("EAC_SETTINGS_INVALID", "Settings.json cannot be read (Windows error " +
                                                  std::to_string(error.Code()) + ")");
  }
  return ParseProductId(bytes);
}

// The order matters: the file is opened first, and its size, path, bytes and signature are then
// all taken from that one handle. A throw at any step closes it through checked.
CheckedSetup CheckSetup(const std::wstring& fullPath, const std::wstring& releasePath,
                        const std::wstring& gameFolder, const release::Manifest& manifest,
                        bool manifestSigned, const VerifyHooks& verify) {
  CheckedSetup checked;
  checked.fullPath = fullPath;
  checked.releasePath = releasePath;
  checked.manifestSigned = manifestSigned;
  checked.file = OpenReadOnlyShared(fullPath);
  const std::uint64_t size = CheckedSize(checked.file);
  // From here on only the handle counts: fullPath may lead elsewhere by now.
  checked.finalPath = RequireInsideFolder(checked.file, gameFolder, releasePath);
  std::string bytes = ReadWhole(checked.file, size);
  checked.matchesManifest = MatchesManifest(manifest, releasePath, bytes);
  // Frees up to 32 MiB before the signature check, which works from the handle.
  bytes = {};

  const auto verifySignature = verify.verifySignature ? verify.verifySignature : VerifySignature;
  const auto signerOrganization =
      verify.signerOrganization ? verify.signerOrganization : SignerOrganization;
  // Asked even when the manifest matches, so the result holds both verdicts.
  checked.signatureStatus = verifySignature(checked.file.Get(), checked.finalPath);
  if (checked.signatureStatus == 0) {
    checked.signerOrganization = signerOrganization(checked.file.Get());
  }

  const bool signedByPublisher =
      checked.signatureStatus == 0 && IsEasyAntiCheatPublisher(checked.signerOrganization);
  // Either proof is enough. Matching bytes with an unsigned manifest and signature status 1 are
  // refused; the same file with status 0 and an accepted publisher passes.
  if (!(checked.matchesManifest && manifestSigned) && !signedByPublisher) {
    throw UpdateError("EAC_SETUP_UNTRUSTED",
                      "the setup file matches neither the signed release manifest nor Easy "
                      "Anti-Cheat's signature");
  }
  // The handle leaves with the result still open, so the file stays locked against changes until
  // the caller closes it.
  return checked;
}

}  // namespace dl::eac
