// What a launcher must fetch to go from one release to the next, for the publishing
// tool's content-defined chunks against fixed 1 MiB chunks and against rsync.
//
// Generates a game-like folder (a few large pack files made of compressed-looking
// assets, many small files) and a second version of it that replaces, inserts and
// deletes assets inside the packs, patches bytes in place, rewrites each pack's
// index, and changes, adds and removes small files. Then, for each chunking:
// the bytes of the second version's distinct chunks that the first version does not
// have (the launcher reuses every chunk it finds in the installed files), plus the
// second manifest (fetched whole for every update). rsync's figure is the "Literal
// data" of `rsync --stats --no-whole-file` from the second version onto a copy of
// the first.
//
//   publish_chunking_bench [work-folder]   (default: /tmp/quillfen-chunking-bench)
//
// Host only; needs rsync on the PATH.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "release/manifest.h"
#include "tools/publish/chunker.h"
#include "tools/publish/documents.h"

namespace {

namespace fsys = std::filesystem;
using dl::publish::ChunkerOptions;

using Bytes = std::string;
using Folder = std::map<std::string, Bytes>;  // relative path -> content

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * 1024;

std::mt19937_64 g_random(20260305);

std::size_t Uniform(std::size_t low, std::size_t high) {
  return std::uniform_int_distribution<std::size_t>(low, high)(g_random);
}

// Asset sizes are log-uniform between these bounds: many small assets, a few large
// ones, as in real packs.
std::size_t g_assetMin = 4 * KiB;
std::size_t g_assetMax = 2 * MiB;

std::size_t AssetSize() {
  const double low = std::log(double(g_assetMin)), high = std::log(double(g_assetMax));
  return static_cast<std::size_t>(
      std::exp(std::uniform_real_distribution<double>(low, high)(g_random)));
}

// Compressed asset data looks random.
Bytes RandomBytes(std::size_t size) {
  Bytes bytes(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t value = g_random();
    std::memcpy(bytes.data() + i, &value, 8);
  }
  for (std::size_t i = size / 8 * 8; i < size; ++i) bytes[i] = static_cast<char>(g_random());
  return bytes;
}

struct Pack {
  Bytes index;                // rewritten whenever an asset moves
  std::vector<Bytes> assets;  // in file order
};

Bytes Flatten(const Pack& pack) {
  Bytes out = pack.index;
  for (const Bytes& asset : pack.assets) out += asset;
  return out;
}

std::string PackName(std::size_t index) {
  return "Content/Paks/pakchunk" + std::to_string(index) + "-Windows.pak";
}

const std::string kExecutable = "Binaries/Win64/DuskmereLegends.exe";

Pack MakePack(std::size_t size) {
  Pack pack;
  pack.index = RandomBytes(16 * KiB);
  std::size_t total = 0;
  while (total < size) {
    pack.assets.push_back(RandomBytes(AssetSize()));
    total += pack.assets.back().size();
  }
  return pack;
}

// A patch as a content update makes it: some assets replaced by new versions of
// another size, some new assets inserted, some deleted, a few bytes changed in
// place (flags, constants), and a new index.
Pack Patch(Pack pack, std::size_t replaced, std::size_t inserted, std::size_t deleted,
           std::size_t bytePatches) {
  for (std::size_t i = 0; i < replaced; ++i) {
    Bytes& asset = pack.assets[Uniform(0, pack.assets.size() - 1)];
    asset = RandomBytes(asset.size() * Uniform(80, 125) / 100);
  }
  for (std::size_t i = 0; i < inserted; ++i) {
    pack.assets.insert(pack.assets.begin() + Uniform(0, pack.assets.size()),
                       RandomBytes(AssetSize()));
  }
  for (std::size_t i = 0; i < deleted; ++i) {
    pack.assets.erase(pack.assets.begin() + Uniform(0, pack.assets.size() - 1));
  }
  for (std::size_t i = 0; i < bytePatches; ++i) {
    Bytes& asset = pack.assets[Uniform(0, pack.assets.size() - 1)];
    const std::size_t length = Uniform(1, 64);
    if (asset.size() <= length) continue;
    const std::size_t at = Uniform(0, asset.size() - length);
    for (std::size_t j = 0; j < length; ++j) asset[at + j] = static_cast<char>(g_random());
  }
  pack.index = RandomBytes(pack.index.size());
  return pack;
}

struct PackChanges {
  std::size_t replaced, inserted, deleted, bytePatches;
};

// Version 1 of the game folder; the packs' assets are kept for the patches.
Folder MakeVersion1(std::vector<Pack>& packs) {
  Folder v1;
  const std::size_t packSizes[] = {96 * MiB, 64 * MiB, 48 * MiB, 32 * MiB};
  for (std::size_t i = 0; i < std::size(packSizes); ++i) {
    packs.push_back(MakePack(packSizes[i]));
    v1[PackName(i)] = Flatten(packs.back());
  }
  for (std::size_t i = 0; i < 600; ++i) {
    v1["Content/Config/file" + std::to_string(i) + ".ini"] = RandomBytes(Uniform(200, 64 * KiB));
  }
  v1[kExecutable] = RandomBytes(40 * MiB);
  return v1;
}

// A content patch: assets replaced, inserted and deleted in three of the four
// packs, a few bytes changed in place, every changed pack's index rewritten; the
// executable relinked (its header and three code regions rewritten in place); 5 %
// of the small files changed, 2 % removed, 20 added.
Folder ContentPatch(const Folder& v1, const std::vector<Pack>& packs) {
  Folder v2 = v1;
  const PackChanges changes[] = {{10, 6, 3, 4}, {6, 4, 2, 2}, {3, 2, 1, 1}};
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    const PackChanges& c = changes[i];
    v2[PackName(i)] = Flatten(Patch(packs[i], c.replaced, c.inserted, c.deleted, c.bytePatches));
  }
  Bytes& exe = v2[kExecutable];
  for (std::size_t i = 0; i < 8; ++i) exe[0x100 + i] = static_cast<char>(g_random());
  for (int region = 0; region < 3; ++region) {
    const std::size_t length = Uniform(64 * KiB, 512 * KiB);
    const Bytes code = RandomBytes(length);
    exe.replace(Uniform(1 * MiB, exe.size() - length), length, code);
  }
  for (std::size_t i = 0; i < 600; ++i) {
    const std::string name = "Content/Config/file" + std::to_string(i) + ".ini";
    const std::size_t roll = Uniform(0, 99);
    if (roll < 5) v2[name] = RandomBytes(Uniform(200, 64 * KiB));
    if (roll >= 5 && roll < 7) v2.erase(name);
  }
  for (std::size_t i = 0; i < 20; ++i) {
    v2["Content/Config/new" + std::to_string(i) + ".ini"] = RandomBytes(Uniform(200, 64 * KiB));
  }
  return v2;
}

