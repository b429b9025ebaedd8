// The release pointer body: what the signed envelope of a release says.
#include <utility>

#include "core/errors.h"
#include "crypto/sha256.h"
#include "json/accessors.h"
#include "json/reader.h"
#include "release/manifest.h"
#include "release/release_id.h"
#include "text/encoding.h"
#include "text/time.h"
#include "trust/release_trust.h"

namespace dl::trust {

namespace {

constexpr char kPointerInvalid[] = "RELEASE_POINTER_INVALID";
constexpr std::wstring_view kPointerFormat = L"duskmere-release-pointer-v1";
// The body is parsed as a document of its own, since the envelope carries it as base64 text and
// not as nested JSON.
constexpr json::ParseOptions kPointerOptions{4, false, false};

// The one form expiresUtc may take: YYYY-MM-DDTHH:MM:SSZ, digits everywhere else.
bool HasUtcShape(std::wstring_view text) {
  // Each d stands for one digit and any other character must match itself. 2024-01-31T08:00:00Z
  // passes with its 20 characters; a fraction of a second or +00:00 in place of Z fails on length.
  constexpr std::wstring_view kShape = L"dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != kShape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= L'0' && text[i] <= L'9';
    if (kShape[i] == L'd' ? !digit : text[i] != kShape[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::int64_t> ParseUtcSeconds(std::wstring_view text) {
  if (!HasUtcShape(text)) return std::nullopt;
  // The shape leaves only the calendar checks, which the ISO reader makes; every
  // such time is a whole number of seconds well inside a double's exact range.
  const std::optional<double> seconds = text::ParseIsoTimestamp(text);
  // A text of the right shape can still name no real time, such as one with month 13.
  if (!seconds) return std::nullopt;
  return static_cast<std::int64_t>(*seconds);
}

// Makes no signature check itself: VerifyReleasePointer passes it the body that OpenEnvelope
// returned. The expiry is only read here, not compared with the clock.
ReleasePointer ParseReleasePointer(std::string_view bodyBytes) {
  json::Document document;
  try {
    document = json::Parse(bodyBytes, kPointerOptions);
  } catch (const json::SyntaxError&) {
    // Turned into UpdateError so that callers meet the same error code for bad syntax as for bad
    // fields.
    throw UpdateError(kPointerInvalid, "pointer body is malformed");
  }
  const json::Value& body = document.root();
  // Checked before the other fields, so those are read only from a layout this parser knows.
  if (json::RequireString(kPointerInvalid, body, L"format") != kPointerFormat) {
    throw UpdateError(kPointerInvalid, "unknown pointer format");
  }
  ReleasePointer pointer;
  const std::optional<std::int64_t> expires =
      ParseUtcSeconds(json::RequireString(kPointerInvalid, body, L"expiresUtc"));
  if (!expires) throw UpdateError(kPointerInvalid, "pointer body is malformed");
  pointer.expiresUtc = *expires;

  // Each pair joins a member name to the field it fills, so the name serves both the lookup and
  // the error text.
  for (auto [name, target] :
       {std::pair{L"product", &pointer.product}, std::pair{L"channel", &pointer.channel}}) {
    *target = json::RequireString(kPointerInvalid, body, name);
    if (!release::IsReleaseId(*target)) {
      throw UpdateError(kPointerInvalid, "'" + text::Utf16ToUtf8(name) + "' is not a valid id");
    }
  }
  pointer.version = json::RequireString(kPointerInvalid, body, L"version");
  pointer.sequence = json::RequireInteger(kPointerInvalid, body, L"sequence");
  pointer.manifestSha256 = json::RequireString(kPointerInvalid, body, L"manifestSha256");
  pointer.manifestBytes = json::RequireInteger(kPointerInvalid, body, L"manifestBytes");
  // Both ends of the size range are accepted: 1 and kMaxManifestBytes pass, 0 does not. Sequence
  // numbers start at 1. The version has no check here beyond being a required string.
  if (pointer.sequence <= 0 || !crypto::IsSha256Hex(pointer.manifestSha256) ||
      pointer.manifestBytes < 1 || pointer.manifestBytes > release::kMaxManifestBytes) {
    throw UpdateError(kPointerInvalid, "pointer field out of range");
  }
  return pointer;
}

}  // namespace dl::trust
