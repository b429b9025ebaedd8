// A game folder for launch tests: copies of the stand-in game and bootstrap under
// the names the launcher knows, the game's report, and started processes that are
// always ended when the test ends.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "core/handle.h"
#include "engine/install_store.h"
#include "json/document.h"
#include "launch/process_tree.h"
#include "support/temp_folder.h"

namespace dl::launch::test_game {

inline constexpr wchar_t kGameExe[] = L"DuskmereLegends.exe";
inline constexpr wchar_t kShippingExe[] = L"DuskmereLegends-Win64-Shipping.exe";
inline constexpr wchar_t kBootstrapExe[] = L"start_protected_game.exe";
// A grant of 43 base64url characters and an origin for it.
inline constexpr wchar_t kGrant[] = L"Zm9vYmFyLWdyYW50LXRva2VuLTAxMjM0NTY3ODktX19";
inline constexpr wchar_t kApi[] = L"https://api.duskmere.example";

// Copies the stand-in game to folder\name (creating the folder).
void CopyGame(const std::wstring& folder, const std::wstring& name);
// Copies the stand-in bootstrap to folder\start_protected_game.exe.
void CopyBootstrap(const std::wstring& folder);

// Returns an installed release whose launch command is executable and arguments.
engine::InstalledRelease ReleaseLaunching(const std::wstring& executable,
                                          std::vector<std::wstring> arguments = {});

// Returns the report the stand-in game wrote into folder once its grant is
// handled (waiting up to timeoutMs); an empty document when there is none.
json::Document WaitForGrantReport(const std::wstring& folder, DWORD timeoutMs = 20'000);
// Returns a string member of the report, or "<absent>".
std::string ReportText(const json::Document& report, const wchar_t* name);
// Returns a list member of the report (such as "arguments"); empty when absent.
std::vector<std::wstring> ReportList(const json::Document& report, const wchar_t* name);

// Ends every process started from a folder of this test when destroyed.
class ProcessReaper {
 public:
  ~ProcessReaper();
  // Takes a process to end at the end of the test (the handle stays the caller's).
  void Watch(HANDLE process);
  // Ends processes whose image lies in the folder (descendants the test never saw).
  void WatchFolder(const std::wstring& folder) { folders_.push_back(folder); }

 private:
  std::vector<UniqueKernelHandle> processes_;
  std::vector<std::wstring> folders_;
};

// Starts folder\exe with the arguments, working in the folder; fails the test when
// it cannot. The process is ended at the latest by the reaper.
UniqueKernelHandle StartIn(const std::wstring& folder, const std::wstring& exe,
                           const std::wstring& arguments, ProcessReaper& reaper,
                           DWORD* processId = nullptr);

// Returns the process tree of a game the test started itself (already running, so
// only processes it starts from now on join the tree).
std::shared_ptr<const GameProcessTree> TreeOf(HANDLE process);

// Returns the exit code once the process ended within timeoutMs, or STILL_ACTIVE.
DWORD WaitForExit(HANDLE process, DWORD timeoutMs = 20'000);

}  // namespace dl::launch::test_game
