// Fetching the server status document over the shared API HTTP session, trying each
// candidate address in turn and starting with the one that answered last.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "net/http_session.h"
#include "status/server_status.h"

namespace dl::status {

// How long one status request may take, and the largest document accepted.
inline constexpr std::uint64_t kStatusTimeoutMs = 5000;
inline constexpr std::uint64_t kMaxStatusBytes = 16384;

// Returns the status from the first address, in turn from preferredIndex modulo the
// number of addresses, that answers 200 with a readable document, and stores that
// address's index into preferredIndex. Returns nothing when there is no address or
// none gives a status. Throws Cancelled when the token is set.
std::optional<ServerStatus> FetchServerStatus(const net::HttpSession& session,
                                              const std::vector<std::wstring>& urls,
                                              std::atomic<std::uint64_t>& preferredIndex,
                                              const sources::CancelToken& cancel);

}  // namespace dl::status
