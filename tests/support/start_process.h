// Starting a child process from a test, with Wine's passing start failures retried.
#pragma once

#include <windows.h>

#include <string>

namespace dl::testing {

// CreateProcessW with the arguments that tests vary. Under Wine a start fails now and
// then with ERROR_INTERNAL_ERROR (the new process dies before it reports in, seen when
// the machine is busy or one process was just killed while starting); the same start
// succeeds a moment later, so that error alone is retried. Returns false with the last
// error set when the process did not start.
bool StartProcess(const wchar_t* application, std::wstring& commandLine, bool inheritHandles,
                  DWORD flags, STARTUPINFOW& startup, PROCESS_INFORMATION& info);

}  // namespace dl::testing
