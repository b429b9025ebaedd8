// grant_intruder.exe: a program of the player's that goes for the launch grant
// without being the game. It opens the grant pipe as soon as it exists and either
// reads what it is given or closes the pipe again at once.
//
//   grant_intruder.exe --pipe NAME --report FILE [--hide] [--close-at-once]
//                      [--wait SECONDS]
//
// --hide replaces its process's DACL with an empty protected one first, so that
// nobody can open the process to read its image path. It keeps trying to open the
// pipe for --wait seconds (20 unless told), then writes FILE:
// {"opened":"yes"|"no","hidden":"yes"|"no"|error,"receivedBytes":N,"received":TEXT}.
// Exit codes: 0 done, 2 bad arguments.
#include <windows.h>

#include <aclapi.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "core/handle.h"
#include "fs/file_system.h"
#include "json/writer.h"
#include "text/encoding.h"

namespace {

struct Options {
  std::wstring pipe;
  std::wstring report;
  bool hide = false;
  bool closeAtOnce = false;
  DWORD waitMs = 20'000;
};

bool ReadOptions(Options& options) {
  int count = 0;
  dl::UniqueLocalMemory argv(::CommandLineToArgvW(::GetCommandLineW(), &count));
  if (!argv) return false;
  const auto* args = static_cast<wchar_t**>(argv.Get());
  for (int i = 1; i < count; ++i) {
    const std::wstring argument = args[i];
    const bool hasValue = i + 1 < count;
    if (argument == L"--pipe" && hasValue) {
      options.pipe = args[++i];
    } else if (argument == L"--report" && hasValue) {
      options.report = args[++i];
    } else if (argument == L"--wait" && hasValue) {
      options.waitMs = static_cast<DWORD>(std::wcstoul(args[++i], nullptr, 10) * 1000);
    } else if (argument == L"--hide") {
      options.hide = true;
    } else if (argument == L"--close-at-once") {
      options.closeAtOnce = true;
    } else {
      return false;
    }
  }
  return !options.pipe.empty() && !options.report.empty();
}

std::string HideThisProcess() {
  ACL empty{};
  if (!::InitializeAcl(&empty, sizeof(empty), ACL_REVISION))
    return std::to_string(::GetLastError());
  const DWORD error =
      ::SetSecurityInfo(::GetCurrentProcess(), SE_KERNEL_OBJECT,
                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, &empty, nullptr);
  return error == ERROR_SUCCESS ? "yes" : std::to_string(error);
}

// Polls every few milliseconds: the launcher serves one client at a time, and the
// point is to be there before the game.
dl::UniqueFileHandle OpenPipe(const std::wstring& name, DWORD waitMs) {
  const std::wstring path = L"\\\\.\\pipe\\" + name;
  const ULONGLONG deadline = ::GetTickCount64() + waitMs;
  while (::GetTickCount64() < deadline) {
    dl::UniqueFileHandle pipe(
        ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (pipe) return pipe;
    if (::GetLastError() == ERROR_PIPE_BUSY) {
      ::WaitNamedPipeW(path.c_str(), 100);
    } else {
      ::Sleep(2);
    }
  }
  return {};
}

std::string ReadAll(HANDLE pipe) {
  std::string received;
  char buffer[512];
  DWORD got = 0;
  while (received.size() < 65536 && ::ReadFile(pipe, buffer, sizeof(buffer), &got, nullptr) &&
         got > 0) {
    received.append(buffer, got);
  }
  return received;
}

void WriteReport(const Options& options, bool opened, const std::string& hidden,
                 const std::string& received) {
  std::string out = "{\"opened\":\"";
  out += opened ? "yes" : "no";
  out += "\",\"hidden\":\"" + hidden + "\",\"receivedBytes\":" + std::to_string(received.size());
  out += ",\"received\":\"";
  dl::json::EscapeUtf8(dl::text::Utf8ToUtf16(received).text, out);
  out += "\"}\n";
  dl::fs::WriteFileAtomic(dl::fs::FullPath(options.report), out);
}

}  // namespace

int wmain() {
  Options options;
  if (!ReadOptions(options)) return 2;
  const std::string hidden = options.hide ? HideThisProcess() : "no";
  dl::UniqueFileHandle pipe = OpenPipe(options.pipe, options.waitMs);
  const bool opened = static_cast<bool>(pipe);
  std::string received;
  if (opened && !options.closeAtOnce) received = ReadAll(pipe.Get());
  pipe.Reset();
  WriteReport(options, opened, hidden, received);
  return 0;
}
