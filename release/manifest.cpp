#include "release/manifest.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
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
  for (const json::Value& argument : json::RequireArray(kInvalid, launch, L"arguments").items()) {
    if (argument.type() == json::ValueType::Null) Fail("null argument");
    if (argument.type() != json::ValueType::String || argument.hasLoneSurrogate()) {
      Fail("manifest field has the wrong type");
    }
    command.arguments.push_back(argument.text().ToUtf16());
  }
  return command;
}

// The members a file or chunk entry is read from, found in one pass over its members
// instead of one search per field. The last of several members with one name wins,
// as in json::Find; a field left null is missing (or the entry is not an object), and
// the accessors then throw their usual message.
struct EntryFields {
  const json::Value* path = nullptr;
  const json::Value* size = nullptr;
  const json::Value* sha256 = nullptr;
  const json::Value* chunks = nullptr;
};

EntryFields FindEntryFields(const json::Value& entry) {
  EntryFields fields;
  for (const json::Member& member : entry.members()) {
    // The names are ASCII, so their stored UTF-8 compares byte for byte.
    const std::string_view name = member.name().bytes();
    if (name == "path") {
      fields.path = &member.value();
    } else if (name == "size") {
      fields.size = &member.value();
    } else if (name == "sha256") {
      fields.sha256 = &member.value();
    } else if (name == "chunks") {
      fields.chunks = &member.value();
    }
  }
  return fields;
}

// Returns the text of a String field already found; throws the accessor's message for
// a missing or mistyped field.
std::wstring StringField(const json::Value* field, const json::Value& holder,
                         std::wstring_view name) {
  if (field == nullptr || field->type() != json::ValueType::String || field->hasLoneSurrogate()) {
    return json::RequireString(kInvalid, holder, name);
  }
  return field->text().ToUtf16();
}

std::int64_t IntegerField(const json::Value* field, const json::Value& holder,
                          std::wstring_view name) {
  if (field != nullptr) {
    if (const std::optional<std::int64_t> number = json::AsInteger(*field)) return *number;
  }
  return json::RequireInteger(kInvalid, holder, name);  // throws the accessor's message
}

std::vector<ChunkRef> ReadChunks(const json::Value* list, const json::Value& file,
                                 const std::wstring& path) {
  if (list == nullptr || list->type() != json::ValueType::Array) {
    json::RequireArray(kInvalid, file, L"chunks");  // throws the accessor's message
  }
  std::vector<ChunkRef> chunks;
  chunks.reserve(list->items().size());
  for (const json::Value& entry : list->items()) {
    const EntryFields fields = FindEntryFields(entry);
    ChunkRef chunk;
    chunk.sha256 = StringField(fields.sha256, entry, L"sha256");
    chunk.size = IntegerField(fields.size, entry, L"size");
    if (!crypto::IsSha256Hex(chunk.sha256) || chunk.size < 1 || chunk.size > kMaxChunkBytes) {
      Fail("bad chunk of " + Quoted(path));
    }
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

void ReadFileContent(const json::Value& entry, const EntryFields& fields, ManifestFile& file) {
  file.size = IntegerField(fields.size, entry, L"size");
  file.sha256 = StringField(fields.sha256, entry, L"sha256");
  if (file.size < 0 || !crypto::IsSha256Hex(file.sha256)) {
    Fail("bad size or hash of " + Quoted(file.path));
  }
  file.chunks = ReadChunks(fields.chunks, entry, file.path);
  std::int64_t total = 0;
  for (const ChunkRef& chunk : file.chunks) total += chunk.size;
  if (total != file.size) Fail("chunks of " + Quoted(file.path) + " do not add up to its size");
}

// The upper-cased paths of the files, which are their identity on a case-insensitive
// disk, kept in one buffer and keyed by an open-addressing table of offsets: 200,000
// paths then cost neither a string nor a hash node each.
class UpperPathSet {
 public:
  explicit UpperPathSet(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
    text_.reserve(expected * 32);
  }

  // Appends the upper-cased form of path and returns its index.
  std::size_t Add(std::wstring_view path) {
    const std::size_t offset = text_.size();
    bool ascii = true;
    for (const wchar_t c : path) ascii = ascii && c < 0x80;
    if (ascii) {
      text_.append(path);
      for (std::size_t i = offset; i < text_.size(); ++i) {
        if (text_[i] >= L'a' && text_[i] <= L'z') text_[i] = static_cast<wchar_t>(text_[i] - 32);
      }
    } else {
      text_ += text::ToUpperInvariant(path);
    }
    keys_.push_back({offset, text_.size() - offset});
    return keys_.size() - 1;
  }

  std::wstring_view Key(std::size_t index) const {
    return std::wstring_view(text_).substr(keys_[index].offset, keys_[index].length);
  }

  // Enters key index into the set; returns false when an equal key is already in it.
  bool Insert(std::size_t index) {
    const std::wstring_view key = Key(index);
    const std::uint64_t hash = Hash(key);
    for (std::size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[at];
      if (slot.index == kEmpty) {
        slot = {hash, index};
        if (++used_ * 2 > slots_.size()) Grow();
        return true;
      }
      if (slot.hash == hash && Key(slot.index) == key) return false;
    }
  }

  bool Contains(std::wstring_view key) const {
    const std::uint64_t hash = Hash(key);
    for (std::size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[at];
      if (slot.index == kEmpty) return false;
      if (slot.hash == hash && Key(slot.index) == key) return true;
    }
  }

 private:
  static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
  struct Slot {
    std::uint64_t hash = 0;
    std::size_t index = kEmpty;
  };
  struct KeyRange {
    std::size_t offset;
    std::size_t length;
  };

  static std::uint64_t Hash(std::wstring_view key) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the code units
    for (const wchar_t c : key) hash = (hash ^ static_cast<std::uint64_t>(c)) * 1099511628211ull;
    return hash ^ (hash >> 32);
  }

  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.index == kEmpty) continue;
      std::size_t at = slot.hash & (slots_.size() - 1);
      while (slots_[at].index != kEmpty) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = slot;
    }
  }

  std::wstring text_;
  std::vector<KeyRange> keys_;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// Every folder on the way to a file must not itself be a file. Folders already
