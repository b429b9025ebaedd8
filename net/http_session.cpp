/*
 * Puts a newly opened WinHTTP handle under shared ownership, or leaves the session empty when
 * opening gave none.
 */
#include "net/http_session.h"

#include <utility>

#include "net/blocking_request.h"

namespace dl::net {

HttpSession::HttpSession(UniqueInternetHandle handle) {
  if (handle) handle_ = std::make_shared<const UniqueInternetHandle>(std::move(handle));
}

HttpSession OpenHttpSession() { return HttpSession(OpenBlockingSession()); }

}  // namespace dl::net
