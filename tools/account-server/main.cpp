// The dev account server: the six account API endpoints and the status document over
// a JSON file of accounts, on 127.0.0.1, for tests and demonstrations of the
// launcher's sign-in, with its own "/dev/" endpoints for faults, clock offset, bans,
// revocations and grant redemption (README.md).
//
//   account-server.exe --accounts FILE [--port N] [--port-file FILE]
//
// It prints "listening on http://127.0.0.1:PORT" and one line per request (never a
// password, code or token), and runs until it is ended.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <stdexcept>
#include <string>

#include "auth_service.h"
#include "http_listener.h"
#include "text/encoding.h"

namespace {

double UnixNow() {
  FILETIME now;
  ::GetSystemTimePreciseAsFileTime(&now);
  const auto ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return static_cast<double>(ticks - 116444736000000000ULL) / 1e7;
}

// Writes the port beside a temporary name first, so a reader never sees half of it.
void WritePortFile(const std::wstring& path, std::uint16_t port) {
  const std::wstring temporary = path + L".tmp";
  FILE* file = _wfopen(temporary.c_str(), L"wb");
  if (file == nullptr) throw std::runtime_error("cannot write the port file");
  std::fprintf(file, "%u\n", static_cast<unsigned>(port));
  std::fclose(file);
  if (!::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    throw std::runtime_error("cannot write the port file");
  }
}

int Usage() {
  std::fprintf(stderr, "usage: account-server --accounts FILE [--port N] [--port-file FILE]\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring accounts;
  std::wstring portFile;
  unsigned long port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::wstring option = argv[i];
    if (i + 1 >= argc) return Usage();
    if (option == L"--accounts") {
      accounts = argv[++i];
    } else if (option == L"--port") {
      port = std::wcstoul(argv[++i], nullptr, 10);
      if (port > 65535) return Usage();
    } else if (option == L"--port-file") {
      portFile = argv[++i];
    } else {
      return Usage();
    }
  }
  if (accounts.empty()) return Usage();
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  try {
    auto config = dl::devserver::LoadDevServerConfig(accounts);
    const std::size_t accountCount = config.accounts.size();
    dl::devserver::HttpListener* listener = nullptr;
    dl::devserver::AuthService service(std::move(config), UnixNow, [&listener](double seconds) {
      return listener->Wait(seconds);
    });
    dl::devserver::HttpListener server(
        static_cast<std::uint16_t>(port),
        [&service](const dl::devserver::ApiRequest& request) { return service.Handle(request); },
        [](const dl::devserver::ApiRequest& request, const dl::devserver::ApiReply& reply) {
          std::printf("%s %s -> %d %s\n", request.method.c_str(),
                      request.target.substr(0, 64).c_str(), reply.status, reply.note.c_str());
        });
    listener = &server;
    if (!portFile.empty()) WritePortFile(portFile, server.Port());
    std::printf("listening on http://127.0.0.1:%u with %zu accounts\n",
                static_cast<unsigned>(server.Port()), accountCount);
    server.Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "account-server: %s\n", e.what());
    return 1;
  }
  return 0;
}
