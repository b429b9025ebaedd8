// The floor under Wine for download_timing: the same requests (one connection and
// request handle per chunk on one shared session, "available" then "read" of at
// most 80 KiB, appended to one string) through bare WinHTTP, with no watchdog, no
// cancellation and no size checks. Uses nothing of the launcher.
//
//   winhttp_floor BASE_URL COUNT THREADS [fresh|async|async-whole]
//   winhttp_floor BASE_URL @LIST THREADS [fresh|async|async-whole]
//
// COUNT fetches chunks/0000.chunk and on, 1 MiB each; @LIST fetches the paths in the
// file LIST (one below BASE_URL a line, chunks of up to 1 MiB), such as the chunk
// files of a published release.
//
// Without a mode the session is synchronous and one string per thread is reused,
// so its pages stay mapped. "fresh" gives each chunk a new string, as a source that
// returns each chunk's bytes must do: under Wine a block of 1 MiB is mapped anew
// for every allocation, and the first touch of each of its pages is a page fault.
// "async" makes the same requests on an asynchronous session, as HttpSource's must
// be so that an abort works under Wine: every call is issued and then waited for on
// a condition variable that the status callback signals (SRW, like HttpSource: an
// event would cost wineserver round trips of its own); each chunk gets a new
// string. "async-whole" is "async" with HttpSource's reads: after the first read of
// what is available, the rest of the chunk in one read straight into the string.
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

constexpr std::size_t kChunkBytes = 1048576;

struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // of the base URL, ending in '/'
};

// The paths of a @LIST run; empty for numbered chunks.
std::vector<std::wstring> listed;

std::wstring ChunkObject(const Target& target, int index) {
  if (!listed.empty()) return target.path + listed[static_cast<std::size_t>(index)];
  wchar_t name[32];
  std::swprintf(name, 32, L"chunks/%04d.chunk", index);
  return target.path + name;
}

bool Fetch(HINTERNET session, const Target& target, int index, std::string& body) {
  const std::wstring object = ChunkObject(target, index);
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

// The completion of the one call in progress on an asynchronous request.
struct Completion {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE done = CONDITION_VARIABLE_INIT;
  bool pending = false;
  DWORD error = 0;
  DWORD value = 0;

  void Signal(DWORD completionError, DWORD completionValue) {
    ::AcquireSRWLockExclusive(&lock);
    pending = false;
    error = completionError;
    value = completionValue;
    ::ReleaseSRWLockExclusive(&lock);
    ::WakeAllConditionVariable(&done);
  }
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength) {
  if (context == 0) return;
  auto& completion = *reinterpret_cast<Completion*>(context);
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      completion.Signal(0, 0);
      return;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      completion.Signal(0, *static_cast<const DWORD*>(info));
      return;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      completion.Signal(0, infoLength);
      return;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      completion.Signal(static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError, 0);
      return;
    default:
      return;
  }
}

// Issues one asynchronous call and waits for its completion.
template <typename Call>
bool RunAsync(Completion& completion, Call call, DWORD* value) {
  ::AcquireSRWLockExclusive(&completion.lock);
  completion.pending = true;
  ::ReleaseSRWLockExclusive(&completion.lock);
  if (!call()) return false;
  ::AcquireSRWLockExclusive(&completion.lock);
  while (completion.pending) {
    ::SleepConditionVariableSRW(&completion.done, &completion.lock, INFINITE, 0);
  }
  const bool ok = completion.error == 0;
  if (value != nullptr) *value = completion.value;
  ::ReleaseSRWLockExclusive(&completion.lock);
  return ok;
}

