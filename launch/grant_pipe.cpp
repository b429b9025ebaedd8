// The grant pipe: created before the game starts, open only to the current user at
// the launcher's own integrity level, and served by one thread that gives the
// message to the first client that is the game: its program lies inside the game
// folder, or, when it cannot be inspected, it is one of the processes the launcher
// started for the game.
#include <windows.h>

#include <sddl.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/handle.h"
#include "core/wipe.h"
#include "fs/final_path.h"
#include "launch/game_launch.h"
#include "launch/grant_message.h"
#include "launch/io_thread.h"
#include "launch/launch_rules.h"

namespace dl::launch {

namespace {

constexpr DWORD kPipeBufferBytes = 4096;
// How long the launcher waits for a cancelled pipe thread before leaving it.
constexpr DWORD kPipeThreadStopMs = 2000;

[[noreturn]] void ThrowStep(const char* step, DWORD error = ::GetLastError()) {
  throw std::system_error(static_cast<int>(error), std::system_category(), step);
}

// Returns the SID of the process token's information of the given class as text
// ("S-1-5-21-..."); TOKEN_USER and TOKEN_MANDATORY_LABEL both begin with the SID.
std::wstring TokenSidText(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD size = 0;
  ::GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size ? size : 1);
  if (!::GetTokenInformation(token, kind, buffer.data(), size, &size)) {
    ThrowStep("GetTokenInformation");
  }
  const auto* sid = reinterpret_cast<const SID_AND_ATTRIBUTES*>(buffer.data());
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid->Sid, &text)) ThrowStep("ConvertSidToStringSid");
  const UniqueLocalMemory owned(text);
  return text;
}

// Returns the pipe's descriptor: a protected DACL that allows the current user
// alone, and a mandatory label at the launcher's own integrity level that refuses
// reading and writing to processes below it (a sandboxed or low-integrity program
// of the same user is the same user to the DACL).
std::wstring GrantPipeDescriptor() {
  UniqueKernelHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Put())) {
    ThrowStep("OpenProcessToken");
  }
  const std::wstring user = TokenSidText(token.Get(), TokenUser);
  const std::wstring level = TokenSidText(token.Get(), TokenIntegrityLevel);
  return L"D:P(A;;GA;;;" + user + L")S:(ML;;NWNR;;;" + level + L")";
}

// Everything the pipe thread uses; shared so that a thread that does not stop in
// time keeps it alive after DeliverOverPipe has returned.
struct PipeServer {
  UniqueFileHandle pipe;  // the thread's own duplicate of the caller's pipe handle
  std::string message;
  std::wstring gameFolder;  // final path
  std::shared_ptr<const GameProcessTree> game;
  std::atomic<bool> delivered{false};
  std::atomic<int> foreignClients{0};

  ~PipeServer() { Wipe(message); }
};

