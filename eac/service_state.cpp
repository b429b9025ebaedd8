#include "core/handle.h"
#include "eac/perform.h"

namespace dl::eac {

int ServiceState() {
  const UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return 2;
  const UniqueServiceHandle service(
      ::OpenServiceW(manager.Get(), kServiceName, SERVICE_QUERY_STATUS));
  if (service) return 0;
  switch (::GetLastError()) {
    case ERROR_SERVICE_DOES_NOT_EXIST:
      return 1;
    // The service exists; only this user may not look at it.
    case ERROR_ACCESS_DENIED:
      return 0;
    default:
      return 2;
  }
}

}  // namespace dl::eac
