#include "ui/window/account_worker.h"

#include "core/thread_name.h"

namespace dl::ui {

AccountWorker::AccountWorker() : thread_([this] { RunTasks(); }) {}

AccountWorker::~AccountWorker() { Stop(); }

void AccountWorker::Queue(Task task) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void AccountWorker::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void AccountWorker::RunTasks() noexcept {
  NameThisThread(L"account");
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> guard(lock_);
      wake_.wait(guard, [this] { return stop_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // stop requested and nothing left
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // A task reports its own failures by posting; anything it let escape must not
      // end the worker and with it the tasks queued behind it.
    }
  }
}

}  // namespace dl::ui
