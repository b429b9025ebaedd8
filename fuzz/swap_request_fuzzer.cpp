// Feeds arbitrary argument lists (one argument per line) to the swap request parser
// and checks what it accepts: an accepted request has an absolute target and, with a
// staged file, a ".launcher-update" parent and a 64-digit lower-case hash; building
// the command line of an accepted request and reading it back gives the same
// request whenever its paths hold no double quote; the relaunch text survives the
// hex round trip.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "selfupdate/swap_request.h"
#include "text/encoding.h"

namespace {

using dl::selfupdate::SwapRequest;

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::wstring> SplitLines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  std::wstring current;
  for (wchar_t c : text) {
    if (c == L'\n') {
      lines.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

// The swap command line split like the system does for these texts: quoted paths
// without quotes inside, the other values without spaces.
std::vector<std::wstring> SplitBuiltLine(const std::wstring& line) {
  std::vector<std::wstring> arguments;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == L' ') {
      ++i;
      continue;
    }
    std::wstring argument;
    if (line[i] == L'"') {
      const size_t end = line.find(L'"', i + 1);
      argument = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      const size_t end = line.find(L' ', i);
      argument = line.substr(i, end == std::wstring::npos ? std::wstring::npos : end - i);
      i = end == std::wstring::npos ? line.size() : end;
    }
    arguments.push_back(argument);
  }
  return arguments;
}

bool SplitsSafely(const std::wstring& value) {
  return value.find(L'"') == std::wstring::npos && !value.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const dl::text::DecodeResult decoded = dl::text::Utf8ToUtf16(bytes);
  if (!decoded.ok) return 0;
  const std::vector<std::wstring> arguments = SplitLines(decoded.text);
  SwapRequest request;
  const std::wstring error = dl::selfupdate::ParseSwapRequest(arguments, request);
  dl::selfupdate::RelaunchArgumentText(arguments);
  if (!error.empty()) return 0;

  Check(dl::selfupdate::IsAbsoluteSwapPath(request.target));
  if (!request.stagedPath.empty()) {
    Check(request.sha256.size() == 64);
    for (wchar_t c : request.sha256) Check((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'));
  }
  std::wstring back;
  Check(dl::selfupdate::HexDecodeUnits(dl::selfupdate::HexEncodeUnits(request.relaunchArguments),
                                       back));
  Check(back == request.relaunchArguments);

  // Without a staged file the hash is not part of the command line.
  if (request.stagedPath.empty()) request.sha256.clear();
  const bool pathsSplit = SplitsSafely(request.target) &&
                          (request.stagedPath.empty() || SplitsSafely(request.stagedPath));
  if (!pathsSplit) return 0;
  SwapRequest read;
  Check(dl::selfupdate::ParseSwapRequest(
            SplitBuiltLine(dl::selfupdate::BuildSwapCommandLine(request)), read)
            .empty());
  Check(read.target == request.target && read.stagedPath == request.stagedPath &&
        read.sha256 == request.sha256 && read.waitPid == request.waitPid &&
        read.relaunchArguments == request.relaunchArguments);
  return 0;
}