bool FetchAsync(HINTERNET session, const Target& target, int index, std::string& body, bool whole) {
  const std::wstring object = ChunkObject(target, index);
  HINTERNET connection = ::WinHttpConnect(session, target.host.c_str(), target.port, 0);
  HINTERNET request =
      connection ? ::WinHttpOpenRequest(connection, L"GET", object.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                 : nullptr;
  // Lives until WinHTTP has reported the request handle closed: the close below
  // waits for nothing, so it is simply never freed (a benchmark runs once).
  auto* completion = new Completion();
  const DWORD_PTR context = reinterpret_cast<DWORD_PTR>(completion);
  bool ok = request && ::WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE,
                                          const_cast<DWORD_PTR*>(&context), sizeof(context));
  ok = ok &&
       RunAsync(
           *completion,
           [&] {
             return ::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                         WINHTTP_NO_REQUEST_DATA, 0, 0, context);
           },
           nullptr) &&
       RunAsync(
           *completion, [&] { return ::WinHttpReceiveResponse(request, nullptr); }, nullptr);
  std::vector<char> buffer(81920);
  body.clear();
  while (ok) {
    DWORD available = 0;
    ok = RunAsync(
        *completion, [&] { return ::WinHttpQueryDataAvailable(request, nullptr); }, &available);
    if (!ok || available == 0) break;
    const DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(buffer.size()));
    DWORD read = 0;
    ok = RunAsync(
        *completion, [&] { return ::WinHttpReadData(request, buffer.data(), wanted, nullptr); },
        &read);
    if (!ok || read == 0) break;
    body.append(buffer.data(), read);
    if (!whole || body.size() >= kChunkBytes) continue;
    // WinHTTP's buffer is empty now: the rest of the chunk in one read.
    const std::size_t before = body.size();
    const DWORD rest = static_cast<DWORD>(kChunkBytes - before);
    body.resize(kChunkBytes);
    ok = RunAsync(
        *completion,
        [&] { return ::WinHttpReadData(request, body.data() + before, rest, nullptr); }, &read);
    body.resize(before + (ok ? std::min(read, rest) : 0));
  }
  if (request) ::WinHttpCloseHandle(request);
  if (connection) ::WinHttpCloseHandle(connection);
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: winhttp_floor BASE_URL COUNT THREADS [fresh|async]\n");
    return 2;
  }
  int count = 0;
  if (argv[2][0] == L'@') {
    FILE* list = ::_wfopen(argv[2] + 1, L"r");
    if (list == nullptr) return 2;
    char line[1024];
    while (std::fgets(line, sizeof line, list) != nullptr) {
      std::string path(line);
      while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
      if (!path.empty()) listed.emplace_back(path.begin(), path.end());
    }
    std::fclose(list);
    count = static_cast<int>(listed.size());
    if (count == 0) return 2;
  } else {
    count = std::wcstol(argv[2], nullptr, 10);
  }
  const int threads = std::wcstol(argv[3], nullptr, 10);
  const std::wstring mode = argc == 5 ? argv[4] : L"";
  const bool whole = mode == L"async-whole";
  const bool async = whole || mode == L"async";
  const bool fresh = async || mode == L"fresh";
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

  HINTERNET session =
      ::WinHttpOpen(L"DuskmereLauncher/1.0", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, async ? WINHTTP_FLAG_ASYNC : 0);
  if (async && ::WinHttpSetStatusCallback(session, OnStatus, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS,
                                          0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    return 2;
  }
  std::atomic<int> next{0};
  std::atomic<long long> bytes{0};
  std::atomic<int> failures{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      std::string body;
      for (int i = next++; i < count; i = next++) {
        // Assigning an empty string would keep the old allocation: give it back.
        if (fresh) std::string().swap(body);
        if (async ? FetchAsync(session, target, i, body, whole) : Fetch(session, target, i, body)) {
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
  const char* label = whole   ? " (asynchronous, rest of the chunk in one read)"
                      : async ? " (asynchronous)"
                      : fresh ? " (fresh buffers)"
                              : "";
  std::printf("bare WinHTTP%s threads=%d bytes=%lld seconds=%.3f MB/s=%.1f failures=%d\n", label,
              threads, bytes.load(), took.count(), bytes.load() / took.count() / 1e6,
              failures.load());
  return failures.load() == 0 ? 0 : 1;
}
