/*
 * Starts the account server as a child process and ends it again. The constructor writes the
 * accounts file, sends the child's output to a log file and polls for the port file that the child
 * is told to write; its content becomes port_, from which BaseUrl is built. Stop and the
 * destructor end the process, and Log can be read at any point in between. TotpCode stands apart
 * and computes login codes through the oracle.
 */
#include "support/dev_account_server.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fs/file_system.h"
#include "support/process.h"
#include "support/start_process.h"
#include "support/totp_oracle.h"

namespace dl::testing {

namespace {

// Returns the file's bytes; empty while it does not exist yet.
std::string ReadAll(const std::wstring& path) {
  try {
    return fs::ReadFile(path);
  } catch (const fs::IoError&) {
    // Any IoError counts as not ready, so the polling loop in the constructor simply tries again.
    return {};
  }
}

}  // namespace

DevAccountServer::DevAccountServer(const std::wstring& exePath, std::string_view accountsJson) {
  WriteTestFile(folder_ / L"accounts.json", accountsJson);
  // The job ends the server with the test program, even when a test crashes.
  job_.Reset(::CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(job_.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

  // The child can use the log handle as its output only if the handle is inheritable. The parent's
  // copy closes when the constructor returns, while the child keeps its own.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  UniqueFileHandle log(::CreateFileW((folder_ / L"server.log").c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = log.Get();
  startup.hStdError = log.Get();
  std::wstring commandLine = QuoteArgument(exePath) + L" --accounts " +
                             QuoteArgument(folder_ / L"accounts.json") + L" --port-file " +
                             QuoteArgument(folder_ / L"port");
  PROCESS_INFORMATION info{};
  if (!StartProcess(nullptr, commandLine, true, CREATE_NO_WINDOW, startup, info)) {
    ADD_FAILURE() << "cannot start the dev account server: " << ::GetLastError();
    // process_ is still empty and port_ still 0 here, so a later Stop does nothing.
    return;
  }
  process_.Reset(info.hProcess);
  // The thread handle is not used, but it has to be closed, which this owner does on leaving the
  // constructor.
  const UniqueKernelHandle thread(info.hThread);
  ::AssignProcessToJobObject(job_.Get(), process_.Get());

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string port = ReadAll(folder_ / L"port");
    if (!port.empty()) {
      port_ = static_cast<std::uint16_t>(std::stoul(port));
      return;
    }
    // A server that has already exited will not write its port, so the wait ends now and not after
    // the full 20 seconds. The failure below then includes what it printed.
    if (::WaitForSingleObject(process_.Get(), 0) == WAIT_OBJECT_0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "the dev account server did not start: " << Log();
}

DevAccountServer::~DevAccountServer() { Stop(); }

void DevAccountServer::Stop() {
  // Makes a second call harmless, as when a test calls Stop and the destructor follows.
  if (!process_) return;
  ::TerminateProcess(process_.Get(), 0);
  ::WaitForSingleObject(process_.Get(), 10000);
  // TerminateProcess only starts the ending, hence the wait of up to 10 seconds before the handle
  // is released.
  process_.Reset();
}

std::wstring DevAccountServer::BaseUrl() const {
  return L"http://127.0.0.1:" + std::to_wstring(port_);
}

std::string DevAccountServer::Log() const {
  // The server still writes to the log: share it for writing.
  const UniqueFileHandle file(::CreateFileW((folder_ / L"server.log").c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  // At the end of the file ReadFile succeeds with 0 bytes, which ends the loop. If the log cannot
  // be opened, the text stays empty.
  while (file && ::ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    text.append(buffer, got);
  }
  return text;
}

std::string TotpCode(std::string_view base32Secret, std::int64_t unixSeconds) {
  // The independent oracle, so that the server is not checked against itself.
  const auto key = oracle::Base32Decode(base32Secret);
  // A bad secret fails the test but does not throw; the caller gets an empty code.
  if (!key) {
    ADD_FAILURE() << "not base32";
    return {};
  }
  return oracle::Totp(*key, unixSeconds);
}

}  // namespace dl::testing
