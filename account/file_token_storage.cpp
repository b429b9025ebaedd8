/*
 * Keeps the refresh token on disk as a four-character mark followed by a DPAPI-encrypted blob.
 * Save encrypts, writes a temporary file and moves it over the real one; Load reverses this and
 * checks size, mark, decryption and token text in turn. Content that fails a check is deleted,
 * while a read error leaves the file alone. Both directions must use the same entropy and mark, or
 * existing files can no longer be read.
 */
#include "account/file_token_storage.h"

#include <windows.h>

#include <dpapi.h>

#include <cstdio>
#include <stdexcept>

#include "core/handle.h"
#include "core/wipe.h"
#include "fs/file_system.h"
#include "product_keys.h"
#include "text/encoding.h"

namespace dl::account {

namespace {

constexpr std::string_view kMagic = "DRT1";
// The mark's 4 bytes and at least one byte of encrypted data.
constexpr std::uint64_t kMinFileBytes = 5;
constexpr std::uint64_t kMaxFileBytes = 16384;

DATA_BLOB EntropyBlob() {
  static_assert(sizeof(product::kTokenEntropy) == 51, "the token entropy is 50 bytes");
  // The length leaves out the literal's terminating zero, the 51st byte. The const_cast only
  // satisfies DATA_BLOB's type; DPAPI reads the entropy and does not change it.
  return DATA_BLOB{50, reinterpret_cast<BYTE*>(const_cast<char*>(product::kTokenEntropy))};
}

// Swallowing the exception also lets Save call this in its catch block without losing the original
// error.
void RemoveQuietly(const std::wstring& path) noexcept {
  try {
    fs::RemoveFile(path);
  } catch (...) {
    // A file that cannot be deleted now is found again, and retried, next time.
  }
}

// A token has no controls: not below U+0020, not U+007F-U+009F.
bool IsValidStoredToken(std::string_view utf8) {
  if (utf8.empty()) return false;
  std::wstring wide;
  // UTF-8 never decodes to more UTF-16 units than it has bytes, so this one buffer is enough and
  // the Wipe below reaches the whole copy.
  wide.reserve(utf8.size());
  const bool ok = text::AppendUtf8AsUtf16(utf8, wide);
  bool valid = ok;
  for (wchar_t unit : wide) valid = valid && unit >= 0x20 && !(unit >= 0x7F && unit <= 0x9F);
  Wipe(wide);
  return valid;
}

std::wstring TemporaryPath(const std::wstring& path) {
  wchar_t suffix[32];
  std::swprintf(suffix, 32, L".%08lx.tmp",
                static_cast<unsigned long>(::GetTickCount() ^ ::GetCurrentThreadId()));
  // Appending to the full path keeps the temporary file in the same folder, and so on the same
  // volume as its target.
  return path + suffix;
}

}  // namespace

FileTokenStorage::FileTokenStorage(std::wstring path) : path_(std::move(path)) {}

// Tells only that a file is there; Load may still find it unusable and return nothing.
bool FileTokenStorage::HasStoredToken() const { return fs::IsFile(path_); }

void FileTokenStorage::Save(std::string_view refreshToken) {
  fs::CreateDirectories(fs::Parent(path_));

  DATA_BLOB clear{static_cast<DWORD>(refreshToken.size()),
                  reinterpret_cast<BYTE*>(const_cast<char*>(refreshToken.data()))};
  DATA_BLOB entropy = EntropyBlob();
  DATA_BLOB sealed{};
  // With this flag DPAPI fails instead of showing a prompt.
  if (!::CryptProtectData(&clear, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &sealed)) {
    throw std::runtime_error("DPAPI refused to encrypt");
  }
  std::string content(kMagic);
  {
    // DPAPI allocates the output; the owner releases it even when append throws.
    const UniqueLocalMemory owner(sealed.pbData);
    content.append(reinterpret_cast<const char*>(sealed.pbData), sealed.cbData);
  }

  const std::wstring temporary = TemporaryPath(path_);
  try {
    {
      // The block ends the File object's life before the move. Flushing first means the final name
      // does not come to refer to data that is still unwritten.
      const fs::File file = fs::CreateForWrite(temporary);
      fs::WriteAll(file, content);
      fs::Flush(file);
    }
    fs::Move(temporary, path_, true);
  } catch (...) {
    RemoveQuietly(temporary);
    throw;
  }
}

std::optional<std::string> FileTokenStorage::Load() {
  const fs::FileInfo info = fs::GetInfo(path_);
  if (!info.exists || info.isDirectory) return std::nullopt;
  // Tested before reading, so an oversized file is never loaded into memory.
  if (info.size < kMinFileBytes || info.size > kMaxFileBytes) {
    RemoveQuietly(path_);
    return std::nullopt;
  }
  std::string content;
  try {
    content = fs::ReadFile(path_, kMaxFileBytes);
  } catch (const fs::IoError&) {
    return std::nullopt;  // perhaps held by another program: try again next start
  }
  // The size is tested again because the file can change between GetInfo and the read.
  if (content.size() < kMinFileBytes || content.compare(0, kMagic.size(), kMagic) != 0) {
    RemoveQuietly(path_);
    return std::nullopt;
  }
  DATA_BLOB sealed{static_cast<DWORD>(content.size() - kMagic.size()),
                   reinterpret_cast<BYTE*>(content.data() + kMagic.size())};
  DATA_BLOB entropy = EntropyBlob();
  DATA_BLOB clear{};
  if (!::CryptUnprotectData(&sealed, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &clear)) {
    RemoveQuietly(path_);
    return std::nullopt;
  }
  std::string token;
  {
    // The owner frees the buffer at the end of the block, after the clear token in it has been
    // zeroed.
    const UniqueLocalMemory owner(clear.pbData);
    token.assign(reinterpret_cast<const char*>(clear.pbData), clear.cbData);
    ::SecureZeroMemory(clear.pbData, clear.cbData);
  }
  if (!IsValidStoredToken(token)) {
    Wipe(token);
    RemoveQuietly(path_);
    return std::nullopt;
  }
  return token;
}

// Never throws; a deletion that fails is not reported, and HasStoredToken then still returns true.
void FileTokenStorage::Clear() { RemoveQuietly(path_); }

std::wstring TokenFilePath(const std::wstring& installFolder, const std::wstring& userDataFolder) {
  const std::wstring userData =
      userDataFolder.empty() ? fs::Join(installFolder, L"UserData") : userDataFolder;
  return fs::Join(fs::Join(userData, L"Launcher"), L"account.bin");
}

}  // namespace dl::account
