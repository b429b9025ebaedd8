// Naming threads for debuggers and crash dumps.
#pragma once

namespace dl {

// Gives the calling thread a name (SetThreadDescription, looked up at run time since
// the MinGW headers do not declare it); does nothing where it is missing or when the
// thread already bears that name. The name must outlive the thread (a literal).
void NameThisThread(const wchar_t* name) noexcept;

}  // namespace dl
