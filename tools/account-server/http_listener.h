// A minimal HTTP/1.1 listener on 127.0.0.1 for the dev account server: one thread per
// connection, one request per connection, bounded request sizes and read times.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "auth_service.h"

namespace dl::devserver {

class HttpListener {
 public:
  using Handler = std::function<ApiReply(const ApiRequest&)>;
  using Logger = std::function<void(const ApiRequest&, const ApiReply&)>;

  // Listens on 127.0.0.1 at the port (0: a free one). Throws std::runtime_error.
  HttpListener(std::uint16_t port, Handler handler, Logger logger);
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // Returns the port it listens on.
  std::uint16_t Port() const { return port_; }
  // Accepts connections until Stop is called.
  void Run();
  // Stops accepting and wakes every held request; Run then returns.
  void Stop();
  // Sleeps for the seconds unless the listener stops first; returns false then.
  bool Wait(double seconds);

 private:
  void Serve(SOCKET socket) noexcept;

  SOCKET listener_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
  Handler handler_;
  Logger logger_;
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  std::condition_variable stopped_;
  std::condition_variable idle_;
  // Connection threads run detached; the destructor waits until none is left.
  int active_ = 0;  // guarded by lock_
};

}  // namespace dl::devserver
