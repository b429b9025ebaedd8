// The floor under Wine for download_timing: the same requests (one connection and
// request handle per chunk on one shared session, "available" then "read" of at
// most 80 KiB, appended to one string) through bare synchronous WinHTTP, with no
// watchdog, no cancellation and no size checks. Uses nothing of the launcher.
//
//   winhttp_floor BASE_URL COUNT THREADS [fresh]
//
// With "fresh" each chunk lands in a new string, as a source that returns each
// chunk's bytes must do; without it one string per thread is reused.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // of the base URL, ending in '/'
};

bool Fetch(HINTERNET session, const Target& target, int index, std::string& body) {
  wchar_t name[32];
  std::swprintf(name, 32, L"chunks/%04d.chunk", index);
  const std::wstring object = target.path + name;
  HINTERNET connection = ::WinHttpConnect(session, target.host.c_str(), target.port, 0);
  HINTERNET request =
      connection ? ::WinHttpOpenRequest(connection, L"GET", object.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                 : nullptr;
  bool ok = request &&
            ::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                                 0, 0, 0) &&
            ::WinHttpReceiveResponse(request, nullptr);
  std::vector<char> buffer(81920);
  body.clear();
  while (ok) {
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(request, &available)) ok = false;
    if (!ok || available == 0) break;
    DWORD read = 0;
    if (!::WinHttpReadData(request, buffer.data(),
                           std::min<DWORD>(available, static_cast<DWORD>(buffer.size())), &read)) {
      ok = false;
    }
    if (!ok || read == 0) break;
    body.append(buffer.data(), read);
  }
  if (request) ::WinHttpCloseHandle(request);
  if (connection) ::WinHttpCloseHandle(connection);
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: winhttp_floor BASE_URL COUNT THREADS [fresh]\n");
    return 2;
  }
  const int count = std::wcstol(argv[2], nullptr, 10);
  const int threads = std::wcstol(argv[3], nullptr, 10);
  const bool fresh = argc == 5 && std::wstring(argv[4]) == L"fresh";
  wchar_t host[256] = {};
  wchar_t path[2048] = {};
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 2048;
  if (!::WinHttpCrackUrl(argv[1], 0, 0, &parts)) return 2;
  Target target{host, parts.nPort, path};
  if (target.path.empty() || target.path.back() != L'/') target.path += L'/';

  HINTERNET session = ::WinHttpOpen(L"DuskmereLauncher/1.0", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  std::atomic<int> next{0};
  std::atomic<long long> bytes{0};
  std::atomic<int> failures{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      std::string body;
      for (int i = next++; i < count; i = next++) {
        if (fresh) body = std::string();
        if (Fetch(session, target, i, body)) {
          bytes += static_cast<long long>(body.size());
        } else {
          ++failures;
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  ::WinHttpCloseHandle(session);
  std::printf("bare WinHTTP%s threads=%d bytes=%lld seconds=%.3f MB/s=%.1f failures=%d\n",
              fresh ? " (fresh buffers)" : "", threads, bytes.load(), took.count(),
              bytes.load() / took.count() / 1e6, failures.load());
  return failures.load() == 0 ? 0 : 1;
}
