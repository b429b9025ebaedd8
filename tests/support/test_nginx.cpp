/*
 * Finds a running nginx through the port file in its state folder and confirms it with a real
 * loopback connection, so a file left by a stopped server is not enough. Without a usable port or
 * a connection the result is empty.
 */
#include "support/test_nginx.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/process.h"

namespace dl::testing {

namespace {

bool AcceptsConnections(std::uint16_t port) {
  WSADATA data;
  // Winsock is started for this probe alone, and each successful start is matched by the cleanup
  // below.
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected =
      probe != INVALID_SOCKET &&
      ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  if (probe != INVALID_SOCKET) ::closesocket(probe);
  ::WSACleanup();
  return connected;
}

}  // namespace

std::optional<TestNginx> FindTestNginx(std::string_view stateFolder) {
  const std::wstring state = BuildPath(stateFolder);
  std::ifstream portFile(std::filesystem::path(state + L"\\port"));
  unsigned port = 0;
  // The port is read as unsigned so that a value such as 70000 is rejected here instead of being
  // cut down to 16 bits.
  if (!(portFile >> port) || port == 0 || port > 65535) return std::nullopt;
  if (!AcceptsConnections(static_cast<std::uint16_t>(port))) return std::nullopt;
  return TestNginx{L"http://127.0.0.1:" + std::to_wstring(port) + L"/", state + L"\\www"};
}

}  // namespace dl::testing
