// The process's WinHTTP session for account API and server status traffic.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <memory>

#include "core/handle.h"

namespace dl::net {

// A shared, reference-counted WinHTTP session: copies share one handle, which is
// closed when the last copy goes away. A default-constructed session holds no handle
// (opening failed); every request through it reports NetworkFailure.
class HttpSession {
 public:
  HttpSession() = default;
  // Takes ownership of the session handle (may be empty).
  explicit HttpSession(UniqueInternetHandle handle);

  // Returns the session handle, or null when there is none.
  HINTERNET Handle() const noexcept { return handle_ ? handle_->Get() : nullptr; }

 private:
  std::shared_ptr<const UniqueInternetHandle> handle_;
};

// Opens the session (user agent, automatic proxy else default proxy, TLS 1.2 and
// 1.3 else TLS 1.2). Never fails: when no session can be opened the result is empty.
HttpSession OpenHttpSession();

}  // namespace dl::net
