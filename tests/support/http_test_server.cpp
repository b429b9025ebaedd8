/*
 * Plays scripted HTTP replies over real loopback sockets. One thread accepts connections and gives
 * each its own thread, which reads a request, records it, chooses a reply and plays its steps,
 * then goes on with the next request on the same connection. The recorded requests, replies,
 * handler and thread list are shared under one mutex. Blocking waits are cut into short polls of
 * the stop flag, so that Stop can join the threads even while a reply stalls or trickles.
 */
#include "support/http_test_server.h"

#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

namespace dl::testing {

namespace {

// How often blocked server threads look at the stop flag.
constexpr int kPollMs = 10;
// The largest piece sent at once, so a client that stops reading cannot block Stop.
constexpr std::size_t kSendPiece = 65536;

// The four-iterator std::equal also compares lengths, so a prefix does not match. The casts matter
// because std::tolower is undefined for negative char values.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Returns a view into the caller's text, so it is valid only as long as that text.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Waits until the socket is readable (or writable); false when it is not within ms.
bool WaitFor(SOCKET socket, bool write, int ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket, &set);
  // Splits the time into seconds and microseconds: 10 ms gives {0, 10000}, 1500 ms gives {1,
  // 500000}.
  timeval timeout{ms / 1000, (ms % 1000) * 1000};
  // Winsock ignores the first argument. An error (-1) gives false just like a timeout, so callers
  // simply poll again.
  return ::select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &timeout) > 0;
}

// Parses the request line and headers (the head without its final blank line).
bool ParseHead(std::string_view head, ReceivedRequest& request) {
  // Without a line break lineEnd is npos, and substr then takes the whole head as the request
  // line.
  const std::size_t lineEnd = head.find("\r\n");
  const std::string_view requestLine = head.substr(0, lineEnd);
  const std::size_t firstSpace = requestLine.find(' ');
  const std::size_t secondSpace = requestLine.find(' ', firstSpace + 1);
  if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos) return false;
  request.method = requestLine.substr(0, firstSpace);
  // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
  // 4: "/a?x=1".
  request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  std::size_t position = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
  while (position < head.size()) {
    std::size_t end = head.find("\r\n", position);
    // The last header has no line break of its own, since the caller cut the head off before the
    // blank line.
    if (end == std::string_view::npos) end = head.size();
    const std::string_view line = head.substr(position, end - position);
    const std::size_t colon = line.find(':');
    // A line without a colon is skipped and does not make the request fail.
    if (colon != std::string_view::npos) {
      request.headers.emplace_back(std::string(line.substr(0, colon)),
                                   std::string(TrimBlanks(line.substr(colon + 1))));
    }
    position = end + 2;
  }
  return true;
}

}  // namespace

// Binds to port 0 so that the system picks a free port, reads the number back and closes the
// socket. It has its own WSAStartup and WSACleanup pair, so it works without a running server.
// Returns 0 when no port could be had.
std::uint16_t UnusedLoopbackPort() {
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof(address);
  std::uint16_t port = 0;
  if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::closesocket(probe);
  ::WSACleanup();
  return port;
}

// An absent header and one with an empty value both give an empty string; HasHeader tells them
// apart.
std::string ReceivedRequest::Header(std::string_view name) const {
  for (const auto& [headerName, value] : headers) {
    if (EqualsIgnoreCase(headerName, name)) return value;
  }
  return {};
}

bool ReceivedRequest::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& header) { return EqualsIgnoreCase(header.first, name); });
}

Reply Reply::Status(int status, std::string body, HttpHeaders headers) {
  // A Content-Length given by the caller is kept even if it does not fit the body, which is how a
  // test makes the reply lie about its size. Otherwise "not found" gets 9, and an empty body gets
  // 0, so the client knows the answer is complete while the connection stays open.
  const bool hasLength = std::any_of(headers.begin(), headers.end(), [](const auto& header) {
    return EqualsIgnoreCase(header.first, "Content-Length");
  });
  if (!hasLength) headers.emplace_back("Content-Length", std::to_string(body.size()));
  Reply reply = Head(status, headers);
  if (!body.empty()) reply.Send(std::move(body));
  return reply;
}

