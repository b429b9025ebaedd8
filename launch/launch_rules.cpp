#include "launch/launch_rules.h"

#include <algorithm>

#include "core/errors.h"
#include "text/case.h"

namespace dl::launch {

// L"C:\\Game\\a.exe" gives L"a.exe"; a path that ends in a separator gives an empty name, which
// matches no executable.
std::wstring_view FileNameOf(std::wstring_view path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring_view::npos ? path : path.substr(separator + 1);
}

bool IsBootstrapExecutable(std::wstring_view executablePath) {
  return text::EqualsIgnoreCase(FileNameOf(executablePath), kBootstrapName);
}

// Compares whole names, so a full path must go through FileNameOf first.
bool IsGameExecutableName(std::wstring_view fileName) {
  static constexpr std::wstring_view kNames[] = {L"Quillfen.exe", L"DuskmereLegends.exe",
                                                 L"DuskmereLegends-Win64-Shipping.exe"};
  return std::any_of(std::begin(kNames), std::end(kNames), [&](std::wstring_view name) {
    return text::EqualsIgnoreCase(fileName, name);
  });
}

bool ContainsControlCharacter(std::wstring_view argument) {
  return std::any_of(argument.begin(), argument.end(),
                     [](wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}

std::wstring UserDirArgument(std::wstring_view absoluteFolder) {
  while (absoluteFolder.size() > 3 &&
         (absoluteFolder.back() == L'\\' || absoluteFolder.back() == L'/')) {
    absoluteFolder.remove_suffix(1);
  }
  if (absoluteFolder.find(L'"') != std::wstring_view::npos) {
    throw UpdateError("MANIFEST_PATH_INVALID", "the user data folder contains a quote");
  }
  // Backslashes are plain characters to CommandLineToArgvW and the C runtime except
  // before a quote, where each pair stands for one: a root such as "D:\" would
  // otherwise escape the closing quote and swallow the arguments after it.
  const std::size_t kept = absoluteFolder.find_last_not_of(L'\\');
  const std::size_t trailing =
      kept == std::wstring_view::npos ? absoluteFolder.size() : absoluteFolder.size() - kept - 1;
  return L"-UserDir=\"" + std::wstring(absoluteFolder) + std::wstring(trailing, L'\\') + L"\"";
}

std::wstring GrantPipeName(const unsigned char (&random)[16]) {
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring name(kGrantPipePrefix);
  for (const unsigned char byte : random) {
    // The high half comes first: 0x3A adds '3' and then 'a'.
    name += kDigits[byte >> 4];
    name += kDigits[byte & 0x0F];
  }
  return name;
}

bool IsGrantPipeName(std::wstring_view name) {
  // The prefix has 16 characters, so 48 are required. Checking this first also keeps the iterator
  // offset below within the name.
  if (name.size() != kGrantPipePrefix.size() + 32 || !name.starts_with(kGrantPipePrefix)) {
    return false;
  }
  return std::all_of(name.begin() + kGrantPipePrefix.size(), name.end(), [](wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
  });
}

}  // namespace dl::launch
