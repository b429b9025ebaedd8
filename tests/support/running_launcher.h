// A launcher process with its own window, for tests that start the launcher the way a
// player does and end it by closing its window.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>

#include "core/handle.h"

namespace dl::testing {

class RunningLauncher {
 public:
  // Starts the command line (no console, no pipes).
  explicit RunningLauncher(const std::wstring& commandLine);
  // Opens a launcher that something else started.
  explicit RunningLauncher(DWORD processId);
  // Ends the process when it still runs.
  ~RunningLauncher();
  RunningLauncher(const RunningLauncher&) = delete;
  RunningLauncher& operator=(const RunningLauncher&) = delete;

  DWORD Id() const { return processId_; }
  // Returns the launcher's main window, waiting up to 20 s for it.
  HWND Window() const;
  bool Running() const;
  // Waits for the process to end; returns its exit code, -1 when it does not end in time.
  long WaitForExit(std::chrono::milliseconds time) const;
  // Closes the window and returns the exit code (-1 when it does not end in 20 s).
  long CloseAndWait() const;

 private:
  UniqueKernelHandle process_;
  DWORD processId_ = 0;
};

// Returns the path of the process's program, empty when it cannot be read.
std::wstring ProgramPath(DWORD processId);

// Returns the id of a process other than `except`, running the program, that shows a
// launcher window; waits up to the time, 0 when none appears.
DWORD WaitForLauncherWindowOf(const std::wstring& program, DWORD except,
                              std::chrono::milliseconds time);

}  // namespace dl::testing
