// The server status document ("duskmere-server-status-v1"): one row per game realm
// with its state, load and player count, and the texts the window shows for a row.
// A document that cannot be read is simply absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dl::status {

inline constexpr std::wstring_view kServerStatusFormat = L"duskmere-server-status-v1";
inline constexpr std::size_t kMaxRealms = 16;
inline constexpr std::size_t kMaxRealmTextLength = 64;

enum class RealmState { Offline = 0, Online = 1, Maintenance = 2 };

struct RealmStatus {
  std::wstring id;    // display-cleaned, untrimmed, at most 64 units
  std::wstring name;  // same rule
  RealmState state = RealmState::Offline;
  std::int32_t playersOnline = 0;
  std::wstring load;  // "low", "medium", "high", "full" while Online; else empty

  friend bool operator==(const RealmStatus&, const RealmStatus&) = default;
};

struct ServerStatus {
  double updatedUtc = 0;            // seconds since 1970-01-01 UTC
  std::vector<RealmStatus> realms;  // at most 16, in document order

  friend bool operator==(const ServerStatus&, const ServerStatus&) = default;
};

// Reads a status document (UTF-8 JSON); nothing when it is malformed, has another
// format tag, a bad "updatedUtc" or no "realms" array. Never throws for bad input.
std::optional<ServerStatus> ParseServerStatus(std::string_view bytes);

// Returns "1 player", or the count followed by " players".
std::wstring PlayersText(std::int32_t count);
// Returns the long row text, such as "Online · Medium load · 1234 players".
std::wstring RealmText(const RealmStatus& realm);
// Returns the row text for narrow rows, such as "Online · Medium · 1234".
std::wstring RealmShortText(const RealmStatus& realm);

}  // namespace dl::status
