#include "engine/apply.h"

#include <windows.h>

#include <atomic>

#include "core/errors.h"
#include "core/handle.h"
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

// Removes a folder that holds no file at any depth, deepest folders first. A file,
// junction or link anywhere inside stops it with an IoError before that folder is
// touched: only folders that are empty in every sense are removed, nothing a player
// or another program put there.
void RemoveEmptyFolderTree(const std::wstring& folder) {
  const DWORD attributes = ::GetFileAttributesW(fs::LongPath(folder).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    throw fs::PathError("remove directory", folder, ERROR_DIR_NOT_EMPTY);
  }
  // Names are gathered before anything is removed, so that the listing never runs
  // over entries that are going away under it.
  std::vector<std::wstring> subfolders;
  WIN32_FIND_DATAW data;
  const HANDLE find = ::FindFirstFileW(fs::LongPath(folder + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    const UniqueFindHandle owner(find);
    do {
      const std::wstring_view name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const bool plainFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                               !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
      if (!plainFolder) throw fs::PathError("remove directory", folder, ERROR_DIR_NOT_EMPTY);
      subfolders.push_back(folder + L"\\" + std::wstring(name));
    } while (::FindNextFileW(find, &data));
  }
  for (const std::wstring& subfolder : subfolders) RemoveEmptyFolderTree(subfolder);
  fs::RemoveDirectory(folder);
}

// Makes a file's path free when a folder stands there: the other release had files
// under that name (a folder that became a file, or back), and by the time this runs
// they have all been moved aside, leaving at most empty folders.
bool ClearFolderAt(const std::wstring& target) {
  if (!fs::IsDirectory(target)) return false;
  RemoveEmptyFolderTree(target);
  return true;
}

// Moves the file at the target into the backup when there is one.
void MoveAside(const std::wstring& target, const std::wstring& backup) {
  if (!fs::IsFile(target)) return;
  fs::CreateDirectories(fs::Parent(backup));
  fs::Move(target, backup, /*replace=*/false);
  Notify(ApplyStep::kFileMoved);
}

// Undoes what the apply did at one journal entry: the backed-up file goes back, or a
// file that the apply added goes away.
void RestoreEntry(const std::wstring& target, const std::wstring& backup, bool hadOriginal) {
  if (fs::IsFile(backup)) {
    ClearFolderAt(target);
    fs::CreateDirectories(fs::Parent(target));
    fs::Move(backup, target, /*replace=*/true);
  } else if (!hadOriginal && fs::IsFile(target)) {
    fs::RemoveFile(target);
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
  json::Document parsed;
  try {
    parsed = json::Parse(bytes, json::ParseOptions{.maxDepth = 64});
  } catch (const json::SyntaxError&) {
    throw UpdateError(kStateCorrupt, "apply journal is unreadable");
  }
  const json::Value& document = parsed.root();
  if (json::RequireString(kStateCorrupt, document, L"format") != kJournalFormat) {
    throw UpdateError(kStateCorrupt, "unknown journal format");
  }
  ApplyJournal journal;
  journal.sequence = json::RequireInteger(kStateCorrupt, document, L"sequence");
  for (const json::Value& item : json::RequireArray(kStateCorrupt, document, L"entries").items()) {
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
  // Removals go first: a removed file may stand where a new folder must be created
  // (a file that became a folder), and removed files may fill a folder that a new
  // file replaces. The journal lists the entries in the order they are applied.
  for (const std::wstring& path : removals) {
    moves.push_back({L"", resolver.Resolve(path), InstallStore::BackupFile(backupFolder, path)});
    journal.entries.push_back({path, true, true});
  }
  for (const StagedFile& file : staged) {
    const std::wstring target = resolver.Resolve(file.path);
    moves.push_back({file.stagedPath, target, InstallStore::BackupFile(backupFolder, file.path)});
    journal.entries.push_back({file.path, fs::IsFile(target), false});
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
      if (move.from.empty()) {
        MoveAside(move.target, move.backup);
        continue;
      }
      if (ClearFolderAt(move.target)) Notify(ApplyStep::kFolderRemoved);
      MoveAside(move.target, move.backup);
      fs::CreateDirectories(fs::Parent(move.target));
      fs::Move(move.from, move.target, /*replace=*/false);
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
  // The new release's files leave before the removed files come back, whatever order
  // the journal lists them in (journals of earlier versions list the staged files
  // first): a removed file may need the place of a folder that new files fill.
  for (const bool removals : {false, true}) {
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
      if (entry->removal != removals) continue;
      RestoreEntry(resolver.Resolve(entry->path),
                   InstallStore::BackupFile(backupFolder, entry->path), entry->hadOriginal);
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
