#include "net/blocking_request.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "core/srw_lock.h"
#include "core/wipe.h"

namespace dl::net {

// Shared by the request object and WinHTTP's status callback (through a heap-held
// shared_ptr passed as the request's context, deleted when WinHTTP reports the handle
// closed), so that work WinHTTP finishes after an abort still finds its buffers.
struct BlockingRequest::State {
  // Held while a call is issued on the request handle and while the handle is
  // closed: the handle is never used after Abort closed it (a closed handle's value
  // may already belong to another thread's new request).
  SrwLock handleLock;
  HINTERNET request = nullptr;  // guarded by handleLock; null once closed
  DWORD_PTR context = 0;

  // Guards the completion of the call in progress. The status callback takes only
  // this lock, never handleLock, because WinHTTP may call it from inside a call
  // issued under handleLock.
  SrwLock lock;
  ConditionVariable completed;
  bool pending = false;
  bool aborted = false;
  DWORD error = 0;
  DWORD value = 0;

  std::atomic<bool> requestSent{false};
  std::atomic<std::uint64_t> bytesReceived{0};

  // WinHTTP reads or writes these until it reports the handle closed.
  std::wstring headers;
  std::string body;
  // The response body so far: reads land in it directly. Only resized while no read
  // is pending, and kept (with the state) as long as an abandoned read may write.
  std::string received;

  ~State() {
    Wipe(headers);
    Wipe(body);
    Wipe(received);
  }

  void Complete(DWORD completionError, DWORD completionValue) {
    {
      std::lock_guard guard(lock);
      if (!pending) return;
      pending = false;
      error = completionError;
      value = completionValue;
    }
    completed.NotifyAll();
  }
};

namespace {

using StateHolder = std::shared_ptr<BlockingRequest::State>;

// Runs on WinHTTP's threads, or inline inside a call that completes at once.
void CALLBACK OnRequestStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info,
                              DWORD infoLength) noexcept {
  if (context == 0) return;  // the session and connection handles carry no state
  auto* holder = reinterpret_cast<StateHolder*>(context);
  try {
    BlockingRequest::State& state = **holder;
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        delete holder;  // the last notification for this handle
        return;
      case WINHTTP_CALLBACK_STATUS_REQUEST_SENT:
        state.requestSent.store(true);
        return;
      case WINHTTP_CALLBACK_STATUS_RESPONSE_RECEIVED:
        if (info != nullptr && infoLength >= sizeof(DWORD)) {
          state.bytesReceived.fetch_add(*static_cast<const DWORD*>(info));
        }
        return;
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        state.Complete(0, 0);
        return;
      case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        state.Complete(0, info != nullptr ? *static_cast<const DWORD*>(info) : 0);
        return;
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        state.Complete(0, infoLength);
        return;
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
        const auto* result = static_cast<const WINHTTP_ASYNC_RESULT*>(info);
        const DWORD error = result != nullptr ? result->dwError : 0;
        state.Complete(error != 0 ? error : ERROR_WINHTTP_INTERNAL_ERROR, 0);
        return;
      }
      default:
        return;
    }
  } catch (...) {
    // Only the locks can throw; the waiting call then ends through its watchdog.
  }
}

constexpr DWORD kNotifications =
    WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
    WINHTTP_CALLBACK_FLAG_SEND_REQUEST | WINHTTP_CALLBACK_FLAG_RECEIVE_RESPONSE;

}  // namespace

UniqueInternetHandle OpenBlockingSession() {
  UniqueInternetHandle session(::WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                             WINHTTP_FLAG_ASYNC));
  if (!session) {
    session.Reset(::WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                WINHTTP_FLAG_ASYNC));
  }
  if (!session) return {};
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!::WinHttpSetOption(session.Get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                          sizeof(protocols))) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    ::WinHttpSetOption(session.Get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                       sizeof(protocols));
  }
  // Without the callback no call would ever complete.
  if (::WinHttpSetStatusCallback(session.Get(), OnRequestStatus, kNotifications, 0) ==
      WINHTTP_INVALID_STATUS_CALLBACK) {
    return {};
  }
  return session;
}

