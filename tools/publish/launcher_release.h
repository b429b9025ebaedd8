// The launcher's own release as the publisher sees it: every launcher takes as its
// update only a release that holds exactly its executable, so the tool refuses any
// other launcher release before it writes anything (a published one would also use
// up its sequence).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dl::publish {

// The file name of the launcher executable.
inline constexpr wchar_t kLauncherFileName[] = L"QuillfenLauncher.exe";

// Returns whether the release is meant as a launcher release: the product is
// "launcher" or the launch executable is the launcher (case ignored).
bool IsMeantAsLauncherRelease(const std::wstring& product, const std::wstring& launchExecutable);

// Returns why a launcher release with these files ('/'-separated relative paths) and
// this launch executable would be refused by every launcher, naming the launcher
// build sequence it carries; empty when launchers take it.
std::string LauncherReleaseRefusal(const std::wstring& launchExecutable,
                                   const std::vector<std::wstring>& files, std::int64_t sequence);

}  // namespace dl::publish
