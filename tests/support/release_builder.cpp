/*
 * Turns a short draft into a signed release from the bottom up: the chunks are written first,
 * their hashes go into the manifest, the manifest's hash and length go into the pointer body, and
 * the signed body becomes the envelope. Chunks and manifests are stored at paths derived from the
 * SHA-256 of their bytes, while the pointer's path comes from product and channel. The folder,
 * chunker and key pair are fixed when the builder is constructed, so successive releases from one
 * builder share a signer.
 */
#include "support/release_builder.h"

#include <stdexcept>

#include "crypto/base64.h"
#include "crypto/sha256.h"
#include "fs/file_system.h"
#include "json/writer.h"
#include "release/release_paths.h"
#include "text/encoding.h"

namespace dl::testing {
namespace {

// EscapeUtf8 appends to out, so the opening quote stays in place and the result is a complete JSON
// string literal.
std::string Quoted(std::wstring_view text) {
  std::string out = "\"";
  json::EscapeUtf8(text, out);
  return out + "\"";
}

// Both the manifest and the pointer take their version from here, which keeps them in agreement:
// an empty version with sequence 7 gives "1.0.7" in both.
std::wstring Version(const ReleaseDraft& draft) {
  return draft.version.empty() ? L"1.0." + std::to_wstring(draft.sequence) : draft.version;
}

std::wstring HexOf(std::string_view bytes) {
  return text::Utf8ToUtf16(crypto::Sha256Hex(bytes)).text;
}

}  // namespace

Chunker FixedSizeChunker(std::int64_t chunkSize) {
  // The size is captured by value because the returned function outlives this call. It must be
  // positive, or the offset would not advance. With 4096, a content of 10000 bytes gives 4096,
  // 4096 and 1808; an empty content gives no sizes.
  return [chunkSize](std::string_view content) {
    std::vector<std::int64_t> sizes;
    for (std::size_t offset = 0; offset < content.size(); offset += chunkSize) {
      sizes.push_back(std::min<std::int64_t>(chunkSize, content.size() - offset));
    }
    return sizes;
  };
}

// The writer of the launcher's own documents has no nested objects or arrays of
// strings, so the manifest is put together here from its escaping.
std::string ManifestDocument(const ReleaseDraft& draft,
                             const std::vector<release::ManifestFile>& files) {
  // Publish hashes exactly these bytes and stores the document under that hash, so even a change
  // of whitespace or field order here gives a release a different manifest hash and path.
  std::string out = "{\n  \"format\": \"duskmere-release-manifest-v1\",\n";
  out += "  \"product\": " + Quoted(draft.product) + ",\n";
  out += "  \"channel\": " + Quoted(draft.channel) + ",\n";
  out += "  \"version\": " + Quoted(Version(draft)) + ",\n";
  out += "  \"sequence\": " + std::to_string(draft.sequence) + ",\n";
  // An explicit executable wins over the first file's path; with neither, the field is still
  // written, as an empty string.
  const std::wstring executable = !draft.launchExecutable.empty()
                                      ? draft.launchExecutable
                                      : (draft.files.empty() ? L"" : draft.files.front().path);
  out += "  \"launch\": {\"executable\": " + Quoted(executable) + ", \"arguments\": [";
  for (std::size_t i = 0; i < draft.arguments.size(); ++i) {
    out += (i ? ", " : "") + Quoted(draft.arguments[i]);
  }
  out += "]},\n  \"files\": [";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const release::ManifestFile& file = files[i];
    out += i ? ",\n    {" : "\n    {";
    out += "\"path\": " + Quoted(file.path) + ", \"size\": " + std::to_string(file.size) +
           ", \"sha256\": " + Quoted(file.sha256) + ", \"chunks\": [";
    // A file of no bytes has no chunks with the fixed-size chunker, so this loop adds nothing and
    // the array is written as [].
    for (std::size_t c = 0; c < file.chunks.size(); ++c) {
      out += (c ? ", " : "") + std::string("{\"sha256\": ") + Quoted(file.chunks[c].sha256) +
             ", \"size\": " + std::to_string(file.chunks[c].size) + "}";
    }
    out += "]}";
  }
  out += files.empty() ? "]\n}" : "\n  ]\n}";
  return out;
}

// The hash and the byte count tie the pointer to one exact manifest, so both must be taken from
// the final document, after its last edit.
std::string PointerBody(const ReleaseDraft& draft, std::wstring_view manifestSha256,
                        std::int64_t manifestBytes) {
  json::Writer writer;
  writer.BeginObject();
  writer.WriteString(L"format", L"duskmere-release-pointer-v1");
  writer.WriteString(L"expiresUtc", text::Utf8ToUtf16(draft.expiresUtc).text);
  writer.WriteString(L"product", draft.product);
  writer.WriteString(L"channel", draft.channel);
  writer.WriteString(L"version", Version(draft));
  writer.WriteInteger(L"sequence", draft.sequence);
  writer.WriteString(L"manifestSha256", manifestSha256);
  writer.WriteInteger(L"manifestBytes", manifestBytes);
  writer.EndObject();
  return writer.Finish();
}