// The worst case for any chunking: 200 single bytes changed at random places of
// the packs and nothing else.
Folder ScatteredBytes(const Folder& v1) {
  Folder v2 = v1;
  for (int i = 0; i < 200; ++i) {
    Bytes& pack = v2[PackName(Uniform(0, 3))];
    pack[Uniform(0, pack.size() - 1)] ^= 0x5A;
  }
  return v2;
}

void WriteFolder(const fsys::path& root, const Folder& folder) {
  fsys::remove_all(root);
  for (const auto& [path, bytes] : folder) {
    const fsys::path target = root / path;
    fsys::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }
}

// A chunk's identity for this comparison: 64-bit hash plus size (collisions are
// negligible at these chunk counts).
struct ChunkKey {
  std::size_t hash;
  std::size_t size;
  bool operator==(const ChunkKey&) const = default;
};
struct ChunkKeyHash {
  std::size_t operator()(const ChunkKey& k) const { return k.hash ^ (k.size * 0x9E3779B97F4A7C15); }
};

using Splitter = std::function<std::vector<std::size_t>(std::string_view)>;

struct Result {
  std::size_t chunks = 0;
  std::size_t newChunks = 0;
  std::size_t newBytes = 0;
  std::size_t manifestBytes = 0;
};

Result Compare(const Folder& v1, const Folder& v2, const Splitter& split) {
  std::unordered_set<ChunkKey, ChunkKeyHash> installed;
  for (const auto& [path, bytes] : v1) {
    std::size_t offset = 0;
    for (std::size_t length : split(bytes)) {
      installed.insert({std::hash<std::string_view>()({bytes.data() + offset, length}), length});
      offset += length;
    }
  }
  Result result;
  dl::release::Manifest manifest;
  manifest.product = L"duskmere";
  manifest.channel = L"live";
  manifest.version = L"2.0.0";
  manifest.sequence = 2;
  manifest.launch.executable = L"Binaries/Win64/DuskmereLegends.exe";
  const std::wstring fakeHash(64, L'0');
  std::unordered_set<ChunkKey, ChunkKeyHash> fetched;
  for (const auto& [path, bytes] : v2) {
    dl::release::ManifestFile file{std::wstring(path.begin(), path.end()),
                                   static_cast<std::int64_t>(bytes.size()),
                                   fakeHash,
                                   {}};
    std::size_t offset = 0;
    for (std::size_t length : split(bytes)) {
      const ChunkKey key{std::hash<std::string_view>()({bytes.data() + offset, length}), length};
      ++result.chunks;
      if (!installed.count(key) && fetched.insert(key).second) {
        ++result.newChunks;
        result.newBytes += length;
      }
      file.chunks.push_back({fakeHash, static_cast<std::int64_t>(length)});
      offset += length;
    }
    manifest.files.push_back(std::move(file));
  }
  result.manifestBytes = dl::publish::WriteManifest(manifest).size();
  return result;
}

Splitter ContentDefined(const ChunkerOptions& options) {
  return [options](std::string_view bytes) {
    return dl::publish::ChunkLengths(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, options);
  };
}

Splitter Fixed(std::size_t size) {
  return [size](std::string_view bytes) {
    std::vector<std::size_t> lengths;
    for (std::size_t offset = 0; offset < bytes.size(); offset += size) {
      lengths.push_back(std::min(size, bytes.size() - offset));
    }
    return lengths;
  };
}

