/*
 * Decides whether a release is aimed at the launcher itself and, if so, whether launchers would
 * accept it. The refusal check does not repeat the acceptance rule but builds a throwaway manifest
 * and asks the self-update code. An empty answer means accepted; other text is the complete error
 * message.
 */
#include "tools/publish/launcher_release.h"

#include <utility>

#include "release/manifest.h"
#include "selfupdate/rules.h"
#include "text/case.h"
#include "text/encoding.h"

namespace dl::publish {

namespace {

constexpr std::size_t kNamesShown = 5;

std::wstring FileNameOf(const std::wstring& path) {
  // Both separators count, and a path without one is already the file name.
  const size_t slash = path.find_last_of(L"/\\");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool IsMeantAsLauncherRelease(const std::wstring& product, const std::wstring& launchExecutable) {
  return product == L"launcher" ||
         text::EqualsIgnoreCase(FileNameOf(launchExecutable), kLauncherFileName);
}

std::string LauncherReleaseRefusal(const std::wstring& launchExecutable,
                                   const std::vector<std::wstring>& files, std::int64_t sequence) {
  // The launcher's own rule, on a manifest that names the files.
  release::Manifest manifest;
  // Just the launch executable and the file paths are filled in; the rule sees default values for
  // everything else.
  manifest.launch.executable = launchExecutable;
  for (const std::wstring& path : files) {
    release::ManifestFile file;
    file.path = path;
    manifest.files.push_back(std::move(file));
  }
  if (selfupdate::IsLauncherRelease(manifest, kLauncherFileName)) return {};

  std::string listed;
  // Seven files give five names and ", ...", while the message still states the full count of 7.
  for (std::size_t i = 0; i < files.size() && i < kNamesShown; ++i) {
    listed += (i == 0 ? "" : ", ") + text::Utf16ToUtf8(files[i]);
  }
  if (files.size() > kNamesShown) listed += ", ...";
  return "a launcher release must hold exactly the launcher executable " +
         text::Utf16ToUtf8(kLauncherFileName) + " as its launch executable, and this one has " +
         std::to_string(files.size()) + (files.size() == 1 ? " file" : " files") + " (" + listed +
         ") and launches '" + text::Utf16ToUtf8(launchExecutable) +
         "'; every launcher would refuse it. Nothing was written: launcher build sequence " +
         std::to_string(sequence) + " is still free";
}

}  // namespace dl::publish
