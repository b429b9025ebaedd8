// The swap request: what the old launcher hands to the swap run on its command line,
// how that command line is built and read back, and the quoting of one argument.
// Pure string work, shared by the old launcher, the swap run and the tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dl::selfupdate {

struct SwapRequest {
  std::wstring target;  // absolute path of the launcher file to replace and restart
  std::wstring
      stagedPath;       // verified new launcher in a ".launcher-update" folder; empty: restart only
  std::wstring sha256;  // 64 lower-case hex digits of the staged file (signed manifest)
  std::uint32_t waitPid = 0;       // launcher that asked for the swap; 0: do not wait
  std::wstring relaunchArguments;  // already quoted argument text for the restarted launcher
};

// Returns the argument text of the swap run: "--apply-update", "--swap-target",
// optionally "--swap-staged" and "--swap-sha256", "--swap-wait-pid" and, when there
// are relaunch arguments, "--swap-args" with them hex-encoded.
std::wstring BuildSwapCommandLine(const SwapRequest& request);

// Reads the swap run's arguments (argument 1 onward). Returns the error text, empty
// on success; request is complete only on success.
std::wstring ParseSwapRequest(const std::vector<std::wstring>& arguments, SwapRequest& request);

// Returns the argument as CommandLineToArgvW will read it back: unchanged when it is
// not empty and holds no space, tab or double quote, else quoted with the
// backslashes before a quote (and at the end) doubled.
std::wstring QuoteArgument(std::wstring_view text);

// Returns the relaunch argument text: the arguments without every "--after-update"
// and "--launcher-update-failed" and the argument after each (one of them as the
// last argument has no value and stays), each quoted, joined with single spaces.
std::wstring RelaunchArgumentText(const std::vector<std::wstring>& arguments);

// Returns the argument text of the launcher that the swap starts again: the swap's own
// "--after-update" with its process id and, after a failure, "--launcher-update-failed"
// with the code, then the relaunch text. The swap's options come first so that no
// relaunch text (one ending in an option that takes a value, or with an open quote)
// can take them as its values.
std::wstring RestartArgumentText(std::wstring_view relaunchArguments, std::uint32_t swapPid,
                                 std::wstring_view failureCode);

// Returns each UTF-16 unit as four lower-case hex digits, most significant first.
std::wstring HexEncodeUnits(std::wstring_view text);
// Reads the text back; false when its length is not a multiple of 4 or it holds a
// character that is not a hex digit (either case).
bool HexDecodeUnits(std::wstring_view hex, std::wstring& text);

// Returns whether the path counts as absolute for the swap: more than 2 characters
// and a drive letter, colon and separator, or a start of two backslashes.
bool IsAbsoluteSwapPath(std::wstring_view path);

// Returns whether the path names a file on a local drive: a drive letter, colon and
// separator, then segments that are each a safe release path segment. Network
// (\\server\share) and device (\\?\, \\.\, "CON") paths are not.
bool IsLocalFilePath(std::wstring_view path);

// Returns the path up to its last separator, empty when it has none.
std::wstring_view ParentFolder(std::wstring_view path);

// Returns the refusal (empty when none) of a parsed request for the swap program
// that runs it: the target must be an ".exe" file of the folder whose ".launcher-swap"
// folder holds the swap program.
std::wstring CheckSwapPaths(const SwapRequest& request, std::wstring_view swapProgram);

}  // namespace dl::selfupdate