Reply Reply::Redirect(int status, std::string location) {
  return Status(status, {}, {{"Location", std::move(location)}});
}

// Adds no header of its own, so without a Content-Length among the headers the client gets no
// length.
Reply Reply::Head(int status, const HttpHeaders& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  Reply reply;
  reply.Send(std::move(head));
  return reply;
}

// The builder methods only append a step and return the reply for chaining; nothing is sent until
// Play runs the steps.
Reply& Reply::Send(std::string bytes) {
  steps_.push_back({Step::Kind::Send, std::move(bytes), 0});
  return *this;
}

Reply& Reply::Trickle(std::string bytes, int intervalMs) {
  steps_.push_back({Step::Kind::Trickle, std::move(bytes), intervalMs});
  return *this;
}

Reply& Reply::Pause(int ms) {
  steps_.push_back({Step::Kind::Pause, {}, ms});
  return *this;
}

Reply& Reply::Stall() {
  steps_.push_back({Step::Kind::Stall, {}, 0});
  return *this;
}

Reply& Reply::Close() {
  steps_.push_back({Step::Kind::Close, {}, 0});
  return *this;
}

HttpTestServer::HttpTestServer() {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    ADD_FAILURE() << "WSAStartup failed";
    return;
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname reads back below.
  address.sin_port = 0;
  int length = sizeof(address);
  if (listener_ == INVALID_SOCKET ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener_, SOMAXCONN) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "the test server cannot listen: " << ::WSAGetLastError();
    return;
  }
  port_ = ntohs(address.sin_port);
  // Started last, because the thread uses the listener at once. After a failure above it is never
  // started, and Stop copes with that.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
  Stop();
  ::WSACleanup();
}

std::wstring HttpTestServer::Url(std::wstring_view target) const {
  return L"http://127.0.0.1:" + std::to_wstring(port_) + std::wstring(target);
}

void HttpTestServer::On(const std::string& target, Reply reply) {
  std::lock_guard guard(lock_);
  // A later reply for the same target replaces the earlier one.
  replies_.insert_or_assign(target, std::move(reply));
}

void HttpTestServer::SetHandler(Handler handler) {
  std::lock_guard guard(lock_);
  handler_ = std::move(handler);
}

std::vector<ReceivedRequest> HttpTestServer::Requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

std::size_t HttpTestServer::RequestCount() const {
  std::lock_guard guard(lock_);
  return requests_.size();
}

// Waiting gives up the mutex, so connection threads can record requests meanwhile. The count is
// checked first, so requests that came in before the call are included.
bool HttpTestServer::WaitForRequests(std::size_t count, int timeoutMs) const {
  std::unique_lock guard(lock_);
  return requestArrived_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                  [&] { return requests_.size() >= count; });
}

void HttpTestServer::Stop() {
  // Only the first call does the work; the destructor's call after an explicit Stop returns here.
  if (stopping_.exchange(true)) return;
  // The accept thread must end first: it uses the listener closed below, and it could still add
  // connection threads.
  if (acceptThread_.joinable()) acceptThread_.join();
  if (listener_ != INVALID_SOCKET) ::closesocket(listener_);
  listener_ = INVALID_SOCKET;
  std::vector<std::thread> threads;
  {
    std::lock_guard guard(lock_);
    // The threads are moved out so that they are joined without the mutex; Serve and Choose take
    // it, and joining while holding it could deadlock.
    threads.swap(connectionThreads_);
  }
  for (std::thread& thread : threads) thread.join();
}

void HttpTestServer::AcceptLoop() noexcept {
  while (!stopping_) {
    if (!WaitFor(listener_, false, kPollMs)) continue;
    SOCKET connection = ::accept(listener_, nullptr, nullptr);
    if (connection == INVALID_SOCKET) continue;
    std::lock_guard guard(lock_);
    // A finished thread stays in the list until Stop joins it.
    connectionThreads_.emplace_back([this, connection] { Serve(connection); });
  }
}

