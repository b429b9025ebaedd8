/*
 * Serves HTTP over loopback TCP: Run accepts sockets and gives each one within the connection
 * limit a detached thread, which reads a single request, calls the handler and answers before
 * closing. ReadRequest either fills the request for the handler or leaves an error status for
 * Serve to send. The threads share the count of active connections under lock_, and Stop closes
 * the listening socket to release Run from accept. The destructor waits on that count, because the
 * threads use this object until their last step.
 */
#include "http_listener.h"

#include <ws2tcpip.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace dl::devserver {

namespace {

constexpr std::size_t kMaxHeadBytes = 16384;
constexpr std::size_t kMaxBodyBytes = 65536;
constexpr int kMaxConnections = 64;
constexpr DWORD kReadTimeoutMs = 10000;

// A status without a case gets the plain word "Error"; the number beside it in the status line is
// still the reply's own.
const char* ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 413:
      return "Payload Too Large";
    case 429:
      return "Too Many Requests";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

// Changes ASCII letters only, whatever the locale, which is enough to match header names without
// regard to case.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  // Text of blanks only has no first character to keep, and the subtraction below needs one. For "
  // 42 " first is 1 and the last is 2, so two characters are kept.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool SendAll(SOCKET socket, const std::string& bytes) {
  std::size_t sent = 0;
  // send may take only part of the bytes, so the loop goes on from the first one not yet taken.
  while (sent < bytes.size()) {
    const int n = ::send(socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void SendReply(SOCKET socket, const ApiReply& reply) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonPhrase(reply.status) +
                     "\r\nConnection: close\r\nCache-Control: no-store\r\n";
  if (!reply.body.empty()) head += "Content-Type: " + reply.contentType + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  // A 204 reply must carry neither a body nor a length; an empty body under another status still
  // announces length 0, so the client knows nothing follows.
  if (reply.status != 204) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  head += "\r\n";
  SendAll(socket, head + (reply.status == 204 ? std::string() : reply.body));
}

// Reads one request; false when the connection broke, timed out or sent too much
// (then reply holds an error to send, if any).
bool ReadRequest(SOCKET socket, ApiRequest& request, ApiReply& reply) {
  std::string data;
  char buffer[4096];
  std::size_t headEnd;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    // Bounds what is buffered while the blank line has not come: at 16384 bytes one more read of
    // up to 4096 is made, so data stays within 20480 bytes.
    if (data.size() > kMaxHeadBytes) {
      reply.status = 400;
      return false;
    }
    const int n = ::recv(socket, buffer, sizeof buffer, 0);
    // Zero means the peer closed and a negative result is an error or timeout; the reply's status
    // is left untouched, since there is nobody to answer.
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string head = data.substr(0, headEnd);
  std::size_t lineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, lineEnd);
  const auto firstSpace = requestLine.find(' ');
  const auto secondSpace = requestLine.find(' ', firstSpace + 1);
  // If the first space is missing, the second search starts again at 0 and fails too. For "GET /a
  // HTTP/1.1" the spaces are at 3 and 6, which makes the target "/a".
  if (firstSpace == std::string::npos || secondSpace == std::string::npos) {
    reply.status = 400;
    return false;
  }
  request.method = requestLine.substr(0, firstSpace);
  request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  std::size_t contentLength = 0;
  // lineEnd is the position of the line break before the header to read, hence the steps of 2. A
  // request without headers has no break in head and skips the loop.
  while (lineEnd != std::string::npos && lineEnd < head.size()) {
    const std::size_t next = head.find("\r\n", lineEnd + 2);
    const std::string line = head.substr(
        lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
    // Moves on before the colon test, so that a line skipped by continue is not read again.
    lineEnd = next;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = Lower(line.substr(0, colon));
    const std::string value = TrimBlanks(line.substr(colon + 1));
    if (name == "content-length") {
      try {
        contentLength = std::stoul(value);
      } catch (const std::exception&) {
        reply.status = 400;
        return false;
      }
    } else if (name == "authorization") {
      request.authorization = value;
    } else if (name == "transfer-encoding") {
      reply.status = 400;  // the launcher always sends a length
      return false;
    }
  }
  // Tested before the body is read, so a request that announces too much is refused without
  // buffering it. Exactly 65536 bytes are allowed.
  if (contentLength > kMaxBodyBytes) {
    reply.status = 413;
    return false;
  }
  // The reads for the head may already have brought in part or all of the body; the loop below
  // fetches only what is lacking.
  request.body = data.substr(headEnd + 4);
  while (request.body.size() < contentLength) {
    const int n = ::recv(socket, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    request.body.append(buffer, static_cast<std::size_t>(n));
  }
  // Drops bytes received beyond the announced length; without a length header the body becomes
  // empty.
  request.body.resize(contentLength);
  return true;
}

}  // namespace

HttpListener::HttpListener(std::uint16_t port, Handler handler, Logger logger)
    : handler_(std::move(handler)), logger_(std::move(logger)) {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener_ == INVALID_SOCKET) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(port);
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);  // never reachable from outside
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, SOMAXCONN) != 0) {
    ::closesocket(listener_);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  // With port 0 the system picks the port at bind, so the real number has to be read back for
  // Port.
  int length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ::ntohs(address.sin_port);
}

