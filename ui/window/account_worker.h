// The account worker: one named thread that runs the account tasks (restore,
// sign-in, verification, sign-out, Play) strictly one after another, in the order
// they were queued.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace dl::ui {

class AccountWorker {
 public:
  using Task = std::function<void()>;

  AccountWorker();
  // Stops: the tasks already queued still run first.
  ~AccountWorker();
  AccountWorker(const AccountWorker&) = delete;
  AccountWorker& operator=(const AccountWorker&) = delete;

  // Appends the task; it runs after every task queued before it.
  void Queue(Task task);
  // Lets the queued tasks finish, then ends and joins the thread. Idempotent.
  void Stop();

 private:
  void RunTasks() noexcept;

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;  // guarded by lock_
  bool stop_ = false;       // guarded by lock_
  std::thread thread_;
};

}  // namespace dl::ui