struct RsyncFigures {
  std::size_t literal = 0;
  std::size_t sent = 0;
};

std::size_t StatNumber(const std::string& output, const std::string& label) {
  const std::size_t at = output.find(label);
  if (at == std::string::npos) return 0;
  std::string digits;
  for (std::size_t i = at + label.size(); i < output.size() && output[i] != '\n'; ++i) {
    if (std::isdigit(static_cast<unsigned char>(output[i]))) digits += output[i];
    if (output[i] == 'b') break;  // "bytes"
  }
  return digits.empty() ? 0 : std::stoull(digits);
}

RsyncFigures RunRsync(const fsys::path& work) {
  const fsys::path target = work / "installed";
  fsys::remove_all(target);
  fsys::copy(work / "v1", target, fsys::copy_options::recursive);
  const std::string log = (work / "rsync.log").string();
  const std::string command = "rsync -r --delete --no-whole-file --stats '" +
                              (work / "v2").string() + "/' '" + target.string() + "/' > '" + log +
                              "' 2>&1";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "rsync failed; see %s\n", log.c_str());
    std::exit(1);
  }
  std::ifstream in(log);
  const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return {StatNumber(output, "Literal data:"), StatNumber(output, "Total bytes sent:")};
}

// The row marked "(default)" must be the publishing tool's own bounds.
static_assert(dl::publish::kDefaultChunkerOptions.minSize == 64 * KiB &&
              dl::publish::kDefaultChunkerOptions.averageSize == 256 * KiB &&
              dl::publish::kDefaultChunkerOptions.maxSize == 1 * MiB);

double MiBOf(std::size_t bytes) { return static_cast<double>(bytes) / MiB; }

}  // namespace

void RunScenario(const char* title, const fsys::path& work, const Folder& v1, const Folder& v2) {
  std::size_t total1 = 0, total2 = 0;
  for (const auto& f : v1) total1 += f.second.size();
  for (const auto& f : v2) total2 += f.second.size();
  std::printf("== %s\nversion 1: %zu files, %.1f MiB; version 2: %zu files, %.1f MiB\n", title,
              v1.size(), MiBOf(total1), v2.size(), MiBOf(total2));
  WriteFolder(work / "v1", v1);
  WriteFolder(work / "v2", v2);
  const RsyncFigures rsync = RunRsync(work);
  std::printf("rsync --stats: literal data %.2f MiB, total bytes sent %.2f MiB\n",
              MiBOf(rsync.literal), MiBOf(rsync.sent));

  std::printf("%-36s %7s %6s %9s %9s %9s %7s\n", "chunking (min/average/max)", "chunks", "new",
              "chunk MiB", "manif MiB", "fetch MiB", "/rsync");
  struct Row {
    std::string name;
    Splitter split;
  };
  const Row rows[] = {
      {"content-defined 8K/32K/128K", ContentDefined({8 * KiB, 32 * KiB, 128 * KiB})},
      {"content-defined 16K/64K/256K", ContentDefined({16 * KiB, 64 * KiB, 256 * KiB})},
      {"content-defined 32K/128K/512K", ContentDefined({32 * KiB, 128 * KiB, 512 * KiB})},
      {"content-defined 64K/256K/1M (default)", ContentDefined({64 * KiB, 256 * KiB, 1 * MiB})},
      {"content-defined 256K/1M/4M", ContentDefined({256 * KiB, 1 * MiB, 4 * MiB})},
      {"fixed 1 MiB", Fixed(1 * MiB)},
  };
  for (const Row& row : rows) {
    const Result r = Compare(v1, v2, row.split);
    const std::size_t fetch = r.newBytes + r.manifestBytes;
    std::printf("%-36s %7zu %6zu %9.2f %9.2f %9.2f %7.2f\n", row.name.c_str(), r.chunks,
                r.newChunks, MiBOf(r.newBytes), MiBOf(r.manifestBytes), MiBOf(fetch),
                static_cast<double>(fetch) / static_cast<double>(rsync.literal));
  }
  std::printf("(fetch = new chunks + the new manifest; /rsync = fetch / rsync's literal data)\n\n");
}

int main(int argc, char** argv) {
  const fsys::path work = argc > 1 ? argv[1] : "/tmp/quillfen-chunking-bench";
  if (std::system("command -v rsync >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "publish_chunking_bench needs rsync (apt-get install rsync)\n");
    return 1;
  }
  {
    std::vector<Pack> packs;
    const Folder v1 = MakeVersion1(packs);
    RunScenario("content patch, assets of 4 KiB to 2 MiB", work, v1, ContentPatch(v1, packs));
    RunScenario("200 scattered single-byte changes (worst case)", work, v1, ScatteredBytes(v1));
  }
  {
    g_assetMin = 64 * KiB;
    g_assetMax = 16 * MiB;
    std::vector<Pack> packs;
    const Folder v1 = MakeVersion1(packs);
    RunScenario("content patch, assets of 64 KiB to 16 MiB", work, v1, ContentPatch(v1, packs));
  }
  fsys::remove_all(work);
  return 0;
}
