#include "selfupdate/swap_request.h"

#include <algorithm>

#include "release/release_paths.h"

namespace dl::selfupdate {

namespace {

using namespace std::literals;

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

bool IsLowerHexDigit(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); }

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Changes only A to F, so a wrong letter such as G stays as it is and fails the later digit check.
std::wstring LowerHexLetters(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'F') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

// Up to ten decimal digits, read as unsigned; ten nines do not fit, so they wrap
// exactly as an unsigned 32-bit read does.
bool ReadPid(std::wstring_view text, std::uint32_t& pid) {
  // The limit of ten digits also keeps the 64-bit sum below from overflowing.
  if (text.empty() || text.size() > 10) return false;
  if (!std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
    return false;
  }
  std::uint64_t value = 0;
  for (wchar_t c : text) value = value * 10 + static_cast<std::uint64_t>(c - L'0');
  // Keeps the low 32 bits: 9999999999 becomes 1410065407.
  pid = static_cast<std::uint32_t>(value);
  return true;
}

// The last component of the folder that holds the file.
std::wstring_view ParentName(std::wstring_view path) {
  const size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring_view::npos) return {};
  const std::wstring_view parent = path.substr(0, slash);
  const size_t before = parent.find_last_of(L"\\/");
  // For "C:\app\.launcher-update\new.exe" the parent is "C:\app\.launcher-update" and the result
  // ".launcher-update". A parent without a separator is returned whole.
  return before == std::wstring_view::npos ? parent : parent.substr(before + 1);
}

bool EqualsAsciiIgnoreCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x - L'A' + L'a');
    if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y - L'A' + L'a');
    if (x != y) return false;
  }
  return true;
}

// Paths compare without case and with either separator.
bool SamePath(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i] == L'/' ? L'\\' : a[i];
    wchar_t y = b[i] == L'/' ? L'\\' : b[i];
    if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x - L'A' + L'a');
    if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y - L'A' + L'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// The result holds only digits and the letters a to f, so text full of quotes and spaces can
// travel as one unquoted argument. "A" (0x0041) becomes "0041".
std::wstring HexEncodeUnits(std::wstring_view text) {
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring hex;
  hex.reserve(text.size() * 4);
  for (wchar_t c : text) {
    const auto unit = static_cast<std::uint16_t>(c);
    for (int shift = 12; shift >= 0; shift -= 4) hex.push_back(kDigits[(unit >> shift) & 0xF]);
  }
  return hex;
}

bool HexDecodeUnits(std::wstring_view hex, std::wstring& text) {
  if (hex.size() % 4 != 0) return false;
  std::wstring decoded;
  decoded.reserve(hex.size() / 4);
  for (size_t i = 0; i < hex.size(); i += 4) {
    unsigned unit = 0;
    for (size_t j = i; j < i + 4; ++j) {
      const int digit = HexValue(hex[j]);
      if (digit < 0) return false;
      unit = unit * 16 + static_cast<unsigned>(digit);
    }
    decoded.push_back(static_cast<wchar_t>(unit));
  }
  // Assigned only after every group has decoded, so a failure leaves the caller's text unchanged.
  text = std::move(decoded);
  return true;
}

bool IsAbsoluteSwapPath(std::wstring_view path) {
  // Guards the three index reads below. A drive letter and colon without a separator, as in "C:x",
  // is relative to that drive's current folder and is refused.
  if (path.size() <= 2) return false;
  if (IsAsciiLetter(path[0]) && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) {
    return true;
  }
  return path[0] == L'\\' && path[1] == L'\\';
}

bool IsLocalFilePath(std::wstring_view path) {
  if (path.size() <= 3 || !IsAsciiLetter(path[0]) || path[1] != L':' ||
      (path[2] != L'\\' && path[2] != L'/')) {
    return false;
  }
  // Each folder and the file name as a release path segment: no ".." or ".", no
  // stream (':'), no device name such as "CON" or "NUL", no trailing dot or blank.
  std::wstring_view rest = path.substr(3);
  while (!rest.empty()) {
    const size_t slash = rest.find_first_of(L"\\/");
    const std::wstring_view segment = rest.substr(0, slash);
    if (!release::IsSafeRelativePath(segment)) return false;
    if (slash == std::wstring_view::npos) return true;
    rest = rest.substr(slash + 1);
  }
  return false;  // ends in a separator: a folder, not a file
}

std::wstring_view ParentFolder(std::wstring_view path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring_view::npos ? std::wstring_view() : path.substr(0, slash);
}

