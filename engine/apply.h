// The journaled replacement of the install's files: the apply journal, moving staged
// files into place with backups, and the two ways out of an interrupted apply
// (rolling back, or finishing the clean-up once the state was written).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/install_store.h"

namespace dl::engine {

// One file touched by an apply, in apply order.
struct JournalEntry {
  std::wstring path;  // relative release path
  bool hadOriginal = false;
  bool removal = false;
};

struct ApplyJournal {
  std::int64_t sequence = 0;
  std::vector<JournalEntry> entries;
};

// A file built in staging and the release path it replaces.
struct StagedFile {
  std::wstring path;
  std::wstring stagedPath;
};

// Durable steps of an apply, reported to the observer (crash tests stop a real
// process there): the journal; each move of a file (a removed or replaced file into
// the backup, a staged file into place); each emptied folder removed where a staged
// file goes; the state.
enum class ApplyStep { kJournalWritten, kFileMoved, kFolderRemoved, kStateWritten };
using ApplyStepObserver = void (*)(ApplyStep);
// Sets the process-wide observer of apply steps (null for none).
void SetApplyStepObserver(ApplyStepObserver observer);

// Returns the serialised apply-journal.json.
std::string SerializeJournal(const ApplyJournal& journal);
// Parses apply-journal.json; throws UpdateError INSTALL_STATE_CORRUPT.
ApplyJournal ParseJournal(const std::string& bytes);

// Returns the new state once every file is in place; called after the moves.
using StateProvider = std::function<InstalledRelease()>;

// Moves the removed files out, then the staged files into place (each after its
// old file and any emptied folder standing at its path), with backups, under the
// journal; writes the state (the commit point) and cleans up. Any IoError before
// the commit rolls back and becomes APPLY_FAILED_ROLLED_BACK.
void Apply(const InstallStore& store, std::int64_t sequence, const std::vector<StagedFile>& staged,
           const std::vector<std::wstring>& removals, const StateProvider& newState);

// Takes the new release's files out (backed-up ones go back, added ones are
// deleted), then puts the removed files back, clearing emptied folders that stand
// where they belong; then drops the backup folder and the journal. Its own errors
// propagate (the journal stays).
void Rollback(const InstallStore& store, const std::wstring& backupFolder,
              const std::vector<JournalEntry>& entries);

// Drops the journal and the backups, prunes folders emptied by removals and the
// staged files.
void FinishApply(const InstallStore& store, const std::wstring& backupFolder,
                 const std::vector<std::wstring>& removedPaths);

// Repairs an interrupted apply found through its journal; returns whether there
// was one. Call under the install lock before reading the state.
bool RecoverInterruptedApply(const InstallStore& store);

}  // namespace dl::engine
