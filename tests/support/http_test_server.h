// A scripted HTTP/1.1 server inside the test program (Winsock, 127.0.0.1, a free
// port): per request it answers with any status, headers and body, sends slowly,
// stops sending, closes in the middle, lies in Content-Length or redirects, and it
// records what it received.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace dl::testing {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// What the server received for one request.
struct ReceivedRequest {
  std::string method;
  std::string target;   // path and query, as sent
  HttpHeaders headers;  // in the order sent
  std::string body;

  // Returns the value of the first header with that name (ignoring case), or empty.
  std::string Header(std::string_view name) const;
  // Returns whether a header with that name was sent.
  bool HasHeader(std::string_view name) const;
};

// How the server answers one request: steps run in order on the connection. When
// the steps end without Close the connection stays open for the next request.
class Reply {
 public:
  struct Step {
    enum class Kind { Send, Trickle, Pause, Stall, Close } kind;
    std::string bytes;  // Send, Trickle
    int ms = 0;         // Trickle: between two bytes; Pause: how long
  };

  // A complete answer: the status line, the headers, a Content-Length of the body
  // (unless the headers have one) and the body.
  static Reply Status(int status, std::string body = {}, HttpHeaders headers = {});
  // Status 200 with the body.
  static Reply Ok(std::string body) { return Status(200, std::move(body)); }
  // A redirect to location (with an empty body).
  static Reply Redirect(int status, std::string location);
  // Only the status line and exactly these headers; the steps that follow send the
  // body (or do not).
  static Reply Head(int status, const HttpHeaders& headers);
  // Never answers: waits until the client goes away or the server stops.
  static Reply Silence() { return Reply().Stall(); }

  // Sends the bytes.
  Reply& Send(std::string bytes);
  // Sends the bytes one at a time, intervalMs apart.
  Reply& Trickle(std::string bytes, int intervalMs);
  // Sends nothing for ms milliseconds.
  Reply& Pause(int ms);
  // Sends nothing more until the client goes away or the server stops.
  Reply& Stall();
  // Closes the connection.
  Reply& Close();

  const std::vector<Step>& Steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

class HttpTestServer {
 public:
  // Chooses the reply to a request; called on the connection's thread. Gets the
  // request and its number (0 for the first request the server received).
  using Handler = std::function<Reply(const ReceivedRequest&, std::size_t index)>;

  // Starts listening on 127.0.0.1 at a free port; fails the test when it cannot.
  HttpTestServer();
  // Stops the server.
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  // Returns the port it listens on.
  std::uint16_t Port() const { return port_; }
  // Returns "http://127.0.0.1:" + port + target.
  std::wstring Url(std::wstring_view target) const;

  // Answers every request for this target (path and query) with the reply.
  void On(const std::string& target, Reply reply);
  // Answers requests that no On target matches (by default with 404).
  void SetHandler(Handler handler);

  // Returns copies of the requests received so far, in the order they came in.
  std::vector<ReceivedRequest> Requests() const;
  // Returns how many requests came in so far.
  std::size_t RequestCount() const;
  // Waits until at least count requests came in; false after timeoutMs.
  bool WaitForRequests(std::size_t count, int timeoutMs) const;

  // Stops accepting, ends every connection (also stalled and trickling ones) and
  // joins the threads. Called by the destructor.
  void Stop();

 private:
  void AcceptLoop() noexcept;
  void Serve(SOCKET socket) noexcept;
  bool Play(SOCKET socket, const Reply& reply);
  bool ReceiveMore(SOCKET socket, std::string& buffer);
  bool SendAll(SOCKET socket, std::string_view bytes);
  bool Sleep(int ms);
  Reply Choose(const ReceivedRequest& request, std::size_t index);

  SOCKET listener_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;

  mutable std::mutex lock_;
  mutable std::condition_variable requestArrived_;
  std::vector<ReceivedRequest> requests_;       // guarded by lock_
  std::map<std::string, Reply> replies_;        // guarded by lock_
  Handler handler_;                             // guarded by lock_
  std::vector<std::thread> connectionThreads_;  // guarded by lock_
};

// Returns a loopback port nothing listens on (it was free a moment ago), for
// connections that must be refused.
std::uint16_t UnusedLoopbackPort();

}  // namespace dl::testing
