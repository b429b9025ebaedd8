// The processes of one game start: the process the launcher started and, through a
// job object, every process that one starts in turn (the bootstrap's game). The
// grant pipe asks it about clients that cannot be inspected.
#pragma once

#include <windows.h>

#include "core/handle.h"

namespace dl::launch {

class GameProcessTree {
 public:
  // Takes the started process (best suspended, so that nothing it starts runs before
  // it is in the tree). Without a job (the system refused one) the tree holds the
  // started process alone.
  GameProcessTree(HANDLE process, DWORD processId);

  // Returns the started process; the tree keeps its own handle to it.
  HANDLE Process() const noexcept { return process_.Get(); }
  // Returns whether the job holds the tree's processes (false: only the started one).
  bool HasJob() const noexcept { return static_cast<bool>(job_); }

  // Returns whether the process id belongs to a running process of the tree. Asks
  // nothing of the process itself, which an anti-cheat-protected game may refuse.
  bool Contains(DWORD processId) const;

 private:
  // Held so that the started process's id is not given to another process while
  // the tree is asked about it.
  UniqueKernelHandle process_;
  DWORD processId_ = 0;
  UniqueKernelHandle job_;
};

}  // namespace dl::launch