// The signature is computed over the raw body bytes, not over their Base64 text, so a reader has
// to decode the body before verifying it. The key id is written as given and must name the
// signer's key for a lookup by id to find the right one.
std::string SignedEnvelope(const TestSigner& signer, std::wstring_view keyId, std::string_view body,
                           std::string_view format) {
  json::Writer writer;
  writer.BeginObject();
  writer.WriteString(L"format", text::Utf8ToUtf16(format).text);
  writer.WriteString(L"algorithm", L"ECDSA-P256-SHA256");
  writer.WriteString(L"keyId", keyId);
  writer.WriteString(L"body", text::Utf8ToUtf16(crypto::Base64Encode(body)).text);
  writer.WriteString(L"signature", text::Utf8ToUtf16(crypto::Base64Encode(signer.Sign(body))).text);
  writer.EndObject();
  return writer.Finish();
}

std::string PatternBytes(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  // The added 1 makes seed 0 start from state 1. From state 0 the shifts and XORs below would stay
  // at 0 and produce nothing but zero bytes.
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& c : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // The cast keeps the low 8 bits of the 32-bit state, so each output byte costs one full round.
    c = static_cast<char>(state);
  }
  return out;
}

// The key is read from signer_, which works because signer_ is declared before key_ in the class
// and members are initialized in declaration order. An empty chunker is replaced here, since
// calling an empty std::function would throw.
ReleaseBuilder::ReleaseBuilder(std::wstring sourceFolder, Chunker chunker)
    : folder_(std::move(sourceFolder)),
      chunker_(chunker ? std::move(chunker) : FixedSizeChunker(4096)),
      key_(crypto::ParseTrustedKey(signer_.PublicKeyPem())) {}

void ReleaseBuilder::WriteDocument(std::wstring_view relativePath, std::string_view bytes) const {
  std::wstring path = folder_ + L"\\";
  // Release paths use '/', so each one becomes a backslash: "a/b" lands in folder_\a\b. The parent
  // folders are created next, before the file is written into them.
  for (const wchar_t c : relativePath) path += c == L'/' ? L'\\' : c;
  fs::CreateDirectories(fs::Parent(path));
  fs::WriteFile(path, bytes);
}

std::vector<release::ManifestFile> ReleaseBuilder::WriteChunks(const ReleaseDraft& draft) const {
  std::vector<release::ManifestFile> files;
  for (const DraftFile& source : draft.files) {
    // Size and hash describe the whole content; the chunk list starts empty and is filled below in
    // file order.
    release::ManifestFile file{
        source.path, static_cast<std::int64_t>(source.content.size()), HexOf(source.content), {}};
    std::size_t offset = 0;
    // The chunker's sizes must add up to the content length. Each size is recorded as given, while
    // substr would clip a piece that runs past the end. For 10000 bytes in 4096-byte pieces the
    // offsets are 0, 4096 and 8192.
    for (const std::int64_t size : chunker_(source.content)) {
      const std::string_view bytes = std::string_view(source.content).substr(offset, size);
      file.chunks.push_back({HexOf(bytes), size});
      // Equal pieces have equal hashes and so share one path; writing such a chunk again puts the
      // same bytes there.
      WriteDocument(release::ChunkPath(file.chunks.back().sha256), bytes);
      offset += size;
    }
    files.push_back(std::move(file));
  }
  return files;
}

PublishedRelease ReleaseBuilder::Publish(const ReleaseDraft& draft) const {
  PublishedRelease published;
  // The chunks have to be written first, because the manifest lists the hashes that WriteChunks
  // returns.
  published.manifestBytes = ManifestDocument(draft, WriteChunks(draft));
  published.manifestSha256 = HexOf(published.manifestBytes);
  WriteDocument(release::ManifestPath(published.manifestSha256), published.manifestBytes);
  published.pointerBody = PointerBody(draft, published.manifestSha256,
                                      static_cast<std::int64_t>(published.manifestBytes.size()));
  published.envelope = SignedEnvelope(signer_, key_.keyId, published.pointerBody);
  // The pointer goes last, so by the time it names the new manifest, that manifest and its chunks
  // are already in the folder.
  WriteDocument(release::PointerPath(draft.product, draft.channel), published.envelope);
  // Parsing the written bytes, instead of copying the draft, gives the test the manifest as a
  // reader of the release would see it.
  published.manifest = release::ParseManifest(published.manifestBytes);
  return published;
}

trust::ReleaseTrust ReleaseBuilder::Trust() const { return trust::ReleaseTrust({key_}, {}); }

}  // namespace dl::testing
