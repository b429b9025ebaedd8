#include "eac/eac_fixture.h"

#include <windows.h>

#include <tlhelp32.h>

#include "core/handle.h"
#include "crypto/sha256.h"
#include "fs/file_system.h"
#include "support/process.h"
#include "text/case.h"
#include "text/encoding.h"

namespace dl::eac::testing {

unsigned long RemoveEacService() {
  const UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return ::GetLastError();
  const UniqueServiceHandle service(::OpenServiceW(manager.Get(), kServiceName, DELETE));
  if (!service) {
    const DWORD error = ::GetLastError();
    // A service that does not exist counts as removed, so this can be called at any time.
    return error == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : error;
  }
  // DeleteService only marks the service; its entry goes once the last handle to it is closed.
  // SetUp therefore checks the state after this returns.
  return ::DeleteService(service.Get()) ? 0 : ::GetLastError();
}

std::wstring SignedSetup(const wchar_t* name) {
  return dl::testing::BuildPath(DL_SIGNED_SETUPS) + L"\\" + name;
}

namespace {

// Ends stand-in setups left hanging by a test (their image lies in the folder).
void EndProcessesIn(const std::wstring& folder) {
  const UniqueFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless dwSize is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
       more = ::Process32NextW(snapshot.Get(), &entry)) {
    const UniqueKernelHandle process(
        ::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                      entry.th32ProcessID));
    if (!process) continue;
    wchar_t image[1024];
    DWORD length = 1024;
    if (!::QueryFullProcessImageNameW(process.Get(), 0, image, &length)) continue;
    const std::wstring_view path(image, length);
    // The path must be longer than the folder, so that substr compares a full prefix and a file
    // lies below it.
    if (path.size() > folder.size() &&
        text::EqualsIgnoreCase(path.substr(0, folder.size()), folder)) {
      ::TerminateProcess(process.Get(), 99);
      ::WaitForSingleObject(process.Get(), 5000);
    }
  }
}

}  // namespace

void EacTest::SetUp() {
  // State 1 means that the service does not exist, 0 that it does, and 2 that the manager could
  // not tell.
  ASSERT_EQ(RemoveEacService(), 0ul);
  ASSERT_EQ(ServiceState(), 1) << "the service manager still lists EasyAntiCheat_EOS";
}

void EacTest::TearDown() {
  // Processes end first, so that no setup still running can register the service after its
  // removal.
  EndProcessesIn(temp_.Path());
  EXPECT_EQ(RemoveEacService(), 0ul);
}

void EacTest::PlaceGame(const std::wstring& launchFolder, const std::wstring& source,
                        const std::wstring& manifestSource) {
  // Set before anything else, because EacFolder, SetupPath and SettingsPath all build on it.
  launchFolder_ = launchFolder;
  std::wstring folder = launchFolder;
  // Release paths use forward slashes and disk paths backslashes: "Bin/" becomes "Bin\" here,
  // while the launch executable below keeps "Bin/".
  for (wchar_t& c : folder) {
    if (c == L'/') c = L'\\';
  }
  fs::CreateDirectories(EacFolder());
  dl::testing::WriteTestFile(Game() + L"\\" + folder + L"start_protected_game.exe", "MZ");
  const std::wstring from = source.empty() ? dl::testing::BuildPath(DL_EAC_SETUP_EXE) : source;
  // FALSE lets the copy replace an existing setup, so a test may place the game again for its next
  // case.
  ASSERT_TRUE(::CopyFileW(from.c_str(), SetupPath().c_str(), FALSE)) << ::GetLastError();
  dl::testing::WriteTestFile(SettingsPath(),
                             "{\"productid\": \"" + text::Utf16ToUtf8(kProductId) + "\"}");
  release_ = {};
  release_.manifest.launch.executable = launchFolder + L"start_protected_game.exe";
  ListSetupInManifest(manifestSource.empty() ? SetupPath() : manifestSource);
  StoreSignedPointer(Game());
}

// Also derives a new manifestSha256 from the setup's hash. A pointer stored earlier still names
// the old one, so call StoreSignedPointer again if the manifest is to vouch for the setup.
void EacTest::ListSetupInManifest(const std::wstring& path) {
  const std::string bytes = fs::ReadFile(path);
  release::ManifestFile setup;
  setup.path = launchFolder_ + L"EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe";
  setup.size = static_cast<std::int64_t>(bytes.size());
  setup.sha256 = text::Utf8ToUtf16(crypto::Sha256Hex(bytes)).text;
  release_.manifest.files = {setup};
  // The identity a stored manifest of these files would have; Perform takes the
  // parsed manifest as it is and anchors it by this hash alone.
  release_.product = L"duskmere";
  release_.channel = L"live";
  release_.version = L"1.0.1";
  release_.sequence = 1;
  release_.manifestSha256 =
      text::Utf8ToUtf16(crypto::Sha256Hex(text::Utf16ToUtf8(setup.sha256))).text;
}

void EacTest::StoreSignedPointer(const std::wstring& game,
                                 const dl::testing::ReleaseBuilder* signer) {
  const dl::testing::ReleaseBuilder& by = signer ? *signer : publisher_;
  // The identity is copied from release_ as it is now; a test can alter a field, store the pointer
  // and put the field back to get a mismatch.
  dl::testing::ReleaseDraft draft;
  draft.product = release_.product;
  draft.channel = release_.channel;
  draft.version = release_.version;
  draft.sequence = release_.sequence;
  const std::string envelope = dl::testing::SignedEnvelope(
      by.Signer(), by.Key().keyId, dl::testing::PointerBody(draft, release_.manifestSha256, 100));
  engine::InstallStore(game).SavePointer(release_.manifestSha256, envelope);
}

void EacTest::Behave(const std::string& behaviour) {
  dl::testing::WriteTestFile(EacFolder() + L"\\standin-behaviour.txt", behaviour);
}

std::string EacTest::Calls() const {
  try {
    return fs::ReadFile(EacFolder() + L"\\setup-calls.txt");
  } catch (const fs::IoError&) {
    // No record means that the setup never ran, which tests compare with an empty string.
    return "";
  }
}

Hooks EacTest::NothingMayRun() {
  Hooks hooks;
  // Reporting the service as absent keeps an install from ending early with success, so the
  // refusal under test has to come from a check.
  hooks.serviceState = [] { return 1; };
  hooks.runSetup = [](CheckedSetup&, const std::wstring&, const std::wstring&, std::uint32_t,
                      HWND) {
    ADD_FAILURE() << "the setup was run";
    return RunResult{};
  };
  return hooks;
}

}  // namespace dl::eac::testing