bool CrackHttpUrl(const std::wstring& url, CrackedUrl& out) {
  // Room for 255 host and 2047 path or query characters, each with a terminator.
  constexpr DWORD kHostUnits = 256;
  constexpr DWORD kPathUnits = 2048;
  if (url.empty() || url.size() > MAXDWORD) return false;
  std::wstring host(kHostUnits, L'\0');
  std::wstring path(kPathUnits, L'\0');
  std::wstring extra(kPathUnits, L'\0');
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.lpszHostName = host.data();
  parts.dwHostNameLength = kHostUnits;
  parts.lpszUrlPath = path.data();
  parts.dwUrlPathLength = kPathUnits;
  parts.lpszExtraInfo = extra.data();
  parts.dwExtraInfoLength = kPathUnits;
  if (!::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return false;
  out.host.assign(host.c_str(), parts.dwHostNameLength);
  out.port = parts.nPort;
  out.objectName.assign(path.c_str(), parts.dwUrlPathLength);
  out.objectName.append(extra.c_str(), parts.dwExtraInfoLength);
  out.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return !out.host.empty();
}

BlockingRequest::BlockingRequest(HINTERNET session, const std::wstring& host, INTERNET_PORT port,
                                 const std::wstring& method, const std::wstring& objectName,
                                 bool secure)
    : state_(std::make_shared<State>()) {
  connection_.Reset(::WinHttpConnect(session, host.c_str(), port, 0));
  if (!connection_) {
    lastError_ = ::GetLastError();
    return;
  }
  UniqueInternetHandle request(::WinHttpOpenRequest(
      connection_.Get(), method.c_str(), objectName.c_str(), nullptr, WINHTTP_NO_REFERER,
      WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) {
    lastError_ = ::GetLastError();
    return;
  }
  auto holder = std::make_unique<StateHolder>(state_);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(holder.get());
  if (!::WinHttpSetOption(request.Get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context))) {
    lastError_ = ::GetLastError();
    return;
  }
  holder.release();  // from here on deleted by the handle-closing notification
  state_->context = context;
  state_->request = request.Release();
  opened_ = true;
}

BlockingRequest::~BlockingRequest() { Abort(); }

bool BlockingRequest::Fail(DWORD error) {
  lastError_ = error;
  return false;
}

template <typename Call>
bool BlockingRequest::Run(Call call, DWORD* value) {
  State& state = *state_;
  {
    std::lock_guard handleGuard(state.handleLock);
    if (state.request == nullptr) return Fail(ERROR_WINHTTP_OPERATION_CANCELLED);
    {
      std::lock_guard guard(state.lock);
      state.pending = true;
      state.error = 0;
      state.value = 0;
    }
    if (!call(state.request)) {
      const DWORD error = ::GetLastError();
      std::lock_guard guard(state.lock);
      state.pending = false;
      return Fail(error);
    }
  }
  std::lock_guard guard(state.lock);
  state.completed.Wait(state.lock, [&] { return !state.pending || state.aborted; });
  if (state.pending) return Fail(ERROR_WINHTTP_OPERATION_CANCELLED);
  if (state.error != 0) return Fail(state.error);
  if (value != nullptr) *value = state.value;
  return true;
}

bool BlockingRequest::SetOption(DWORD option, DWORD value) {
  std::lock_guard handleGuard(state_->handleLock);
  if (state_->request == nullptr) return Fail(ERROR_WINHTTP_OPERATION_CANCELLED);
  if (!::WinHttpSetOption(state_->request, option, &value, sizeof(value))) {
    return Fail(::GetLastError());
  }
  return true;
}

bool BlockingRequest::SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) {
  std::lock_guard handleGuard(state_->handleLock);
  if (state_->request == nullptr) return Fail(ERROR_WINHTTP_OPERATION_CANCELLED);
  if (!::WinHttpSetTimeouts(state_->request, resolveMs, connectMs, sendMs, receiveMs)) {
    return Fail(::GetLastError());
  }
  return true;
}