std::wstring CheckSwapPaths(const SwapRequest& request, std::wstring_view swapProgram) {
  const std::wstring_view folder = ParentFolder(request.target);
  const std::wstring_view swapFolder = ParentFolder(swapProgram);
  const std::wstring_view name = std::wstring_view(request.target).substr(folder.size() + 1);
  if (!EqualsAsciiIgnoreCase(ParentName(swapProgram), L".launcher-swap") ||
      !SamePath(ParentFolder(swapFolder), folder) || name.size() <= 4 ||
      !EqualsAsciiIgnoreCase(name.substr(name.size() - 4), L".exe")) {
    return L"the target is not the launcher of the folder this swap runs for";
  }
  return {};
}

std::wstring QuoteArgument(std::wstring_view text) {
  // An empty argument must be quoted too, or it would vanish from the command line and shift the
  // ones after it.
  if (!text.empty() && text.find_first_of(L" \t\"") == std::wstring_view::npos) {
    return std::wstring(text);
  }
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : text) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count double only in front of a quote.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  // ...and in front of the closing quote.
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::wstring RelaunchArgumentText(const std::vector<std::wstring>& arguments) {
  std::wstring text;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    // Dropping both flags with their values keeps an earlier swap's process id and failure code
    // from piling up on later starts.
    const bool swapOwned =
        argument == L"--after-update"sv || argument == L"--launcher-update-failed"sv;
    if (swapOwned && i + 1 < arguments.size()) {
      ++i;  // its value belongs to the previous swap, not to the next start
      continue;
    }
    if (!text.empty()) text.push_back(L' ');
    text += QuoteArgument(argument);
  }
  return text;
}

std::wstring RestartArgumentText(std::wstring_view relaunchArguments, std::uint32_t swapPid,
                                 std::wstring_view failureCode) {
  std::wstring text = L"--after-update " + std::to_wstring(swapPid);
  if (!failureCode.empty()) {
    text += L" --launcher-update-failed ";
    text += QuoteArgument(failureCode);
  }
  if (!relaunchArguments.empty()) {
    text += L' ';
    text += relaunchArguments;
  }
  return text;
}

std::wstring BuildSwapCommandLine(const SwapRequest& request) {
  // Windows paths hold no double quote, so quoting without escapes reads back exactly.
  std::wstring line = L"--apply-update --swap-target \"" + request.target + L"\"";
  if (!request.stagedPath.empty()) {
    line += L" --swap-staged \"" + request.stagedPath + L"\" --swap-sha256 " + request.sha256;
  }
  line += L" --swap-wait-pid " + std::to_wstring(request.waitPid);
  if (!request.relaunchArguments.empty()) {
    line += L" --swap-args " + HexEncodeUnits(request.relaunchArguments);
  }
  return line;
}

std::wstring ParseSwapRequest(const std::vector<std::wstring>& arguments, SwapRequest& request) {
  request = {};
  if (arguments.empty()) return L"--apply-update is missing";
  bool modeSeen = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::wstring& name = arguments[i];
    if (name == L"--apply-update"sv) {
      modeSeen = true;
      continue;
    }
    const bool takesValue = name == L"--swap-target"sv || name == L"--swap-staged"sv ||
                            name == L"--swap-sha256"sv || name == L"--swap-wait-pid"sv ||
                            name == L"--swap-args"sv;
    if (!takesValue || i + 1 >= arguments.size()) continue;
    const std::wstring& value = arguments[++i];
    if (name == L"--swap-target"sv) {
      request.target = value;
    } else if (name == L"--swap-staged"sv) {
      request.stagedPath = value;
    } else if (name == L"--swap-sha256"sv) {
      request.sha256 = LowerHexLetters(value);
    } else if (name == L"--swap-wait-pid"sv) {
      if (!ReadPid(value, request.waitPid)) return L"the wait pid is not a number";
    } else if (!HexDecodeUnits(value, request.relaunchArguments)) {
      return L"the relaunch arguments are not valid hex";
    }
  }
  if (!modeSeen) return L"--apply-update is missing";
  if (!IsAbsoluteSwapPath(request.target)) return L"the target launcher path must be absolute";
  if (!IsLocalFilePath(request.target)) {
    return L"the target launcher path is not a plain local file path";
  }
  if (!request.stagedPath.empty()) {
    if (!IsAbsoluteSwapPath(request.stagedPath) ||
        !EqualsAsciiIgnoreCase(ParentName(request.stagedPath), L".launcher-update")) {
      return L"the staged launcher is not inside a .launcher-update folder";
    }
    // Only the staging folder beside the launcher: the file there was staged and
    // verified for this very launcher.
    if (!IsLocalFilePath(request.stagedPath) ||
        !SamePath(ParentFolder(ParentFolder(request.stagedPath)), ParentFolder(request.target))) {
      return L"the staged launcher is not in the .launcher-update folder beside the target";
    }
    if (request.sha256.size() != 64 ||
        !std::all_of(request.sha256.begin(), request.sha256.end(), IsLowerHexDigit)) {
      return L"the staged launcher needs its 64-digit sha256";
    }
  }
  return {};
}

}  // namespace dl::selfupdate
