// The single-instance lock: one launcher window per install folder. The first
// launcher holds a named mutex and publishes its process id in a small named
// shared-memory block; a second launcher for the same folder finds the mutex held,
// raises the first launcher's window and ends with exit code 0.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/handle.h"

namespace dl::app {

// Class name of the launcher's main window: how a second launcher finds it.
inline constexpr wchar_t kLauncherWindowClass[] = L"DuskmereLegendsLauncher";

// How long a second launcher keeps trying to raise the first one.
inline constexpr DWORD kActivateTimeoutMs = 3000;

// The lock of one process, owned by start-up. Releasing it (or destroying it) closes
// the owner block and releases and closes the mutex; it must happen on the thread
// that acquired it, because a mutex belongs to the thread that waited for it.
class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  // Writes the owner block with the process id: only while the mutex is held and
  // once. A failure leaves the lock without an owner block.
  void PublishOwner(DWORD processId);
  // Closes the owner block, then releases and closes the mutex.
  void Release();

  // Returns whether this process holds the mutex.
  bool Held() const { return static_cast<bool>(mutex_); }
  // Returns whether another process held the mutex when the wait ended.
  bool AlreadyRunning() const { return alreadyRunning_; }
  // Returns whether the owner block was written.
  bool OwnerPublished() const { return static_cast<bool>(ownerMapping_); }
  // Returns the instance name; empty unless the mutex is held.
  const std::wstring& Name() const { return name_; }

 private:
  friend InstanceLock AcquireInstanceLock(const std::wstring& name, std::int64_t waitMs);

  UniqueKernelHandle mutex_;
  UniqueKernelHandle ownerMapping_;
  bool alreadyRunning_ = false;
  std::wstring name_;
};

// Returns the instance name of the install folder, made absolute once more with
// GetFullPathNameW (kept as given when that fails).
std::wstring MakeInstanceName(const std::wstring& installFolder);

// Creates the named mutex and waits for it up to waitMs (clamped to 0..2^31-1). An
// abandoned mutex (its owner ended without releasing) counts as taken. A timeout
// gives AlreadyRunning(); any failure gives a lock that holds nothing and is not
// AlreadyRunning(), so the caller runs unprotected.
InstanceLock AcquireInstanceLock(const std::wstring& name, std::int64_t waitMs);

// Returns the process id in the owner block of the instance name, 0 when there is
// no block or it cannot be read.
DWORD ReadInstanceOwner(const std::wstring& name);

// Looks for the main launcher window of the process that ownerId() names, polling
// every 100 ms until timeoutMs has passed (the owner may not have published its id
// or created its window yet). A found window is restored when minimised and brought
// to the front, or flashed when the foreground is refused. Returns whether a window
// was found.
bool ActivateRunningLauncher(const std::function<DWORD()>& ownerId, DWORD timeoutMs);

// What the single-instance step of start-up decided.
struct InstanceClaim {
  InstanceLock lock;            // held (owner published) unless the lock failed
  bool anotherRunning = false;  // another launcher owns the folder: end with exit code 0
  bool raised = false;          // its window was found and brought to the front
};

// Runs the single-instance step for an absolute install folder: takes the lock
// (waiting waitMs) and publishes this process as its owner, or, when another
// launcher holds it, asks that launcher to come to the front for up to
// activateTimeoutMs. The lock must be kept until the window object is destroyed
// and COM is un-initialised.
InstanceClaim ClaimSingleInstance(const std::wstring& installFolder, std::int64_t waitMs,
                                  DWORD activateTimeoutMs = kActivateTimeoutMs);

}  // namespace dl::app
