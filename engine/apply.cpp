#include "engine/apply.h"

#include <atomic>

#include "core/errors.h"
#include "fs/file_system.h"
#include "json/accessors.h"
#include "json/reader.h"
#include "json/writer.h"
#include "release/release_paths.h"

namespace dl::engine {
namespace {

constexpr char kStateCorrupt[] = "INSTALL_STATE_CORRUPT";
constexpr std::wstring_view kJournalFormat = L"duskmere-apply-journal-v1";

std::atomic<ApplyStepObserver> applyStepObserver{nullptr};

void Notify(ApplyStep step) {
  if (const ApplyStepObserver observer = applyStepObserver.load()) observer(step);
}

// Removes the folders that removals left empty, from the deepest up, never the
// install folder itself.
void PruneEmptyFolders(const InstallStore& store, const std::wstring& removedPath) {
  std::wstring folder;
  try {
    folder = fs::Parent(release::ResolveReleasePath(store.Root(), removedPath));
  } catch (const UpdateError&) {
    return;
  }
  while (folder.size() > store.Root().size() && fs::IsDirectory(folder) &&
         fs::IsEmptyDirectory(folder)) {
    try {
      fs::RemoveDirectory(folder);
    } catch (const fs::IoError&) {
      return;
    }
    folder = fs::Parent(folder);
  }
}

}  // namespace

void SetApplyStepObserver(ApplyStepObserver observer) { applyStepObserver.store(observer); }

std::string SerializeJournal(const ApplyJournal& journal) {
  json::Writer writer;
  writer.BeginObject();
  writer.WriteString(L"format", kJournalFormat);
  writer.WriteInteger(L"sequence", journal.sequence);
  writer.BeginArray(L"entries");
  for (const JournalEntry& entry : journal.entries) {
    writer.BeginObject();
    writer.WriteString(L"path", entry.path);
    writer.WriteBoolean(L"hadOriginal", entry.hadOriginal);
    writer.WriteBoolean(L"removal", entry.removal);
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  return writer.Finish();
}

ApplyJournal ParseJournal(const std::string& bytes) {
  json::Value document;
  try {
    document = json::Parse(bytes, json::ParseOptions{.maxDepth = 64});
  } catch (const json::SyntaxError&) {
    throw UpdateError(kStateCorrupt, "apply journal is unreadable");
  }
  if (json::RequireString(kStateCorrupt, document, L"format") != kJournalFormat) {
    throw UpdateError(kStateCorrupt, "unknown journal format");
  }
  ApplyJournal journal;
  journal.sequence = json::RequireInteger(kStateCorrupt, document, L"sequence");
  for (const json::Value& item : json::RequireArray(kStateCorrupt, document, L"entries").items) {
    JournalEntry entry{json::RequireString(kStateCorrupt, item, L"path"),
                       json::RequireBoolean(kStateCorrupt, item, L"hadOriginal"),
                       json::RequireBoolean(kStateCorrupt, item, L"removal")};
    // A journal is our own file; a path that could leave the install folder means it
    // was not written by us, so nothing of it is acted on.
    if (!release::IsSafeRelativePath(entry.path)) {
      throw UpdateError(kStateCorrupt, "apply journal is unreadable");
    }
    journal.entries.push_back(std::move(entry));
  }
  return journal;
}

void Apply(const InstallStore& store, std::int64_t sequence, const std::vector<StagedFile>& staged,
           const std::vector<std::wstring>& removals, const StateProvider& newState) {
  const std::wstring backupFolder = store.BackupFolder(sequence);
  // Every path is resolved before the journal exists, so that nothing but a file
  // operation can fail between the journal and the state.
  struct Move {
    std::wstring from;  // staged file; empty for a removal
    std::wstring target;
    std::wstring backup;
  };
  std::vector<Move> moves;
  ApplyJournal journal{sequence, {}};
  const release::ReleasePathResolver resolver(store.Root());
  for (const StagedFile& file : staged) {
    const std::wstring target = resolver.Resolve(file.path);
    moves.push_back({file.stagedPath, target, InstallStore::BackupFile(backupFolder, file.path)});
    journal.entries.push_back({file.path, fs::IsFile(target), false});
  }
  for (const std::wstring& path : removals) {
    moves.push_back({L"", resolver.Resolve(path), InstallStore::BackupFile(backupFolder, path)});
    journal.entries.push_back({path, true, true});
  }

  // A backup left by an earlier attempt must be gone before the journal names this
  // folder: a rollback would otherwise put its stale copies over good files.
  fs::RemoveTree(backupFolder);
  if (fs::IsDirectory(backupFolder)) {
    throw fs::PathError("remove", backupFolder, ERROR_DIR_NOT_EMPTY);
  }
  fs::WriteFileAtomic(store.JournalFile(), SerializeJournal(journal));
  Notify(ApplyStep::kJournalWritten);

  try {
    for (const Move& move : moves) {
      if (fs::IsFile(move.target)) {
        fs::CreateDirectories(fs::Parent(move.backup));
        fs::Move(move.target, move.backup, /*replace=*/false);
      }
      if (!move.from.empty()) {
        fs::CreateDirectories(fs::Parent(move.target));
        fs::Move(move.from, move.target, /*replace=*/false);
      }
      Notify(ApplyStep::kFileMoved);
    }
    store.WriteState(newState());
  } catch (const fs::IoError& error) {
    Rollback(store, backupFolder, journal.entries);
    throw UpdateError("APPLY_FAILED_ROLLED_BACK",
                      std::string("files could not be replaced (is the game running?); the "
                                  "previous version was restored (") +
                          error.what() + ")");
  }
  Notify(ApplyStep::kStateWritten);
  FinishApply(store, backupFolder, removals);
}

void Rollback(const InstallStore& store, const std::wstring& backupFolder,
              const std::vector<JournalEntry>& entries) {
  const release::ReleasePathResolver resolver(store.Root());
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    const std::wstring target = resolver.Resolve(entry->path);
    const std::wstring backup = InstallStore::BackupFile(backupFolder, entry->path);
    if (fs::IsFile(backup)) {
      fs::CreateDirectories(fs::Parent(target));
      fs::Move(backup, target, /*replace=*/true);
    } else if (!entry->hadOriginal && fs::IsFile(target)) {
      fs::RemoveFile(target);
    }
  }
  // The journal goes last: until it is gone, a crash here makes the next recovery
  // finish this roll-back instead of leaving the backups behind for good.
  fs::RemoveTree(backupFolder);
  fs::RemoveFile(store.JournalFile());
}

void FinishApply(const InstallStore& store, const std::wstring& backupFolder,
                 const std::vector<std::wstring>& removedPaths) {
  // Every step can be done twice, and the journal goes last, so a crash in the
  // middle is finished by the next recovery instead of leaving the backups behind.
  fs::RemoveTree(backupFolder);
  for (const std::wstring& path : removedPaths) PruneEmptyFolders(store, path);
  fs::RemoveTree(store.StagedFilesFolder());
  fs::RemoveFile(store.JournalFile());
}

bool RecoverInterruptedApply(const InstallStore& store) {
  const std::wstring journalFile = store.JournalFile();
  if (!fs::IsFile(journalFile)) return false;
  std::string bytes;
  try {
    bytes = fs::ReadFile(journalFile);
  } catch (const fs::IoError&) {
    throw UpdateError(kStateCorrupt, "apply journal is unreadable");
  }
  const ApplyJournal journal = ParseJournal(bytes);

  std::int64_t installedSequence = 0;
  try {
    if (const auto installed = store.LoadInstalled()) installedSequence = installed->sequence;
  } catch (const UpdateError&) {
    // An unreadable state cannot be the new one: the commit point was not reached.
  }
  const std::wstring backupFolder = store.BackupFolder(journal.sequence);
  if (installedSequence == journal.sequence) {
    std::vector<std::wstring> removed;
    for (const JournalEntry& entry : journal.entries) {
      if (entry.removal) removed.push_back(entry.path);
    }
    FinishApply(store, backupFolder, removed);
  } else {
    Rollback(store, backupFolder, journal.entries);
  }
  return true;
}

}  // namespace dl::engine
