/*
 * Judges release paths by their text alone and builds the relative locations of release documents.
 * A path is cut at each '/' and every segment has to pass by itself, so one bad segment rejects
 * the whole path. The containment check is the second stage: it compares full paths, so its caller
 * must resolve the path first. The location builders check their ids or hash before joining, so no
 * argument can add a separator of its own.
 */
#include "release/release_paths.h"

#include <array>

#include "core/errors.h"
#include "crypto/sha256.h"
#include "release/release_id.h"
#include "text/case.h"
#include "text/encoding.h"

namespace dl::release {

namespace {

constexpr size_t kMaxPathUnits = 240;

// CON, PRN, AUX, NUL, the console aliases CONIN$ and CONOUT$, COM1-9 and LPT1-9
// (also with the superscript digits 1, 2 and 3): Windows opens the device, not a
// file, for these names whatever extension follows, and also when spaces stand
// between the name and the extension ("con .txt"). Measured with GetFullPathNameW.
bool IsReservedDeviceName(std::wstring_view stem) {
  while (!stem.empty() && stem.back() == L' ') stem.remove_suffix(1);
  static constexpr std::array<std::wstring_view, 6> kPlain = {L"CON", L"PRN",    L"AUX",
                                                              L"NUL", L"CONIN$", L"CONOUT$"};
  for (std::wstring_view name : kPlain) {
    if (text::EqualsIgnoreCase(stem, name)) return true;
  }
  // What remains is three letters and one digit, so "com1" is reserved while "COM" and "COM10"
  // pass.
  if (stem.size() != 4) return false;
  const wchar_t digit = stem[3];
  const bool deviceDigit = (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' ||
                           digit == L'\u00B2' || digit == L'\u00B3';
  const std::wstring_view prefix = stem.substr(0, 3);
  return deviceDigit &&
         (text::EqualsIgnoreCase(prefix, L"COM") || text::EqualsIgnoreCase(prefix, L"LPT"));
}

bool IsSafeSegment(std::wstring_view segment) {
  if (segment.empty() || segment == L"." || segment == L"..") return false;
  // Windows drops trailing dots and spaces when it opens a file, so "a." and "a" would be two
  // paths in a manifest but one file on disk.
  if (segment.back() == L'.' || segment.back() == L' ') return false;
  for (wchar_t c : segment) {
    if (c < 0x20) return false;
    // A backslash would be a separator that the split at '/' does not see, and a colon could name
    // a drive or an alternate data stream.
    if (std::wstring_view(L"<>:\"|?*\\").find(c) != std::wstring_view::npos) return false;
  }
  // The stem ends at the first dot, so "con.tar.gz" is tested as "con". Without a dot, find gives
  // npos and the whole segment is tested.
  return !IsReservedDeviceName(segment.substr(0, segment.find(L'.')));
}

void RequireId(std::wstring_view product, std::wstring_view channel) {
  if (!IsReleaseId(product) || !IsReleaseId(channel)) {
    throw UpdateError("RELEASE_INPUT_INVALID", "product and channel must be 1-32 of a-z 0-9 -");
  }
}

}  // namespace

bool IsSafeRelativePath(std::wstring_view path) {
  if (path.empty() || path.size() > kMaxPathUnits || path.front() == L'/') return false;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find(L'/', start);
    // For the last segment slash is npos, and substr clamps the huge length to the end. "a/b"
    // gives "a" from 0 and "b" from 2; "a/" ends in an empty segment, which is refused.
    const std::wstring_view segment = path.substr(start, slash - start);
    if (!IsSafeSegment(segment)) return false;
    // Only the first segment is compared: ".Release/x" is refused, "data/.release" passes.
    if (start == 0 && text::EqualsIgnoreCase(segment, L".release")) return false;
    if (slash == std::wstring_view::npos) return true;
    start = slash + 1;
  }
}

void RequireInsideFolder(std::wstring_view folderPrefix, std::wstring_view fullPath,
                         std::wstring_view relativePath) {
  // The prefix has to end in a backslash, or "C:\Game" would also accept "C:\Game2\x". A path no
  // longer than the prefix is the folder itself or lies outside it.
  if (fullPath.size() <= folderPrefix.size() ||
      !text::EqualsIgnoreCase(fullPath.substr(0, folderPrefix.size()), folderPrefix)) {
    throw UpdateError("MANIFEST_PATH_INVALID",
                      "'" + text::Utf16ToUtf8(relativePath) + "' leaves the install folder.");
  }
}

void RequireSafeRelativePath(std::wstring_view path) {
  if (!IsSafeRelativePath(path)) {
    throw UpdateError("MANIFEST_PATH_INVALID",
                      "'" + text::Utf16ToUtf8(path) + "' is not a safe relative release path.");
  }
}

std::wstring PointerPath(std::wstring_view product, std::wstring_view channel) {
  RequireId(product, channel);
  return std::wstring(product) + L"/" + std::wstring(channel) + L"/release.json";
}

std::wstring NewsPath(std::wstring_view product, std::wstring_view channel) {
  RequireId(product, channel);
  return std::wstring(product) + L"/" + std::wstring(channel) + L"/news.json";
}

std::wstring ManifestPath(std::wstring_view sha256) {
  if (!crypto::IsSha256Hex(sha256)) throw UpdateError("MANIFEST_INVALID", "bad manifest hash");
  return L"manifests/" + std::wstring(sha256) + L".json";
}

std::wstring ChunkPath(std::wstring_view sha256) {
  if (!crypto::IsSha256Hex(sha256)) throw UpdateError("MANIFEST_INVALID", "bad chunk hash");
  // The first two hex digits become a folder, which spreads the chunks: a hash starting with
  // "ab12" lies under "chunks/ab/".
  return L"chunks/" + std::wstring(sha256.substr(0, 2)) + L"/" + std::wstring(sha256) + L".chunk";
}

}  // namespace dl::release
