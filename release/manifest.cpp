#include "release/manifest.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "core/errors.h"
#include "crypto/sha256.h"
#include "json/accessors.h"
#include "json/reader.h"
#include "release/release_id.h"
#include "release/release_paths.h"
#include "text/case.h"
#include "text/encoding.h"

namespace dl::release {

namespace {

constexpr char kInvalid[] = "MANIFEST_INVALID";
constexpr std::wstring_view kManifestFormat = L"duskmere-release-manifest-v1";
constexpr json::ParseOptions kManifestOptions{8, false, false};

[[noreturn]] void Fail(const std::string& message) { throw UpdateError(kInvalid, message); }

std::string Quoted(std::wstring_view path) { return "'" + text::Utf16ToUtf8(path) + "'"; }

// Like RequireString, but moves the text out of the document, which is read once and
// thrown away: 600,000 hashes and paths need not be copied.
std::wstring TakeString(json::Value& holder, std::wstring_view name) {
  json::Value* field = json::Find(holder, name);
  if (field == nullptr || field->type != json::ValueType::String || field->hasLoneSurrogate) {
    return json::RequireString(kInvalid, holder, name);  // throws the accessor's message
  }
  return std::move(field->text);
}

std::wstring RequireId(const json::Value& document, const wchar_t* name) {
  std::wstring id = json::RequireString(kInvalid, document, name);
  if (!IsReleaseId(id)) Fail(Quoted(name) + " is not a valid id");
  return id;
}

LaunchCommand ReadLaunch(const json::Value& document) {
  const json::Value& launch = json::RequireObject(kInvalid, document, L"launch");
  LaunchCommand command;
  command.executable = json::RequireString(kInvalid, launch, L"executable");
  RequireSafeRelativePath(command.executable);
  for (const json::Value& argument : json::RequireArray(kInvalid, launch, L"arguments").items) {
    if (argument.type == json::ValueType::Null) Fail("null argument");
    if (argument.type != json::ValueType::String || argument.hasLoneSurrogate) {
      Fail("manifest field has the wrong type");
    }
    command.arguments.push_back(argument.text);
  }
  return command;
}

std::vector<ChunkRef> ReadChunks(json::Value& file, const std::wstring& path) {
  std::vector<ChunkRef> chunks;
  json::RequireArray(kInvalid, file, L"chunks");
  json::Value& list = *json::Find(file, L"chunks");
  chunks.reserve(list.items.size());
  for (json::Value& entry : list.items) {
    ChunkRef chunk;
    chunk.sha256 = TakeString(entry, L"sha256");
    chunk.size = json::RequireInteger(kInvalid, entry, L"size");
    if (!crypto::IsSha256Hex(chunk.sha256) || chunk.size < 1 || chunk.size > kMaxChunkBytes) {
      Fail("bad chunk of " + Quoted(path));
    }
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

ManifestFile ReadFile(json::Value& entry) {
  ManifestFile file;
  file.path = TakeString(entry, L"path");
  RequireSafeRelativePath(file.path);
  return file;
}

void ReadFileContent(json::Value& entry, ManifestFile& file) {
  file.size = json::RequireInteger(kInvalid, entry, L"size");
  file.sha256 = TakeString(entry, L"sha256");
  if (file.size < 0 || !crypto::IsSha256Hex(file.sha256)) {
    Fail("bad size or hash of " + Quoted(file.path));
  }
  file.chunks = ReadChunks(entry, file.path);
  std::int64_t total = 0;
  for (const ChunkRef& chunk : file.chunks) total += chunk.size;
  if (total != file.size) Fail("chunks of " + Quoted(file.path) + " do not add up to its size");
}

// Every folder on the way to a file must not itself be a file. Folders already
// found clean are remembered, so deep trees cost one lookup per new folder.
void RequireNoFileFolderClash(const std::vector<ManifestFile>& files,
                              const std::vector<std::wstring>& upperPaths,
                              const std::unordered_set<std::wstring_view>& upperFiles) {
  std::unordered_set<std::wstring_view> cleanFolders;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::wstring_view upper = upperPaths[i];
    for (size_t slash = upper.rfind(L'/'); slash != std::wstring_view::npos && slash > 0;
         slash = upper.rfind(L'/', slash - 1)) {
      const std::wstring_view folder = upper.substr(0, slash);
      if (cleanFolders.contains(folder)) break;
      if (upperFiles.contains(folder)) {
        Fail(Quoted(std::wstring_view(files[i].path).substr(0, slash)) +
             " is both a file and a folder");
      }
      cleanFolders.insert(folder);
    }
  }
}

}  // namespace

Manifest ParseManifest(std::string_view bytes) {
  if (static_cast<std::int64_t>(bytes.size()) > kMaxManifestBytes) {
    Fail("document is larger than 64 MiB");
  }
  json::Value document;
  try {
    document = json::Parse(bytes, kManifestOptions);
  } catch (const json::SyntaxError&) {
    Fail("manifest is not valid JSON");
  }
  if (json::RequireString(kInvalid, document, L"format") != kManifestFormat) Fail("unknown format");

  Manifest manifest;
  manifest.product = RequireId(document, L"product");
  manifest.channel = RequireId(document, L"channel");
  manifest.version = json::RequireString(kInvalid, document, L"version");
  if (manifest.version.empty() || manifest.version.size() > 64) {
    Fail("version must be 1 to 64 characters");
  }
  manifest.sequence = json::RequireInteger(kInvalid, document, L"sequence");
  if (manifest.sequence < 1) Fail("sequence must be positive");
  manifest.launch = ReadLaunch(document);

  json::RequireArray(kInvalid, document, L"files");
  json::Value& entries = *json::Find(document, L"files");
  // Upper-cased paths are the identity of a file on a case-insensitive disk; the
  // views in the set point into upperPaths, which is sized up front so they stay put.
  const size_t count = std::min(entries.items.size(), kMaxManifestFiles + 1);
  std::vector<std::wstring> upperPaths;
  upperPaths.reserve(count);
  std::unordered_set<std::wstring_view> upperFiles;
  upperFiles.reserve(count);
  manifest.files.reserve(count);
  for (json::Value& entry : entries.items) {
    if (manifest.files.size() == kMaxManifestFiles) Fail("too many files");
    ManifestFile file = ReadFile(entry);
    upperPaths.push_back(text::ToUpperInvariant(file.path));
    if (!upperFiles.insert(upperPaths.back()).second) {
      Fail("duplicate path " + Quoted(file.path));
    }
    ReadFileContent(entry, file);
    manifest.files.push_back(std::move(file));
  }
  RequireNoFileFolderClash(manifest.files, upperPaths, upperFiles);
  if (!upperFiles.contains(text::ToUpperInvariant(manifest.launch.executable))) {
    Fail("the launch executable is not a file of the release");
  }
  // Publishers write their files sorted, and a stable sort leaves a sorted list as it
  // is: one pass of comparisons then replaces a merge sort that moves every file
  // about eighteen times.
  const auto byPath = [](const ManifestFile& a, const ManifestFile& b) { return a.path < b.path; };
  if (!std::is_sorted(manifest.files.begin(), manifest.files.end(), byPath)) {
    std::stable_sort(manifest.files.begin(), manifest.files.end(), byPath);
  }
  return manifest;
}

}  // namespace dl::release