// Returns the final path of the file at path, or the path itself when it cannot
// be resolved.
std::wstring FinalPathOrRaw(const std::wstring& path) {
  const UniqueFileHandle file(
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return path;
  std::wstring final = fs::FinalPathOfHandle(file.Get());
  return final.empty() ? path : final;
}

// Compares exactly, letter case included: on a case-sensitive folder (Wine's, or a
// Windows folder with per-directory case sensitivity) "DUSKMERE LEGENDS" beside
// "Duskmere Legends" is another folder. Both sides are final paths, which carry the
// names' true case.
bool LiesInsideFolder(std::wstring_view path, std::wstring_view folder) {
  std::wstring prefix(folder);
  if (prefix.empty() || prefix.back() != L'\\') prefix += L'\\';
  return path.size() > prefix.size() && path.substr(0, prefix.size()) == prefix;
}

// Returns the client's image path, or nothing when the process cannot be opened or
// queried.
std::optional<std::wstring> ImagePathOf(ULONG processId) {
  const UniqueKernelHandle process(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return std::nullopt;
  std::vector<wchar_t> image(32768);
  DWORD length = static_cast<DWORD>(image.size());
  if (!::QueryFullProcessImageNameW(process.Get(), 0, image.data(), &length)) return std::nullopt;
  return std::wstring(image.data(), length);
}

// A client that hides from inspection could be anything of this user's (any
// program may take the rights to its own process away), so only membership of the
// game's process tree, which asks nothing of the client, vouches for it.
bool IsGameClient(ULONG processId, const PipeServer& server) {
  const std::optional<std::wstring> image = ImagePathOf(processId);
  if (!image) return server.game && server.game->Contains(processId);
  return LiesInsideFolder(FinalPathOrRaw(*image), server.gameFolder);
}

// Lets the client go and makes the pipe wait for the next one; false when the pipe
// cannot be reset (waiting again would only fail again at once).
bool RefuseClient(PipeServer& server) {
  ++server.foreignClients;
  return ::DisconnectNamedPipe(server.pipe.Get()) != FALSE;
}

void ServePipe(PipeServer& server) {
  const HANDLE pipe = server.pipe.Get();
  for (;;) {
    if (!::ConnectNamedPipe(pipe, nullptr)) {
      const DWORD error = ::GetLastError();
      // ERROR_NO_DATA: a client opened the pipe and closed it again before this
      // wait began. It took nothing; the game may still come.
      if (error == ERROR_NO_DATA) {
        if (!RefuseClient(server)) return;
        continue;
      }
      if (error != ERROR_PIPE_CONNECTED) return;  // cancelled, or the pipe is broken
    }
    ULONG clientId = 0;
    if (!::GetNamedPipeClientProcessId(pipe, &clientId) || !IsGameClient(clientId, server)) {
      if (!RefuseClient(server)) return;
      continue;
    }
    DWORD written = 0;
    if (!::WriteFile(pipe, server.message.data(), static_cast<DWORD>(server.message.size()),
                     &written, nullptr)) {
      // The client left before it was given the line: the grant is still unused.
      if (!RefuseClient(server)) return;
      continue;
    }
    const bool delivered = written == server.message.size();
    Wipe(server.message);
    // Counted before the flush, which waits for the client to read: a launcher that
    // stops waiting meanwhile still sees the line as delivered.
    server.delivered = delivered;
    if (delivered) ::FlushFileBuffers(pipe);
    ::DisconnectNamedPipe(pipe);
    return;
  }
}

}  // namespace

UniqueFileHandle CreateGrantPipe(std::wstring_view name) {
  if (!IsGrantPipeName(name)) throw std::invalid_argument("not a grant pipe name");
  const std::wstring descriptor = GrantPipeDescriptor();
  PSECURITY_DESCRIPTOR security = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor.c_str(), SDDL_REVISION_1,
                                                              &security, nullptr)) {
    ThrowStep("ConvertStringSecurityDescriptor");
  }
  const UniqueLocalMemory ownedSecurity(security);
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), security, FALSE};
  const std::wstring path = L"\\\\.\\pipe\\" + std::wstring(name);
  UniqueFileHandle pipe(::CreateNamedPipeW(
      path.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
      kPipeBufferBytes, kPipeBufferBytes, 0, &attributes));
  if (!pipe) ThrowStep("CreateNamedPipe");
  return pipe;
}

PipeOutcome DeliverOverPipe(HANDLE pipe, std::string_view message,
                            std::shared_ptr<const GameProcessTree> game,
                            const std::wstring& gameFolder, DWORD timeoutMs,
                            const sources::CancelToken& cancel) {
  auto server = std::make_shared<PipeServer>();
  server->message.assign(message);
  server->game = std::move(game);
  server->gameFolder = fs::FinalPathOfFolder(gameFolder);
  if (server->gameFolder.empty()) server->gameFolder = fs::FullFolderPath(gameFolder);
  if (!::DuplicateHandle(::GetCurrentProcess(), pipe, ::GetCurrentProcess(), server->pipe.Put(), 0,
                         FALSE, DUPLICATE_SAME_ACCESS)) {
    ThrowStep("DuplicateHandle");
  }

  const IoThread thread(L"Grant pipe", [server] { ServePipe(*server); });
  const HANDLE process = server->game ? server->game->Process() : nullptr;
  const WaitEnd end = thread.WaitForThreadOr(process, timeoutMs, cancel);
  PipeOutcome outcome;
  if (end == WaitEnd::kThreadDone) {
    outcome.delivery = server->delivered ? kDelivered : kNotTakenInTime;
  } else {
    thread.CancelAndWait(kPipeThreadStopMs);
    outcome.delivery = server->delivered               ? kDelivered
                       : end == WaitEnd::kProcessEnded ? kGameEnded
                                                       : kNotTakenInTime;
  }
  outcome.foreignClients = server->foreignClients;
  return outcome;
}

}  // namespace dl::launch
