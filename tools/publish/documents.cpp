/*
 * Builds JSON text by appending to one string, with no document tree in between. The small helpers
 * in the unnamed namespace write quotes, names and values, while their callers place the commas
 * and brackets. WriteManifest and WritePointerBody produce compact bodies, and WriteEnvelope wraps
 * a finished body and its signature in base64. Member order is fixed in the code, so equal input
 * gives equal bytes, which matters because these bytes get hashed and signed.
 */
#include "tools/publish/documents.h"

#include <stdexcept>

#include "crypto/base64.h"
#include "json/writer.h"
#include "text/time.h"

namespace dl::publish {

namespace {

// Small JSON helpers: the shared Writer writes indented documents and keeps arrays
// to objects, while these documents are compact and hold arrays of strings.
void String(std::string& out, std::wstring_view text) {
  out += '"';
  json::EscapeUtf8(text, out);
  out += '"';
}

// The name is copied without escaping, so it must be a plain literal with no quote, backslash or
// control character.
void Name(std::string& out, std::string_view name) {
  out += '"';
  out += name;
  out += "\":";
}

void StringMember(std::string& out, std::string_view name, std::wstring_view text) {
  Name(out, name);
  String(out, text);
}

void IntegerMember(std::string& out, std::string_view name, std::int64_t value) {
  Name(out, name);
  out += std::to_string(value);
}

// A file without chunks still gets its array, as in
// {"path":"a","size":0,"sha256":"...","chunks":[]}.
void WriteFile(std::string& out, const release::ManifestFile& file) {
  out += '{';
  StringMember(out, "path", file.path);
  out += ',';
  IntegerMember(out, "size", file.size);
  out += ',';
  StringMember(out, "sha256", file.sha256);
  out += ",\"chunks\":[";
  for (std::size_t i = 0; i < file.chunks.size(); ++i) {
    if (i) out += ',';
    out += '{';
    StringMember(out, "sha256", file.chunks[i].sha256);
    out += ',';
    IntegerMember(out, "size", file.chunks[i].size);
    out += '}';
  }
  out += "]}";
}

}  // namespace

std::string WriteManifest(const release::Manifest& manifest) {
  std::string out = "{\"format\":\"duskmere-release-manifest-v1\",";
  StringMember(out, "product", manifest.product);
  out += ',';
  StringMember(out, "channel", manifest.channel);
  out += ',';
  StringMember(out, "version", manifest.version);
  out += ',';
  IntegerMember(out, "sequence", manifest.sequence);
  out += ",\"launch\":{";
  StringMember(out, "executable", manifest.launch.executable);
  out += ",\"arguments\":[";
  for (std::size_t i = 0; i < manifest.launch.arguments.size(); ++i) {
    if (i) out += ',';
    String(out, manifest.launch.arguments[i]);
  }
  out += "]},\"files\":[";
  for (std::size_t i = 0; i < manifest.files.size(); ++i) {
    if (i) out += ',';
    WriteFile(out, manifest.files[i]);
  }
  out += "]}";
  return out;
}

std::string WritePointerBody(const trust::ReleasePointer& pointer) {
  // The year is checked before any text is built, so a time outside four-digit years throws
  // instead of reaching the document.
  const std::int64_t year = text::CivilFromSeconds(pointer.expiresUtc).year;
  if (year < 1 || year > 9999) throw std::invalid_argument("expiry outside the years 1 to 9999");
  const std::wstring expires = text::FormatUtc(pointer.expiresUtc);
  std::string out = "{\"format\":\"duskmere-release-pointer-v1\",";
  StringMember(out, "expiresUtc", expires);
  out += ',';
  StringMember(out, "product", pointer.product);
  out += ',';
  StringMember(out, "channel", pointer.channel);
  out += ',';
  StringMember(out, "version", pointer.version);
  out += ',';
  IntegerMember(out, "sequence", pointer.sequence);
  out += ',';
  StringMember(out, "manifestSha256", pointer.manifestSha256);
  out += ',';
  IntegerMember(out, "manifestBytes", pointer.manifestBytes);
  out += '}';
  return out;
}

// The signature must have been made over exactly the bytes in body. Base64 carries them unchanged,
// so the line breaks of the envelope around them do not affect what was signed.
std::string WriteEnvelope(std::wstring_view format, std::wstring_view keyId, std::string_view body,
                          std::string_view signature) {
  std::string out = "{\n  ";
  StringMember(out, "format", format);
  out += ",\n  \"algorithm\":\"ECDSA-P256-SHA256\",\n  ";
  StringMember(out, "keyId", keyId);
  // Base64 text holds no character that JSON needs escaped, so it goes between the quotes
  // directly.
  out += ",\n  \"body\":\"" + crypto::Base64Encode(body) + "\",\n  \"signature\":\"" +
         crypto::Base64Encode(signature) + "\"\n}\n";
  return out;
}

}  // namespace dl::publish
