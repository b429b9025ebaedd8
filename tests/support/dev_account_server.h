// Runs the dev account server (tools/account-server) as a real child process for a
// test, with an accounts file written from the given JSON text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/handle.h"
#include "support/temp_folder.h"

namespace dl::testing {

class DevAccountServer {
 public:
  // Writes the accounts file, starts the server at exePath (a Windows path) and
  // waits until it listens; fails the test when it does not within 20 s.
  DevAccountServer(const std::wstring& exePath, std::string_view accountsJson);
  // Ends the server.
  ~DevAccountServer();
  DevAccountServer(const DevAccountServer&) = delete;
  DevAccountServer& operator=(const DevAccountServer&) = delete;

  // Returns "http://127.0.0.1:" + port.
  std::wstring BaseUrl() const;
  std::uint16_t Port() const { return port_; }
  // Ends the server now (for tests of an unreachable server).
  void Stop();
  // Returns what the server printed so far (one line per request).
  std::string Log() const;

 private:
  TempFolder folder_;
  UniqueKernelHandle job_;
  UniqueKernelHandle process_;
  std::uint16_t port_ = 0;
};

// Returns the six-digit TOTP code of a base32 secret at the Unix time, computed by the
// independent oracle of support/totp_oracle.h.
std::string TotpCode(std::string_view base32Secret, std::int64_t unixSeconds);

}  // namespace dl::testing
