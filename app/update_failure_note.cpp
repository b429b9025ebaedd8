/*
 * Keeps one text for the whole process behind a mutex, created on first use.
 */
#include "app/update_failure_note.h"

#include <mutex>

namespace dl::app {

namespace {

struct FailureNote {
  std::mutex lock;
  std::wstring text;
};

FailureNote& Note() {
  static FailureNote note;
  return note;
}

}  // namespace

void SetLauncherUpdateFailureText(const std::wstring& text) {
  std::lock_guard guard(Note().lock);
  Note().text = text;
}

std::wstring LauncherUpdateFailureText() {
  std::lock_guard guard(Note().lock);
  // The copy is made before the guard unlocks.
  return Note().text;
}

}  // namespace dl::app
