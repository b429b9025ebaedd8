// Starting and waiting for the processes of a self-update: the swap copy and the
// restarted launcher.
#pragma once

#include <cstdint>
#include <string>

namespace dl::selfupdate {

// Starts the program with the quoted program path plus the argument text as its
// command line, in the working folder, inheriting no handles; tries to break away
// from the caller's job first. Does not wait. Returns whether the process started.
bool StartProcess(const std::wstring& program, const std::wstring& argumentText,
                  const std::wstring& workingFolder);

// Returns 0 when the process is gone (or pid is 0) within the timeout, 1 when it
// still runs or the wait failed. A process that may not be opened is watched
// through process snapshots every 100 ms.
int WaitForProcessExit(std::uint32_t pid, std::int64_t timeoutMs);

// Returns the full path of the running program (the buffer grows until it fits);
// empty when the system cannot tell.
std::wstring RunningProgramPath();

}  // namespace dl::selfupdate
