// The launcher's TokenStorage: "account.bin" in the user data folder, holding "DRT1"
// and the refresh token encrypted with DPAPI for the current Windows user.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/token_storage.h"

namespace dl::account {

class FileTokenStorage : public TokenStorage {
 public:
  // Keeps the token in the file at the path (see TokenFilePath).
  explicit FileTokenStorage(std::wstring path);

  // Returns the file's path.
  const std::wstring& Path() const { return path_; }

  bool HasStoredToken() const override;
  // Creates the folder, encrypts the token and replaces the file through a temporary
  // file that is flushed first. Throws std::runtime_error("DPAPI refused to
  // encrypt") or fs::IoError.
  void Save(std::string_view refreshToken) override;
  // A file of the wrong size, without "DRT1", that DPAPI cannot decrypt (another
  // user's, another build's or a damaged one) or that holds no valid token is
  // deleted; a file that cannot be read is kept for a later try.
  std::optional<std::string> Load() override;
  void Clear() override;

 private:
  std::wstring path_;
};

// Returns the token file for an install: the user data folder (launcher.json's
// resolved userDataFolder; when empty, "UserData" in the install folder), then
// "Launcher", then "account.bin".
std::wstring TokenFilePath(const std::wstring& installFolder, const std::wstring& userDataFolder);

}  // namespace dl::account
