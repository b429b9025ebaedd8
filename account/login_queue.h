// The login queue: when the account API answers a sign-in with AUTH_BUSY, the
// sign-in is repeated with randomised back-off, the window is told the queue
// position, the expected wait and a progress estimate after every busy answer, and
// the queue gives up after a fixed total time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "account/account_error.h"
#include "core/cancel.h"

namespace dl::account {

class Session;

// How patient the queue is. The defaults are the launcher's values.
struct QueueTuning {
  // Passed to each attempt: the server may hold the sign-in this long (and the
  // request may take 10 s more).
  std::int32_t maxWaitSeconds = 25;
  double defaultDelaySeconds = 5.0;  // when a busy answer names no delay
  double minDelaySeconds = 1.0;
  double maxDelaySeconds = 120.0;
  double jitter = 0.25;  // the delay is stretched by up to this fraction at random
  double giveUpAfterSeconds = 900.0;
};

// The replaceable parts of the queue's world; an empty function gets its default.
struct QueueEnvironment {
  // Returns seconds on a monotonic clock. Default: the steady clock.
  std::function<double()> clock;
  // Returns a number in [0, 1). Default: a per-thread 64-bit Mersenne Twister seeded
  // once from the system's random device, giving 53-bit uniform values.
  std::function<double()> random;
  // Waits the seconds, rounded up to whole milliseconds, in 20 ms slices, and throws
  // Cancelled when the token is set. Default: CancelToken::Wait.
  std::function<void(double seconds, const sources::CancelToken& cancel)> sleep;
};

// What the window shows after a busy answer.
struct QueueView {
  std::int32_t position = 0;        // place in the line; 0 when unknown
  double retryDelaySeconds = 0;     // clamped delay before the next attempt, no jitter
  double elapsedSeconds = 0;        // time in the queue so far
  double nextAttemptInSeconds = 0;  // the delay with jitter: the actual wait
  double progress = 0;              // share of the total wait already spent, 0 to 0.98
  std::int32_t attempts = 0;        // busy answers so far, from 1
  std::wstring reason;              // the server's reason, such as "QueueFull"

  friend bool operator==(const QueueView&, const QueueView&) = default;
};

// One sign-in attempt: takes maxWaitSeconds, returns nothing on success.
using QueueAttempt = std::function<std::optional<AccountError>(std::int32_t maxWaitSeconds)>;
// Receives each view on the calling thread.
using QueueViewHandler = std::function<void(const QueueView&)>;

// Runs attempts until one succeeds, fails with a code other than AUTH_BUSY, or a busy
// answer arrives giveUpAfterSeconds or later after the start; returns the last
// attempt's error (nothing on success). Throws Cancelled when the token is set
// before an attempt or during a wait.
std::optional<AccountError> RunLoginQueue(const QueueAttempt& attempt,
                                          const sources::CancelToken& cancel,
                                          const QueueViewHandler& onView,
                                          const QueueTuning& tuning = {},
                                          QueueEnvironment environment = {});

// Signs in through the queue with the session's SignIn. Returns nothing when signed
// in, AUTH_MFA_REQUIRED with its ticket when two-step verification follows, or the
// error that ended the queue. Throws Cancelled.
std::optional<AccountError> SignInThroughQueue(Session& session, std::wstring_view loginName,
                                               std::wstring_view password, bool staySignedIn,
                                               const sources::CancelToken& cancel,
                                               const QueueViewHandler& onView,
                                               const QueueTuning& tuning = {},
                                               QueueEnvironment environment = {});

// Returns the progress bar's value secondsSinceView after the view arrived: the
// estimated share of the total wait spent, never below the view's own progress,
// within [0, 0.98].
double QueueProgress(const QueueView& view, double secondsSinceView);

// Returns "Estimated wait: ..." for the time left secondsSinceView after the view
// arrived.
std::wstring QueueWaitText(const QueueView& view, double secondsSinceView);
// Returns "You are number N in the queue." or "You are in the queue.".
std::wstring QueuePositionText(const QueueView& view);
// Returns the line that explains the server's reason (exact match, else a default).
std::wstring QueueReasonText(std::wstring_view reason);

}  // namespace dl::account
