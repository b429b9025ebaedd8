// EasyAntiCheat_EOS_Setup.exe, the stand-in of Easy Anti-Cheat's setup program.
//
//   EasyAntiCheat_EOS_Setup.exe install|repair|uninstall PRODUCTID
//
// "install" registers the Windows service EasyAntiCheat_EOS (demand start, this
// program as its binary) when it is missing; "repair" registers it or points it at
// this program again; "uninstall" removes it. Every run appends one line to
// "setup-calls.txt" beside the program: the arguments as given, a tab, and the
// working folder.
//
// Tests steer it with "standin-behaviour.txt" beside the program, one word:
// "exit=N" (ends with exit code N, decimal, before touching the service), "hang"
// (never ends), or "skip-service" (ends with 0 without registering anything).
//
// Exit codes: 0 done, 2 bad arguments, otherwise the Windows error of the failed
// service manager call. Started by the service manager (argument "--service") it
// runs as a service that does nothing until it is stopped.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/handle.h"
#include "fs/file_system.h"
#include "text/encoding.h"

namespace {

constexpr wchar_t kServiceName[] = L"EasyAntiCheat_EOS";
constexpr int kExitBadArguments = 2;

std::wstring Beside(const wchar_t* name) { return dl::fs::ExecutableFolder() + L"\\" + name; }

std::vector<std::wstring> Arguments() {
  int count = 0;
  dl::UniqueLocalMemory argv(::CommandLineToArgvW(::GetCommandLineW(), &count));
  if (!argv) return {};
  const auto* args = static_cast<wchar_t**>(argv.Get());
  return std::vector<std::wstring>(args + 1, args + count);
}

void RecordCall(const std::vector<std::wstring>& arguments) {
  std::wstring line;
  for (const std::wstring& argument : arguments) line += (line.empty() ? L"" : L" ") + argument;
  wchar_t folder[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, folder);
  line += L"\t" + std::wstring(folder) + L"\r\n";
  const std::string bytes = dl::text::Utf16ToUtf8(line);
  const dl::UniqueFileHandle file(::CreateFileW(Beside(L"setup-calls.txt").c_str(),
                                                FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (file)
    ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::string Behaviour() {
  try {
    std::string text = dl::fs::ReadFile(Beside(L"standin-behaviour.txt"), 256);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
      text.pop_back();
    }
    return text;
  } catch (const std::exception&) {
    return {};
  }
}

bool IsProductId(const std::wstring& text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](wchar_t c) {
           return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
         });
}

int RegisterService(bool repair) {
  const dl::UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return static_cast<int>(::GetLastError());
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring binary = L"\"" + std::wstring(self) + L"\" --service";
  dl::UniqueServiceHandle service(::OpenServiceW(manager.Get(), kServiceName, SERVICE_ALL_ACCESS));
  if (service) {
    if (!repair) return 0;
    return ::ChangeServiceConfigW(service.Get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                  SERVICE_ERROR_NORMAL, binary.c_str(), nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr)
               ? 0
               : static_cast<int>(::GetLastError());
  }
  service.Reset(::CreateServiceW(manager.Get(), kServiceName, L"Easy Anti-Cheat (stand-in)",
                                 SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                 SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, binary.c_str(),
                                 nullptr, nullptr, nullptr, nullptr, nullptr));
  return service ? 0 : static_cast<int>(::GetLastError());
}

int RemoveService() {
  const dl::UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return static_cast<int>(::GetLastError());
  const dl::UniqueServiceHandle service(::OpenServiceW(manager.Get(), kServiceName, DELETE));
  if (!service) return ::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : 1;
  return ::DeleteService(service.Get()) ? 0 : static_cast<int>(::GetLastError());
}

// ---- Running as the service ----

SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
HANDLE g_stopEvent = nullptr;

void ReportStatus(DWORD state) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  ::SetServiceStatus(g_statusHandle, &status);
}

DWORD WINAPI HandleControl(DWORD control, DWORD, void*, void*) noexcept {
  if (control == SERVICE_CONTROL_STOP) {
    ReportStatus(SERVICE_STOP_PENDING);
    ::SetEvent(g_stopEvent);
  }
  return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, wchar_t**) noexcept {
  g_statusHandle = ::RegisterServiceCtrlHandlerExW(kServiceName, HandleControl, nullptr);
  if (!g_statusHandle) return;
  ReportStatus(SERVICE_RUNNING);
  ::WaitForSingleObject(g_stopEvent, INFINITE);
  ReportStatus(SERVICE_STOPPED);
}

int RunAsService() {
  const dl::UniqueKernelHandle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  g_stopEvent = stop.Get();
  wchar_t name[] = L"EasyAntiCheat_EOS";
  const SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  return ::StartServiceCtrlDispatcherW(table) ? 0 : static_cast<int>(::GetLastError());
}

int Run() {
  const std::vector<std::wstring> arguments = Arguments();
  if (arguments.size() == 1 && arguments[0] == L"--service") return RunAsService();
  RecordCall(arguments);
  if (arguments.size() != 2 || !IsProductId(arguments[1])) return kExitBadArguments;
  const std::wstring& verb = arguments[0];
  if (verb != L"install" && verb != L"repair" && verb != L"uninstall") return kExitBadArguments;

  const std::string behaviour = Behaviour();
  if (behaviour.starts_with("exit=")) return static_cast<int>(std::stoul(behaviour.substr(5)));
  if (behaviour == "hang") {
    ::Sleep(INFINITE);
  }
  if (behaviour == "skip-service") return 0;
  if (verb == L"uninstall") return RemoveService();
  return RegisterService(verb == L"repair");
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  try {
    return Run();
  } catch (...) {
    return 1;
  }
}
