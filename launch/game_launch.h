// Starting the game and handing it the one-time launch grant, over a private
// single-use named pipe (for start_protected_game.exe) or over standard input.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/cancel.h"
#include "core/handle.h"
#include "launch/launch_plan.h"
#include "launch/process_tree.h"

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
  int foreignClients = 0;  // pipe clients that were refused the grant
};

// How a delivery over the grant pipe ended.
struct PipeOutcome {
  int delivery = kNotTakenInTime;
  int foreignClients = 0;  // clients refused: foreign, or gone before they were served
};

// How long the game has to take the grant from the pipe.
inline constexpr DWORD kGrantPipeTimeoutMs = 120000;

// Starts the planned program and hands it the grant message for grant and
// apiOrigin (an empty grant when the plan asks for none). A set cancel token ends
// the wait for the game at once: the grant is then not delivered (kNotTakenInTime)
// and the game is left running. Throws std::invalid_argument for a bad grant or
// origin, and std::system_error naming the failed step ("CreatePipe",
// "CreateProcess", ...) with the message wiped first.
LaunchResult StartGame(const LaunchPlan& plan, std::wstring_view grant, std::wstring_view apiOrigin,
                       DWORD stdinTimeoutMs, const sources::CancelToken& cancel = {});

// Creates the grant pipe "\\.\pipe\" + name, first instance only, outbound, local
// clients only, open to the current user alone. Throws std::invalid_argument "not a
// grant pipe name" and std::system_error naming the failed step.
UniqueFileHandle CreateGrantPipe(std::wstring_view name);

// Waits up to timeoutMs, while the game's started process runs and cancel is not
// set, for the game to connect to the pipe, and writes it the message. A client is
// the game when its image's final path lies inside gameFolder's (compared exactly,
// letter case included), or, when it cannot be inspected, when it is one of the
// game's processes. Every other client, and one that leaves before it is served,
// is disconnected and the pipe waits for the next. Returns kDelivered, kGameEnded or
// kNotTakenInTime with the number of refused clients. The pipe stays the caller's.
PipeOutcome DeliverOverPipe(HANDLE pipe, std::string_view message,
                            std::shared_ptr<const GameProcessTree> game,
                            const std::wstring& gameFolder, DWORD timeoutMs,
                            const sources::CancelToken& cancel = {});

}  // namespace dl::launch
