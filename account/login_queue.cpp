/*
 * Repeats a sign-in attempt while the server answers AUTH_BUSY. After each such answer
 * RunLoginQueue builds a QueueView from the error, the tuning and the previous view, hands it to
 * the handler and sleeps for the jittered delay. The remaining functions turn a view into a
 * progress value and texts; those that take secondsSinceView can be called repeatedly between
 * answers. Clock, random source and sleep come from the environment, so the loop can run without
 * real time.
 */
#include "account/login_queue.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <random>

#include "core/errors.h"

namespace dl::account {

namespace {

// The clock's starting point is arbitrary, so only differences between two readings mean anything.
double SteadySeconds() {
  using Seconds = std::chrono::duration<double>;
  return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Each thread seeds its own generator once, so concurrent queues share no state.
double UniformRandom() {
  thread_local std::mt19937_64 generator{[] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }()};
  // Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53. The
  // largest result is just below 1.
  return static_cast<double>(generator() >> 11) * 0x1.0p-53;
}

void CancellableSleep(double seconds, const sources::CancelToken& cancel) {
  double ms = std::ceil(seconds * 1000.0);
  if (!(ms > 0)) ms = 0;  // NaN and negative waits do not wait
  // The cap at INT_MAX keeps the cast defined even for an infinite wait.
  cancel.Wait(static_cast<int>(std::fmin(ms, static_cast<double>(INT_MAX))));
}

// Clamps without assuming lower <= upper or a number (NaN becomes the lower bound).
double ClampTo(double value, double lower, double upper) {
  if (std::isnan(value)) return lower;
  if (value > upper) value = upper;
  // Tested last, so the lower bound wins when the bounds are crossed.
  if (value < lower) value = lower;
  return value;
}

double NonNegative(double value) { return value > 0 ? value : 0; }

QueueView BuildView(const AccountError& busy, const QueueTuning& tuning, double random,
                    double elapsed, const std::optional<QueueView>& previous,
                    double sincePrevious) {
  QueueView view;
  // A negative delay means the server named none. Zero is a real answer and is raised to the
  // minimum below.
  const double delay =
      busy.retryAfterSeconds >= 0 ? busy.retryAfterSeconds : tuning.defaultDelaySeconds;
  view.retryDelaySeconds = ClampTo(delay, tuning.minDelaySeconds, tuning.maxDelaySeconds);
  // Jitter only lengthens the wait: 8 s with a random 0.5 and jitter 0.25 gives 1.125 * 8 = 9 s.
  // It is applied after clamping, so the default maximum of 120 s can become nearly 150 s.
  view.nextAttemptInSeconds = (1 + ClampTo(random, 0, 1) * tuning.jitter) * view.retryDelaySeconds;
  view.position = busy.waiting >= 1 ? busy.waiting : 0;
  view.elapsedSeconds = NonNegative(elapsed);
  view.reason = busy.reason;
  view.attempts = previous ? previous->attempts + 1 : 1;
  // Starts from the progress the previous view had reached by now, so that the bar does not jump
  // back when a new answer brings a longer delay.
  view.progress = previous ? QueueProgress(*previous, sincePrevious) : 0;
  return view;
}

}  // namespace

std::optional<AccountError> RunLoginQueue(const QueueAttempt& attempt,
                                          const sources::CancelToken& cancel,
                                          const QueueViewHandler& onView, const QueueTuning& tuning,
                                          QueueEnvironment environment) {
  if (!environment.clock) environment.clock = SteadySeconds;
  if (!environment.random) environment.random = UniformRandom;
  if (!environment.sleep) environment.sleep = CancellableSleep;

  const double start = environment.clock();
  std::optional<QueueView> previous;
  double previousAt = 0;
  for (;;) {
    cancel.ThrowIfCancelled();
    std::optional<AccountError> error = attempt(tuning.maxWaitSeconds);
    // Read after the attempt, so the time the server held the request counts towards the total.
    const double now = environment.clock();
    if (!error) return std::nullopt;
    // The limit is tested only on a busy answer. With 900 s, an answer at 899 s still leads to one
    // more wait and attempt, while one at exactly 900 s ends the queue.
    if (error->code != kBusy || tuning.giveUpAfterSeconds <= now - start) return error;

    QueueView view =
        BuildView(*error, tuning, environment.random(), now - start, previous, now - previousAt);
    previous = view;
    previousAt = now;
    if (onView) onView(view);
    environment.sleep(view.nextAttemptInSeconds, cancel);
  }
}

double QueueProgress(const QueueView& view, double secondsSinceView) {
  const double total = view.elapsedSeconds + view.retryDelaySeconds;
  double estimate = 0;
  // With 10 s elapsed, a 5 s delay and 3 s since the view, this is 13 / 15, about 0.87. A total of
  // zero skips the division.
  if (total > 0) estimate = (NonNegative(secondsSinceView) + view.elapsedSeconds) / total;
  const double progress = view.progress > estimate ? view.progress : estimate;
  // The cap keeps the bar from looking complete while no attempt has succeeded.
  return ClampTo(progress, 0, 0.98);
}

std::wstring QueueWaitText(const QueueView& view, double secondsSinceView) {
  // Counts down the delay without jitter, so the text can reach "any moment now" a little before
  // the next attempt starts.
  const double left = NonNegative(view.retryDelaySeconds - NonNegative(secondsSinceView));
  if (left <= 0.5) return L"Estimated wait: any moment now";
  // A day is far beyond any delay the queue uses; the cap keeps the cast defined.
  const auto seconds = static_cast<std::int64_t>(std::ceil(std::fmin(left, 86400.0 * 365)));
  // Rounding up comes first: 59.2 becomes 60 and reads "about 1 min", and 125 reads "about 2 min 5
  // s".
  if (seconds < 60) return L"Estimated wait: about " + std::to_wstring(seconds) + L" s";
  std::wstring text = L"Estimated wait: about " + std::to_wstring(seconds / 60) + L" min";
  if (seconds % 60 > 0) text += L" " + std::to_wstring(seconds % 60) + L" s";
  return text;
}

std::wstring QueuePositionText(const QueueView& view) {
  if (view.position > 0) {
    return L"You are number " + std::to_wstring(view.position) + L" in the queue.";
  }
  return L"You are in the queue.";
}

// An empty or unfamiliar reason gets the general line at the end.
std::wstring QueueReasonText(std::wstring_view reason) {
  if (reason == L"QueueFull") return L"The sign-in line is full right now. Trying again soon.";
  if (reason == L"AddressWaiting") return L"Another sign-in from this computer is already waiting.";
  if (reason == L"WaitTooLong") return L"The line is long. Trying again in a moment.";
  return L"Waiting for your turn. The launcher retries by itself.";
}

}  // namespace dl::account
