// Starting the game and handing it the one-time launch grant, over a private
// single-use named pipe (for start_protected_game.exe) or over standard input.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "core/handle.h"
#include "launch/launch_plan.h"

namespace dl::launch {

// How the grant fared.
enum Delivery : int {
  kNoGrant = 0,         // no grant was to be delivered
  kDelivered = 1,       // the game received the whole message
  kGameEnded = 2,       // the game ended (or closed its input) before taking the grant
  kNotTakenInTime = 3,  // the grant was not taken in time or could not be sent
};

// What StartGame started; the caller owns the process handle.
struct LaunchResult {
  UniqueKernelHandle process;
  DWORD processId = 0;
  int delivery = kNoGrant;
};

// How long the game has to take the grant from the pipe.
inline constexpr DWORD kGrantPipeTimeoutMs = 120000;

// Starts the planned program and hands it the grant message for grant and
// apiOrigin (an empty grant when the plan asks for none). Throws
// std::invalid_argument for a bad grant or origin, and std::system_error naming the
// failed step ("CreatePipe", "CreateProcess", ...) with the message wiped first.
LaunchResult StartGame(const LaunchPlan& plan, std::wstring_view grant, std::wstring_view apiOrigin,
                       DWORD stdinTimeoutMs);

// Creates the grant pipe "\\.\pipe\" + name, first instance only, outbound, local
// clients only, open to the current user alone. Throws std::invalid_argument "not a
// grant pipe name" and std::system_error naming the failed step.
UniqueFileHandle CreateGrantPipe(std::wstring_view name);

// Waits up to timeoutMs for a client from inside gameFolder to connect to the pipe
// and writes it the message, while process runs; foreign clients are disconnected.
// Returns kDelivered, kGameEnded or kNotTakenInTime. The pipe stays the caller's.
int DeliverOverPipe(HANDLE pipe, std::string_view message, HANDLE process,
                    const std::wstring& gameFolder, DWORD timeoutMs);

}  // namespace dl::launch
