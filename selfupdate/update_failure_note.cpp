#include "selfupdate/update_failure_note.h"

#include <mutex>

namespace dl::selfupdate {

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

void SetLauncherUpdateFailureNote(const std::wstring& text) {
  std::lock_guard guard(Note().lock);
  Note().text = text;
}

std::wstring LauncherUpdateFailureNote() {
  std::lock_guard guard(Note().lock);
  return Note().text;
}

}  // namespace dl::selfupdate
