// dl_engine_crash_driver.exe: runs one Check and Update of an install in a process
// of its own and stops dead at a durable step of the apply, so that a test can end
// it there with TerminateProcess, as a crash or a power cut would.
//
//   dl_engine_crash_driver.exe <source-folder> <install-folder> <key-pem-file>
//                              journal|move|state|none <count> <ready-event>
//
// It signals the ready event when the count-th occurrence of the step is reached
// and then sleeps until it is killed. Exit code 0 when the update finished, 2 on
// an error (printed), 1 for bad arguments.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/errors.h"
#include "crypto/trusted_key.h"
#include "engine/apply.h"
#include "engine/update_engine.h"
#include "fs/file_system.h"
#include "support/folder_release_source.h"
#include "text/encoding.h"

namespace {

dl::engine::ApplyStep stopStep = dl::engine::ApplyStep::kJournalWritten;
bool stopEnabled = false;
int stopCount = 0;
HANDLE readyEvent = nullptr;

void OnApplyStep(dl::engine::ApplyStep step) {
  if (!stopEnabled || step != stopStep || --stopCount > 0) return;
  ::SetEvent(readyEvent);
  ::Sleep(INFINITE);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 7) return 1;
  const std::wstring step = argv[4];
  stopEnabled = step != L"none";
  stopStep = step == L"journal" ? dl::engine::ApplyStep::kJournalWritten
             : step == L"move"  ? dl::engine::ApplyStep::kFileMoved
                                : dl::engine::ApplyStep::kStateWritten;
  stopCount = std::stoi(argv[5]);
  const dl::UniqueKernelHandle ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[6]));
  if (!ready) return 1;
  readyEvent = ready.Get();
  try {
    const std::string pem = dl::fs::ReadFile(argv[3]);
    dl::trust::ReleaseTrust trust({dl::crypto::ParseTrustedKey(dl::text::Utf8ToUtf16(pem).text)},
                                  {});
    const dl::engine::UpdateEngine engine(
        std::make_shared<dl::testing::FolderReleaseSource>(argv[1]), std::move(trust),
        dl::engine::EngineOptions{4, 3, 20, 0}, [] { return std::int64_t{1893456000}; });
    const dl::engine::InstallTarget target{argv[2], L"duskmere", L"live"};
    dl::sources::CancelToken cancel;
    dl::engine::SetApplyStepObserver(OnApplyStep);
    const auto check = engine.Check(target, dl::engine::VerifyMode::Quick, {}, cancel);
    engine.Update(target, check, {}, cancel);
    return 0;
  } catch (const std::exception& error) {
    std::printf("%s\n", error.what());
    return 2;
  }
}