// Appends whatever one recv delivers, at most 16384 bytes. False means that the client closed, the
// connection failed or the server is stopping, so callers give up the connection.
bool HttpTestServer::ReceiveMore(SOCKET socket, std::string& buffer) {
  while (!stopping_) {
    if (!WaitFor(socket, false, kPollMs)) continue;
    char chunk[16384];
    const int got = ::recv(socket, chunk, sizeof(chunk), 0);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
  return false;
}

bool HttpTestServer::SendAll(SOCKET socket, std::string_view bytes) {
  while (!bytes.empty()) {
    if (stopping_) return false;
    if (!WaitFor(socket, true, kPollMs)) continue;
    const int piece = static_cast<int>(std::min(bytes.size(), kSendPiece));
    const int sent = ::send(socket, bytes.data(), piece, 0);
    if (sent <= 0) return false;
    // send may take fewer bytes than offered, so only those taken are removed and the loop offers
    // the rest.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool HttpTestServer::Sleep(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (stopping_) return false;
    // Sleeps in slices of at most kPollMs, so a long pause still ends soon after Stop is called.
    // False tells the caller to drop the connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, kPollMs)));
  }
  return !stopping_;
}

// A reply set with On wins over the handler, and 404 is the last resort. The target must match
// exactly, query included.
Reply HttpTestServer::Choose(const ReceivedRequest& request, std::size_t index) {
  Handler handler;
  {
    std::lock_guard guard(lock_);
    const auto found = replies_.find(request.target);
    if (found != replies_.end()) return found->second;
    // Copied so that it runs without the mutex and may itself call On, Requests or SetHandler.
    handler = handler_;
  }
  if (handler) return handler(request, index);
  return Reply::Status(404, "not found");
}

// True keeps the connection for another request; false makes Serve close it, after a Close or
// Stall step, a failed send or a stop.
bool HttpTestServer::Play(SOCKET socket, const Reply& reply) {
  for (const Reply::Step& step : reply.Steps()) {
    switch (step.kind) {
      case Reply::Step::Kind::Send:
        if (!SendAll(socket, step.bytes)) return false;
        break;
      case Reply::Step::Kind::Trickle:
        for (char byte : step.bytes) {
          if (!SendAll(socket, std::string_view(&byte, 1)) || !Sleep(step.ms)) return false;
        }
        break;
      case Reply::Step::Kind::Pause:
        if (!Sleep(step.ms)) return false;
        break;
      case Reply::Step::Kind::Stall: {
        // Reading on is how a client that goes away is noticed; what it sends meanwhile is thrown
        // away, not recorded as requests.
        std::string ignored;
        while (ReceiveMore(socket, ignored)) ignored.clear();
        return false;
      }
      case Reply::Step::Kind::Close:
        return false;
    }
  }
  return true;
}

void HttpTestServer::Serve(SOCKET socket) noexcept {
  // Lives across requests: one recv may bring the start of the next request, and those bytes stay
  // here for the next round.
  std::string buffer;
  try {
    while (!stopping_) {
      std::size_t headEnd;
      while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!ReceiveMore(socket, buffer)) {
          ::closesocket(socket);
          return;
        }
      }
      ReceivedRequest request;
      if (!ParseHead(std::string_view(buffer).substr(0, headEnd), request)) break;
      // The 4 is the length of the blank line that ends the head; what remains starts with the
      // body.
      buffer.erase(0, headEnd + 4);
      // A missing Content-Length gives an empty string, which strtoull reads as 0, so the request
      // has no body.
      const std::size_t length =
          std::strtoull(request.Header("Content-Length").c_str(), nullptr, 10);
      while (buffer.size() < length) {
        if (!ReceiveMore(socket, buffer)) {
          ::closesocket(socket);
          return;
        }
      }
      request.body = buffer.substr(0, length);
      buffer.erase(0, length);
      std::size_t index;
      {
        std::lock_guard guard(lock_);
        // Taken under the same lock as the push, so the number equals the request's position in
        // Requests(), with those answered through On counted too.
        index = requests_.size();
        requests_.push_back(request);
      }
      // Signalled before the reply is played, so WaitForRequests returns even when the reply
      // stalls.
      requestArrived_.notify_all();
      if (!Play(socket, Choose(request, index))) break;
    }
  } catch (...) {
    // A test server thread must not take the test program down; the test fails on
    // what the client saw.
  }
  ::shutdown(socket, SD_BOTH);
  ::closesocket(socket);
}

}  // namespace dl::testing
