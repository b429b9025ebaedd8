// Runs dl_file_holder.exe: another process that holds a file open until released.
#pragma once

#include <windows.h>

#include <string>

#include "core/handle.h"

namespace dl::testing {

// How the other process holds the file.
enum class HoldMode {
  kLock,       // as fs::OpenLock does (read/write, no sharing, created if missing)
  kExclusive,  // an existing file opened for reading with no sharing at all
};

// Starts the holder process and waits until it has the file open; Release() (or
// the destructor) lets it close the file and waits for it to end.
class FileHolder {
 public:
  FileHolder(const std::wstring& path, HoldMode mode);
  ~FileHolder();
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

  // Returns whether the process started and opened the file (false when it could
  // not open it, e.g. because this process holds it).
  bool Holding() const { return holding_; }
  // Makes the process close the file and end; returns its exit code.
  DWORD Release();

 private:
  UniqueKernelHandle ready_;
  UniqueKernelHandle stop_;
  UniqueKernelHandle process_;
  bool holding_ = false;
};

}  // namespace dl::testing
