// The pure rules of a launch plan: which executable takes the grant over the pipe,
// how the user data folder becomes an argument, which arguments are refused, and
// the names of the grant pipe and of the game's executables.
#pragma once

#include <string>
#include <string_view>

namespace dl::launch {

// File name of Easy Anti-Cheat's bootstrap, which receives the grant over a pipe.
inline constexpr std::wstring_view kBootstrapName = L"start_protected_game.exe";
// Prefix of every grant pipe name (after "\\.\pipe\").
inline constexpr std::wstring_view kGrantPipePrefix = L"Quillfen-launch-";

// Returns the part after the last '\' or '/' (the whole path when there is none).
std::wstring_view FileNameOf(std::wstring_view path);

// Returns whether the executable's file name is start_protected_game.exe, in any case.
bool IsBootstrapExecutable(std::wstring_view executablePath);

// Returns whether the file name is one of the game's executables, in any case.
bool IsGameExecutableName(std::wstring_view fileName);

// Returns whether the text holds a character below U+0020 or in U+007F..U+009F.
bool ContainsControlCharacter(std::wstring_view argument);

// Returns "-UserDir=" and the quoted absolute folder, its trailing '\' and '/'
// removed while it is longer than 3 characters. A backslash left before the
// closing quote (a drive root "D:\") is doubled, so that the game's split of its
// command line gives back exactly the folder. Throws UpdateError
// MANIFEST_PATH_INVALID when the folder contains a double quote.
std::wstring UserDirArgument(std::wstring_view absoluteFolder);

// Returns the pipe name for 16 random bytes: the prefix and 32 lower-case hex digits.
std::wstring GrantPipeName(const unsigned char (&random)[16]);

// Returns whether the name is the prefix and 32 hexadecimal digits (48 characters).
bool IsGrantPipeName(std::wstring_view name);

}  // namespace dl::launch
