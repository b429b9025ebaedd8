// Runs a real child process for a test and collects what it wrote.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dl::testing {

struct ProcessResult {
  std::uint32_t exitCode = 0;
  std::string output;  // standard output and standard error, as written
  bool timedOut = false;
};

// Starts the command line, waits up to timeoutMs for it to end (then ends it) and
// returns its exit code and output. Fails the test if it cannot be started.
ProcessResult RunProcess(const std::wstring& commandLine, std::uint32_t timeoutMs = 30'000);

// Returns a Windows path for a path of the build machine: under Wine a host path
// such as /work/build/x.exe is reached through drive Z:.
std::wstring BuildPath(std::string_view hostPath);

// Returns the argument quoted for a command line when it needs quotes.
std::wstring QuoteArgument(const std::wstring& argument);

}  // namespace dl::testing