HttpListener::~HttpListener() {
  Stop();
  {
    // Requests held in Wait are woken by Stop and finish first; destroying the object earlier
    // would leave their threads with a dead mutex and handler.
    std::unique_lock guard(lock_);
    idle_.wait(guard, [this] { return active_ == 0; });
  }
  ::WSACleanup();
}

void HttpListener::Run() {
  while (!stopping_) {
    const SOCKET socket = ::accept(listener_, nullptr, nullptr);
    if (socket == INVALID_SOCKET) {
      // Stop sets the flag before it closes the socket, so an accept that fails because of Stop
      // ends the loop here, while another failure is tried again.
      if (stopping_) break;
      continue;
    }
    std::lock_guard guard(lock_);
    // Over the limit the client gets a closed connection and no HTTP answer.
    if (active_ >= kMaxConnections) {
      ::closesocket(socket);
      continue;
    }
    // Counted before the thread starts, so the destructor cannot see zero while a thread is about
    // to use this object.
    ++active_;
    std::thread([this, socket] { Serve(socket); }).detach();
  }
}

void HttpListener::Stop() {
  // Only the first call does the work, so the destructor may call Stop again without closing the
  // socket twice.
  if (stopping_.exchange(true)) return;
  {
    // Taking the lock keeps the wake-up from falling between a waiter's test of stopping_ and its
    // sleep, where it would be lost.
    std::lock_guard guard(lock_);
    stopped_.notify_all();
  }
  ::closesocket(listener_);
}

bool HttpListener::Wait(double seconds) {
  std::unique_lock guard(lock_);
  // wait_for returns the predicate's value, so the negation gives true after a full sleep and
  // false on a stop, at once if the listener had already stopped.
  return !stopped_.wait_for(guard, std::chrono::duration<double>(seconds),
                            [this] { return stopping_.load(); });
}

void HttpListener::Serve(SOCKET socket) noexcept {
  try {
    const DWORD timeout = kReadTimeoutMs;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                 sizeof timeout);
    ApiRequest request;
    ApiReply reply;
    // Requests that could not be read never reach the handler or the logger.
    if (ReadRequest(socket, request, reply)) {
      reply = handler_(request);
      if (logger_) logger_(request, reply);
      // A reply marked hangUp is logged but not sent; the client sees the connection end without
      // an answer.
      if (!reply.hangUp) SendReply(socket, reply);
    } else if (reply.status == 400 || reply.status == 413) {
      reply.body = "{\"code\":\"BAD_REQUEST\"}";
      SendReply(socket, reply);
    }
    ::shutdown(socket, SD_SEND);
  } catch (...) {
    // A failing request must not take the server down; the client sees a closed
    // connection.
  }
  ::closesocket(socket);
  // The lock is held through the notification, so the destructor cannot go on and destroy idle_
  // while it is being used here.
  std::lock_guard guard(lock_);
  if (--active_ == 0) idle_.notify_all();
}

}  // namespace dl::devserver
