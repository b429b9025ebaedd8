// Spreading numbered work items over a few threads, the way the update engine builds
// files, downloads chunks and looks at files.
#pragma once

#include <cstddef>
#include <functional>

namespace dl {

// Does one item; worker tells the threads apart (0 to threads - 1) for state each
// thread keeps to itself.
using WorkItem = std::function<void(std::size_t index, std::size_t worker)>;

// Runs work for every index in [0, count) on up to threads threads at once: the
// calling thread and new threads named name (a literal). Indexes are handed out in
// increasing order; once an item fails no further index is handed out. Every thread
// is joined before this returns, however it returns; it then rethrows the failure of
// the smallest failed index, which is what running the items one after the other
// would have thrown. A thread that cannot be started leaves its share to the others.
void RunWorkers(const wchar_t* name, std::size_t count, std::size_t threads, const WorkItem& work);

}  // namespace dl
