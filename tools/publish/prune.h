// Removing what no kept release of a source names any more: chunks, manifests and
// history entries. The releases kept are, for every product and channel of the
// source, the one its pointer offers now and the latest others up to the count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/publish/progress.h"

namespace dl::publish {

struct PruneRequest {
  std::wstring sourceFolder;
  // Releases kept per product and channel, the current one included (1 or more).
  std::int64_t keep = 2;
  bool dryRun = false;  // report only
  Progress* progress = nullptr;
};

struct PruneReport {
  // Kept releases, one line each ("duskmere/live sequence 5 (current)").
  std::vector<std::string> kept;
  // Warnings about kept releases that could not be read (they keep nothing).
  std::vector<std::string> warnings;
  // Locations removed ('/' form, relative to the source root), sorted.
  std::vector<std::wstring> removed;
  std::size_t chunks = 0, manifests = 0, history = 0;
  std::int64_t bytes = 0;  // of the removed files
};

// Prunes the source. Throws PublishError, before removing anything, when a current
// pointer, or the manifest it names, cannot be read: then nobody can tell what it
// still needs. Never removes a file that a current pointer names.
PruneReport PruneSource(const PruneRequest& request);

}  // namespace dl::publish
