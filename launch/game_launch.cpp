// StartGame: builds the grant message, prepares its channel (the grant pipe or an
// anonymous pipe as standard input), starts the game and hands the message over.
#include "launch/game_launch.h"

#include <atomic>
#include <memory>
#include <system_error>

#include "core/wipe.h"
#include "launch/grant_message.h"
#include "launch/io_thread.h"

namespace dl::launch {

namespace {

constexpr DWORD kStdinBufferBytes = 4096;
// How long the launcher waits for a cancelled writer thread.
constexpr DWORD kWriterStopMs = 1000;

[[noreturn]] void ThrowStep(const char* step, DWORD error = ::GetLastError()) {
  throw std::system_error(static_cast<int>(error), std::system_category(), step);
}

// The writer thread's state: the write end of the game's standard input and the
// message copy. The thread closes the write end when done, so the game reads
// end-of-file after the line. It does not flush: FlushFileBuffers on a pipe waits
// until the reader has read everything, so a game that never reads would turn a
// line that already sits in the pipe's buffer into a time-out.
struct StdinDelivery {
  UniqueKernelHandle writeEnd;
  std::string message;
  std::atomic<bool> delivered{false};

  ~StdinDelivery() { Wipe(message); }
};

void WriteStdin(StdinDelivery& delivery) {
  DWORD written = 0;
  const bool ok = ::WriteFile(delivery.writeEnd.Get(), delivery.message.data(),
                              static_cast<DWORD>(delivery.message.size()), &written, nullptr);
  delivery.delivered = ok && written == delivery.message.size();
  Wipe(delivery.message);
  delivery.writeEnd.Reset();
}

// The pipes of standard-input mode: the game's read end (inheritable) and the
// launcher's write end (not inheritable).
struct StdinPipe {
  UniqueKernelHandle readEnd;
  UniqueKernelHandle writeEnd;
};

StdinPipe CreateStdinPipe() {
  StdinPipe pipe;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  if (!::CreatePipe(pipe.readEnd.Put(), pipe.writeEnd.Put(), &inherit, kStdinBufferBytes)) {
    ThrowStep("CreatePipe");
  }
  if (!::SetHandleInformation(pipe.writeEnd.Get(), HANDLE_FLAG_INHERIT, 0)) {
    ThrowStep("SetHandleInformation");
  }
  return pipe;
}

std::wstring CommandLine(const LaunchPlan& plan) {
  std::wstring line = L"\"" + plan.executablePath + L"\"";
  if (!plan.arguments.empty()) line += L" " + plan.arguments;
  return line;
}

// Starts the planned program; suspended when asked, so that it can join the game's
// process tree before it starts anything itself.
LaunchResult StartProcess(const LaunchPlan& plan, HANDLE stdinReadEnd, bool suspended,
                          UniqueKernelHandle& thread) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (stdinReadEnd) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = stdinReadEnd;
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  }
  std::wstring commandLine = CommandLine(plan);
  PROCESS_INFORMATION info{};
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (suspended ? CREATE_SUSPENDED : 0);
  if (!::CreateProcessW(plan.executablePath.c_str(), commandLine.data(), nullptr, nullptr,
                        stdinReadEnd != nullptr, flags, nullptr, plan.workingDirectory.c_str(),
                        &startup, &info)) {
    ThrowStep("CreateProcess");
  }
  thread.Reset(info.hThread);
  LaunchResult result;
  result.process.Reset(info.hProcess);
  result.processId = info.dwProcessId;
  return result;
}

int DeliverOverStdin(UniqueKernelHandle writeEnd, std::string& message, HANDLE process,
                     DWORD timeoutMs, const sources::CancelToken& cancel) {
  auto delivery = std::make_shared<StdinDelivery>();
  delivery->writeEnd = std::move(writeEnd);
  delivery->message = std::move(message);
  const IoThread thread(L"Grant writer", [delivery] { WriteStdin(*delivery); });
  const WaitEnd end = thread.WaitForThreadOr(process, timeoutMs, cancel);
  if (end == WaitEnd::kThreadDone) return delivery->delivered ? kDelivered : kGameEnded;
  thread.CancelAndWait(kWriterStopMs);
  return end == WaitEnd::kProcessEnded ? kGameEnded : kNotTakenInTime;
}

// Puts the suspended game into its process tree and lets it run. A game that cannot
// be resumed is ended: it would hold its grant pipe's client slot for nothing.
std::shared_ptr<const GameProcessTree> ResumeInTree(const LaunchResult& started, HANDLE thread) {
  auto tree = std::make_shared<const GameProcessTree>(started.process.Get(), started.processId);
  if (::ResumeThread(thread) == static_cast<DWORD>(-1)) {
    const DWORD error = ::GetLastError();
    ::TerminateProcess(started.process.Get(), 1);
    ThrowStep("ResumeThread", error);
  }
  return tree;
}

}  // namespace

LaunchResult StartGame(const LaunchPlan& plan, std::wstring_view grant, std::wstring_view apiOrigin,
                       DWORD stdinTimeoutMs, const sources::CancelToken& cancel) {
  const bool withPipe = !plan.pipeName.empty();
  const bool withGrant = withPipe || plan.grantOverStdin;
  std::string message;
  if (withGrant) message = BuildGrantMessage(grant, apiOrigin);
  try {
    UniqueFileHandle grantPipe;
    StdinPipe stdinPipe;
    if (withPipe) {
      grantPipe = CreateGrantPipe(plan.pipeName);
    } else if (plan.grantOverStdin) {
      stdinPipe = CreateStdinPipe();
    }
    UniqueKernelHandle thread;
    LaunchResult result = StartProcess(plan, stdinPipe.readEnd.Get(), withPipe, thread);
    stdinPipe.readEnd.Reset();
    if (withPipe) {
      const PipeOutcome delivered =
          DeliverOverPipe(grantPipe.Get(), message, ResumeInTree(result, thread.Get()),
                          plan.gameFolder, kGrantPipeTimeoutMs, cancel);
      result.delivery = delivered.delivery;
      result.foreignClients = delivered.foreignClients;
    } else if (plan.grantOverStdin) {
      result.delivery = DeliverOverStdin(std::move(stdinPipe.writeEnd), message,
                                         result.process.Get(), stdinTimeoutMs, cancel);
    }
    Wipe(message);
    return result;
  } catch (...) {
    Wipe(message);
    throw;
  }
}

}  // namespace dl::launch