bool BlockingRequest::Send(std::wstring headers, std::string body) {
  // What a move leaves in a short string's own buffer is wiped too.
  const WipeOnExit wipeHeaders(headers);
  const WipeOnExit wipeBody(body);
  if (body.size() > MAXDWORD) return Fail(ERROR_INVALID_PARAMETER);
  State& state = *state_;
  {
    std::lock_guard guard(state.lock);
    Wipe(state.headers);
    Wipe(state.body);
    state.headers = std::move(headers);
    state.body = std::move(body);
  }
  const DWORD bodyLength = static_cast<DWORD>(state.body.size());
  const bool sent = Run(
      [&](HINTERNET request) {
        return ::WinHttpSendRequest(
            request, state.headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : state.headers.c_str(),
            state.headers.empty() ? 0 : static_cast<DWORD>(-1),
            state.body.empty() ? WINHTTP_NO_REQUEST_DATA : state.body.data(), bodyLength,
            bodyLength, state.context);
      },
      nullptr);
  if (sent) state.requestSent.store(true);
  return sent;
}

bool BlockingRequest::ReceiveResponse() {
  return Run([](HINTERNET request) { return ::WinHttpReceiveResponse(request, nullptr); }, nullptr);
}

bool BlockingRequest::QueryStatus(DWORD& status) {
  std::lock_guard handleGuard(state_->handleLock);
  if (state_->request == nullptr) return Fail(ERROR_WINHTTP_OPERATION_CANCELLED);
  DWORD size = sizeof(status);
  if (!::WinHttpQueryHeaders(state_->request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return Fail(::GetLastError());
  }
  return true;
}

bool BlockingRequest::QueryHeader(DWORD infoLevel, DWORD bufferBytes, std::wstring& value) {
  std::lock_guard handleGuard(state_->handleLock);
  if (state_->request == nullptr) return Fail(ERROR_WINHTTP_OPERATION_CANCELLED);
  std::wstring buffer(bufferBytes / sizeof(wchar_t), L'\0');
  DWORD size = bufferBytes;
  if (!::WinHttpQueryHeaders(state_->request, infoLevel, WINHTTP_HEADER_NAME_BY_INDEX,
                             buffer.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return Fail(::GetLastError());
  }
  value.assign(buffer.data(), std::min<std::size_t>(size / sizeof(wchar_t), buffer.size()));
  return true;
}

bool BlockingRequest::QueryContentLength(DWORD bufferBytes, std::uint64_t& length) {
  std::wstring text;
  if (!QueryHeader(WINHTTP_QUERY_CONTENT_LENGTH, bufferBytes, text) || text.empty()) return false;
  std::uint64_t value = 0;
  for (wchar_t unit : text) {
    if (unit < L'0' || unit > L'9') return false;
    const unsigned digit = static_cast<unsigned>(unit - L'0');
    value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
  }
  length = value;
  return true;
}

bool BlockingRequest::QueryDataAvailable(DWORD& available) {
  return Run([](HINTERNET request) { return ::WinHttpQueryDataAvailable(request, nullptr); },
             &available);
}

bool BlockingRequest::Read(DWORD maxBytes, DWORD& read) {
  State& state = *state_;
  std::string& received = state.received;
  const std::size_t before = received.size();
  read = 0;
  if (maxBytes == 0) return true;
  received.resize(before + maxBytes);
  if (!Run(
          [&](HINTERNET request) {
            return ::WinHttpReadData(request, received.data() + before, maxBytes, nullptr);
          },
          &read)) {
    // After an abort WinHTTP may still write into the room given; it stays.
    if (lastError_ != ERROR_WINHTTP_OPERATION_CANCELLED) received.resize(before);
    return false;
  }
  read = std::min(read, maxBytes);
  received.resize(before + read);
  return true;
}

std::uint64_t BlockingRequest::ReceivedSize() const noexcept { return state_->received.size(); }

void BlockingRequest::ReserveReceived(std::size_t bytes) { state_->received.reserve(bytes); }

void BlockingRequest::UseReceiveBuffer(std::string buffer) {
  buffer.clear();
  state_->received = std::move(buffer);
}

std::string BlockingRequest::TakeReceived() { return std::exchange(state_->received, {}); }

bool BlockingRequest::RequestSent() const noexcept { return state_->requestSent.load(); }

std::uint64_t BlockingRequest::BytesReceived() const noexcept {
  return state_->bytesReceived.load();
}

void BlockingRequest::Abort() noexcept {
  State& state = *state_;
  {
    std::lock_guard handleGuard(state.handleLock);
    if (HINTERNET request = std::exchange(state.request, nullptr)) ::WinHttpCloseHandle(request);
  }
  {
    std::lock_guard guard(state.lock);
    state.aborted = true;
  }
  state.completed.NotifyAll();
}

}  // namespace dl::net
