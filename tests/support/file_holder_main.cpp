// dl_file_holder.exe: holds a file the way another program would, so tests can see
// what the launcher does while a different process has it open.
//
//   dl_file_holder.exe lock|exclusive <path> <ready-event> <stop-event>
//
// "lock" opens it as fs::OpenLock does; "exclusive" opens an existing file for
// reading with no sharing at all (as a running game holds its files). The program
// signals the ready event once the file is open and keeps it open until the stop
// event is signalled. Exit code 0 on success, 2 when the file cannot be opened.
#include <windows.h>

#include <string>

#include "core/handle.h"
#include "fs/file_system.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) return 1;
  const std::wstring mode = argv[1];
  const std::wstring path = argv[2];
  dl::UniqueKernelHandle ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]));
  dl::UniqueKernelHandle stop(::OpenEventW(SYNCHRONIZE, FALSE, argv[4]));
  if (!ready || !stop) return 1;

  dl::fs::File file;
  try {
    if (mode == L"lock") {
      file = dl::fs::OpenLock(path);
    } else {
      file = dl::fs::File(::CreateFileW(dl::fs::LongPath(path).c_str(), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
  } catch (const std::exception&) {
  }
  if (!file) return 2;
  ::SetEvent(ready.Get());
  ::WaitForSingleObject(stop.Get(), 120000);
  return 0;
}
