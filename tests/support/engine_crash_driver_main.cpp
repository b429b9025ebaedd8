// dl_engine_crash_driver.exe: runs one Check and Update of an install in a process
// of its own and stops dead at a durable step of the apply, so that a test can end
// it there with TerminateProcess, as a crash or a power cut would.
//
//   dl_engine_crash_driver.exe <source-folder> <install-folder> <key-pem-file>
//                              journal|move|folder|state|none <count> <ready-event>
//
// It signals the ready event when the count-th occurrence of the step is reached
// and then sleeps until it is killed. When the update finishes it prints how often
// each step occurred ("journal=1 move=7 folder=1 state=1"), so that a test can stop
// it at every one of them. Exit code 0 when the update finished, 2 on an error
// (printed), 1 for bad arguments.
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
int stepsSeen[4] = {};

void OnApplyStep(dl::engine::ApplyStep step) {
  ++stepsSeen[static_cast<int>(step)];
  if (!stopEnabled || step != stopStep || --stopCount > 0) return;
  ::SetEvent(readyEvent);
  ::Sleep(INFINITE);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 7) return 1;
  const std::wstring step = argv[4];
  stopEnabled = step != L"none";
  stopStep = step == L"journal"  ? dl::engine::ApplyStep::kJournalWritten
             : step == L"move"   ? dl::engine::ApplyStep::kFileMoved
             : step == L"folder" ? dl::engine::ApplyStep::kFolderRemoved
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
    std::printf("journal=%d move=%d folder=%d state=%d\n", stepsSeen[0], stepsSeen[1], stepsSeen[2],
                stepsSeen[3]);
    return 0;
  } catch (const std::exception& error) {
    std::printf("%s\n", error.what());
    return 2;
  }
}
