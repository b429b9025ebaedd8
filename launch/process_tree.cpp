#include "launch/process_tree.h"

#include <cstddef>
#include <vector>

namespace dl::launch {

namespace {

// A job that sets no limit but allows breaking away: a game whose start asks for
// CREATE_BREAKAWAY_FROM_JOB would fail without it, and closing the job's handle
// ends nothing (no kill-on-close), so the game outlives the launcher as before.
UniqueKernelHandle CreateTreeJob() {
  UniqueKernelHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return {};
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  if (!::SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof(limits))) {
    return {};
  }
  return job;
}

}  // namespace

GameProcessTree::GameProcessTree(HANDLE process, DWORD processId) : processId_(processId) {
  HANDLE copy = nullptr;
  if (::DuplicateHandle(::GetCurrentProcess(), process, ::GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
    process_.Reset(copy);
  }
  job_ = CreateTreeJob();
  if (job_ && !::AssignProcessToJobObject(job_.Get(), process)) job_.Reset();
}

bool GameProcessTree::Contains(DWORD processId) const {
  if (processId == 0) return false;
  if (process_ && processId == processId_) return true;
  if (!job_) return false;
  // Room for 64 ids first; a tree that has grown beyond that says how many it holds.
  std::vector<unsigned char> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) +
                                    64 * sizeof(ULONG_PTR));
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    if (::QueryInformationJobObject(job_.Get(), JobObjectBasicProcessIdList, list,
                                    static_cast<DWORD>(buffer.size()), nullptr) ||
        ::GetLastError() == ERROR_MORE_DATA) {
      // Read through the buffer, not the one-element array the header declares:
      // the compiler may take that declared size for the truth (seen with gcc -O1).
      const auto* ids = reinterpret_cast<const ULONG_PTR*>(
          buffer.data() + offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList));
      for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
        if (ids[i] == processId) return true;
      }
      if (list->NumberOfProcessIdsInList >= list->NumberOfAssignedProcesses) return false;
      buffer.resize(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) +
                    (list->NumberOfAssignedProcesses + 16) * sizeof(ULONG_PTR));
      continue;
    }
    return false;
  }
  return false;
}

}  // namespace dl::launch
