// The install command: the launcher's own update engine, run headless on a folder.
#pragma once

#include <cstdint>
#include <string>

namespace dl::publish {

struct InstallRequest {
  std::wstring source;  // a release-source folder or http(s) URL
  std::wstring product;
  std::wstring channel;
  std::wstring publicKeyFile;
  std::wstring installFolder;
  bool fullVerify = false;
};

// Checks the offered release against the install folder and installs or updates
// it, printing one progress line (rewritten in place on a console) and a summary.
// Ctrl+C cancels. Throws what the engine throws (UpdateError, fs::IoError,
// Cancelled) and KeyFileError for a bad key file.
void RunInstall(const InstallRequest& request);

}  // namespace dl::publish
