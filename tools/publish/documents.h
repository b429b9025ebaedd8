// The documents a release source holds, written exactly as the launcher reads them:
// the release manifest, the release pointer body and the signed envelope.
#pragma once

#include <string>
#include <string_view>

#include "release/manifest.h"
#include "trust/release_trust.h"

namespace dl::publish {

// Returns the manifest as compact UTF-8 JSON (no white space: it is fetched whole
// for every update, so every byte counts), files in the order given.
std::string WriteManifest(const release::Manifest& manifest);

// Returns the pointer body as compact UTF-8 JSON. expiresUtc must lie in the years
// 1 to 9999 (std::invalid_argument otherwise).
std::string WritePointerBody(const trust::ReleasePointer& pointer);

// Returns a signed envelope: format, algorithm, keyId, the body and the raw 64-byte
// signature in base64, one member per line.
std::string WriteEnvelope(std::wstring_view format, std::wstring_view keyId, std::string_view body,
                          std::string_view signature);

}  // namespace dl::publish
