// The pure rules of the launcher self-update: the launcher release rule, the
// code-signing rule, old-backup names, and the exact text of the headless result
// lines and of the swap log lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "release/manifest.h"

namespace dl::selfupdate {

// What Authenticode says about a file.
enum class SignatureState : std::int32_t { Valid = 0, Unsigned = 1, Invalid = 2 };

// Returns the file name of a launcher path: the part after the last '\' or '/', or
// the whole path when there is no parent part.
std::wstring LauncherFileName(std::wstring_view launcherPath);

// Returns the launcher file that a copy of it belongs to: "<launcher>.old-<ticks>"
// (a backup) and "<launcher>.new" give "<launcher>" (case ignored); any other path is
// the launcher itself.
std::wstring LauncherPathOf(std::wstring_view programPath);

// Returns whether the manifest is a launcher release for this launcher file: exactly
// one file, which is the launch executable, which is named like the launcher (case
// ignored in both comparisons).
bool IsLauncherRelease(const release::Manifest& manifest, std::wstring_view launcherPath);

// What a file's code signature says: its state and the organization of the signer
// certificate (empty when the file carries none or it names none).
struct SignatureInfo {
  SignatureState state = SignatureState::Unsigned;
  std::wstring organization;
};

// Returns the refusal of the code-signing rule, empty when a staged launcher with
// the given signature may replace a running one with the given signature. Only a
// launcher that carries no signature at all takes any new one; one that carries a
// signature, valid or not (expired, tampered, no chain), takes only a validly signed
// one of the same organization, and none when its own organization cannot be read.
std::string SigningRuleRefusal(const SignatureInfo& running, const SignatureInfo& staged);

// Returns whether the file name (no folder) is an old backup of the launcher named
// launcherName: longer than launcherName + ".old-" and starting with it, case ignored.
bool IsOldLauncherFileName(std::wstring_view fileName, std::wstring_view launcherName);

// The one-line results of the headless self-update, each ending in a line feed.
std::string HeadlessOffLine();
std::string HeadlessNotOfferedLine();
std::string HeadlessUpToDateLine(std::int64_t sequence);
std::string HeadlessUpdatedLine(std::string_view versionUtf8, std::int64_t sequence);
std::string HeadlessFailedCodeLine(std::string_view code);
std::string HeadlessFailedErrorLine(std::string_view errorUtf8);

// Returns the text as the body of a JSON string: quotation marks, backslashes and
// control characters escaped; other bytes (UTF-8) unchanged.
std::string JsonStringBody(std::string_view utf8);

// Local time of a swap log line.
struct LogTime {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Returns one swap log line: "YYYY-MM-DD hh:mm:ss " + text + CR LF.
std::string FormatSwapLogLine(const LogTime& time, std::string_view textUtf8);

}  // namespace dl::selfupdate