// found clean are remembered, so deep trees cost one lookup per new folder.
void RequireNoFileFolderClash(const std::vector<ManifestFile>& files,
                              const UpperPathSet& upperFiles) {
  std::unordered_set<std::wstring_view> cleanFolders;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::wstring_view upper = upperFiles.Key(i);
    for (size_t slash = upper.rfind(L'/'); slash != std::wstring_view::npos && slash > 0;
         slash = upper.rfind(L'/', slash - 1)) {
      const std::wstring_view folder = upper.substr(0, slash);
      if (cleanFolders.contains(folder)) break;
      if (upperFiles.Contains(folder)) {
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
  json::Document parsed;
  try {
    parsed = json::Parse(bytes, kManifestOptions);
  } catch (const json::SyntaxError&) {
    Fail("manifest is not valid JSON");
  }
  const json::Value& document = parsed.root();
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

  const std::span<const json::Value> entries =
      json::RequireArray(kInvalid, document, L"files").items();
  const size_t count = std::min(entries.size(), kMaxManifestFiles + 1);
  UpperPathSet upperFiles(count);
  manifest.files.reserve(count);
  for (const json::Value& entry : entries) {
    if (manifest.files.size() == kMaxManifestFiles) Fail("too many files");
    const EntryFields fields = FindEntryFields(entry);
    ManifestFile file;
    file.path = StringField(fields.path, entry, L"path");
    RequireSafeRelativePath(file.path);
    if (!upperFiles.Insert(upperFiles.Add(file.path))) Fail("duplicate path " + Quoted(file.path));
    ReadFileContent(entry, fields, file);
    manifest.files.push_back(std::move(file));
  }
  RequireNoFileFolderClash(manifest.files, upperFiles);
  if (!upperFiles.Contains(text::ToUpperInvariant(manifest.launch.executable))) {
    Fail("the launch executable is not a file of the release");
  }
  // Publishers write their files sorted, so one pass of comparisons usually settles
  // it. Otherwise the order is sorted by index and each file moved once, instead of
  // a merge sort moving every file record about eighteen times. No two paths are
  // equal (their upper-cased forms are unique), so any sort gives the one order.
  const auto byPath = [](const ManifestFile& a, const ManifestFile& b) { return a.path < b.path; };
  if (!std::is_sorted(manifest.files.begin(), manifest.files.end(), byPath)) {
    std::vector<std::uint32_t> order(manifest.files.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return manifest.files[a].path < manifest.files[b].path;
    });
    std::vector<ManifestFile> sorted;
    sorted.reserve(order.size());
    for (const std::uint32_t i : order) sorted.push_back(std::move(manifest.files[i]));
    manifest.files = std::move(sorted);
  }
  return manifest;
}

}  // namespace dl::release
