// The grant pipe: created before the game starts, open only to the current user,
// and served by one thread that gives the message to the first client whose
// program lies inside the game folder.
#include <windows.h>

#include <sddl.h>

#include <atomic>
#include <memory>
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
#include "text/case.h"

namespace dl::launch {

namespace {

constexpr DWORD kPipeBufferBytes = 4096;
// How long the launcher waits for a cancelled pipe thread before leaving it.
constexpr DWORD kPipeThreadStopMs = 2000;

[[noreturn]] void ThrowStep(const char* step, DWORD error = ::GetLastError()) {
  throw std::system_error(static_cast<int>(error), std::system_category(), step);
}

// Returns the current user's SID as text ("S-1-5-21-...").
std::wstring CurrentUserSid() {
  UniqueKernelHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Put())) {
    ThrowStep("OpenProcessToken");
  }
  DWORD size = 0;
  ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size ? size : 1);
  if (!::GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) {
    ThrowStep("GetTokenInformation");
  }
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(user->User.Sid, &text)) ThrowStep("ConvertSidToStringSid");
  const UniqueLocalMemory owned(text);
  return text;
}

// Everything the pipe thread uses; shared so that a thread that does not stop in
// time keeps it alive after DeliverOverPipe has returned.
struct PipeDelivery {
  UniqueFileHandle pipe;  // the thread's own duplicate of the caller's pipe handle
  std::string message;
  std::wstring gameFolder;  // final path
  std::atomic<bool> delivered{false};

  ~PipeDelivery() { Wipe(message); }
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

bool LiesInsideFolder(std::wstring_view path, std::wstring_view folder) {
  std::wstring prefix(folder);
  if (prefix.empty() || prefix.back() != L'\\') prefix += L'\\';
  return path.size() > prefix.size() &&
         text::EqualsIgnoreCase(path.substr(0, prefix.size()), prefix);
}

// A client whose image cannot be read for lack of rights is accepted: another
// user's process could not have opened a pipe that only this user may open.
bool IsAcceptedClient(ULONG processId, const std::wstring& gameFolder) {
  const UniqueKernelHandle process(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;
  std::vector<wchar_t> image(32768);
  DWORD length = static_cast<DWORD>(image.size());
  if (!::QueryFullProcessImageNameW(process.Get(), 0, image.data(), &length)) {
    return ::GetLastError() == ERROR_ACCESS_DENIED;
  }
  return LiesInsideFolder(FinalPathOrRaw(std::wstring(image.data(), length)), gameFolder);
}

void ServePipe(PipeDelivery& delivery) {
  const HANDLE pipe = delivery.pipe.Get();
  for (;;) {
    if (!::ConnectNamedPipe(pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return;
    ULONG clientId = 0;
    if (!::GetNamedPipeClientProcessId(pipe, &clientId) ||
        !IsAcceptedClient(clientId, delivery.gameFolder)) {
      ::DisconnectNamedPipe(pipe);
      continue;
    }
    DWORD written = 0;
    const bool ok = ::WriteFile(pipe, delivery.message.data(),
                                static_cast<DWORD>(delivery.message.size()), &written, nullptr);
    const bool delivered = ok && written == delivery.message.size();
    Wipe(delivery.message);
    // Counted before the flush, which waits for the client to read: a launcher that
    // stops waiting meanwhile still sees the line as delivered.
    delivery.delivered = delivered;
    if (delivered) ::FlushFileBuffers(pipe);
    ::DisconnectNamedPipe(pipe);
    return;
  }
}

}  // namespace

UniqueFileHandle CreateGrantPipe(std::wstring_view name) {
  if (!IsGrantPipeName(name)) throw std::invalid_argument("not a grant pipe name");
  const std::wstring descriptor = L"D:P(A;;GA;;;" + CurrentUserSid() + L")";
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

int DeliverOverPipe(HANDLE pipe, std::string_view message, HANDLE process,
                    const std::wstring& gameFolder, DWORD timeoutMs) {
  auto delivery = std::make_shared<PipeDelivery>();
  delivery->message.assign(message);
  delivery->gameFolder = fs::FinalPathOfFolder(gameFolder);
  if (delivery->gameFolder.empty()) delivery->gameFolder = fs::FullFolderPath(gameFolder);
  if (!::DuplicateHandle(::GetCurrentProcess(), pipe, ::GetCurrentProcess(), delivery->pipe.Put(),
                         0, FALSE, DUPLICATE_SAME_ACCESS)) {
    ThrowStep("DuplicateHandle");
  }

  const IoThread thread(L"Grant pipe", [delivery] { ServePipe(*delivery); });
  const WaitEnd end = thread.WaitForThreadOr(process, timeoutMs);
  if (end == WaitEnd::kThreadDone) return delivery->delivered ? kDelivered : kNotTakenInTime;
  thread.CancelAndWait(kPipeThreadStopMs);
  if (delivery->delivered) return kDelivered;
  return end == WaitEnd::kProcessEnded ? kGameEnded : kNotTakenInTime;
}

}  // namespace dl::launch
