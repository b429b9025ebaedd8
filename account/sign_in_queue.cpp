/*
 * Passes a session's sign-in to the login queue as a callback and returns the queue's result
 * unchanged.
 */
#include "account/login_queue.h"
#include "account/session.h"

namespace dl::account {

std::optional<AccountError> SignInThroughQueue(Session& session, std::wstring_view loginName,
                                               std::wstring_view password, bool staySignedIn,
                                               const sources::CancelToken& cancel,
                                               const QueueViewHandler& onView,
                                               const QueueTuning& tuning,
                                               QueueEnvironment environment) {
  // The lambda borrows the session, the text views and the cancel token by reference, so they must
  // stay alive until RunLoginQueue returns.
  return RunLoginQueue(
      [&](std::int32_t maxWaitSeconds) {
        return session.SignIn(loginName, password, staySignedIn, cancel, maxWaitSeconds);
      },
      cancel, onView, tuning, std::move(environment));
}

}  // namespace dl::account
