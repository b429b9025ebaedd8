// The login queue against a scripted attempt and a replaced clock, random source and
// sleep, so hours of queueing run in microseconds; plus the progress and the texts.
#include "account/login_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <thread>
#include <vector>

#include "core/errors.h"

namespace dl::account {
namespace {

// Builds the 503 busy answer that the scripts feed to the queue. The default -1 stands for a value
// the server did not give. The message is made last because its text depends on the fields above:
// with retryAfter 7 it ends in "Try again in 7 s."
AccountError Busy(double retryAfter = -1, int waiting = -1, std::wstring reason = L"") {
  AccountError error = MakeAccountError(kBusy, 503);
  error.retryAfterSeconds = retryAfter;
  error.waiting = waiting;
  error.reason = std::move(reason);
  error.message = AccountUserText(error);
  return error;
}

// A queue run with a fake world: answers come from a script; the clock moves only
// when the queue sleeps (plus a fixed time per attempt).
class LoginQueueTest : public ::testing::Test {
 protected:
  // Runs one whole queue and returns how it ended: nullopt for a login that worked, otherwise the
  // error. Nothing is reset between calls, so a test that loops over cases must clear the script
  // and the records it checks.
  std::optional<AccountError> Run(const QueueTuning& tuning = {}) {
    QueueEnvironment environment;
    environment.clock = [this] { return now_; };
    environment.random = [this] { return random_; };
    // The order matters: the sleep is recorded and the clock moved before the token is checked, so
    // a cancelled wait still shows up in sleeps_. Throwing from here is how a cancelled sleep
    // leaves the queue.
    environment.sleep = [this](double seconds, const sources::CancelToken& cancel) {
      sleeps_.push_back(seconds);
      now_ += seconds;
      if (cancelDuringSleep_) cancel_.Cancel();
      cancel.ThrowIfCancelled();
    };
    // The attempt callback moves the clock before it hands out the answer, so the queue sees the
    // time at which the answer came, not the time at which it asked.
    return RunLoginQueue(
        [this](std::int32_t maxWait) -> std::optional<AccountError> {
          waits_.push_back(maxWait);
          now_ += attemptSeconds_;
          // A script that runs out keeps answering busy. A queue that asks more often than planned
          // therefore never gets a success by accident.
          if (script_.empty()) return Busy();
          // The answer is moved out first, because pop_front destroys the element that front
          // refers to.
          std::optional<AccountError> next = std::move(script_.front());
          script_.pop_front();
          return next;
        },
        cancel_, [this](const QueueView& view) { views_.push_back(view); }, tuning, environment);
  }

  // Seconds. The start is not zero, so a queue that took the raw clock for the elapsed time would
  // fail the checks on elapsedSeconds.
  double now_ = 1000;
  // With 0 there is no jitter, and each sleep equals the plain delay.
  double random_ = 0;
  double attemptSeconds_ = 0;
  bool cancelDuringSleep_ = false;
  // The answers in order; nullopt means that the login worked.
  std::deque<std::optional<AccountError>> script_;
  // One entry per attempt, so its size also tells how many attempts were made.
  std::vector<int> waits_;
  std::vector<double> sleeps_;
  std::vector<QueueView> views_;
  sources::CancelToken cancel_;
};

// ---------------------------------------------------------------------------
// Ending the queue
// ---------------------------------------------------------------------------

TEST_F(LoginQueueTest, SuccessAtOnceShowsNoView) {
  script_.push_back(std::nullopt);
  EXPECT_FALSE(Run().has_value());
  EXPECT_EQ(waits_, std::vector<int>{25});
  EXPECT_TRUE(views_.empty());
}

TEST_F(LoginQueueTest, OtherErrorEndsAtOnceWithoutAView) {
  script_.push_back(MakeAccountError(L"AUTH_INVALID_CREDENTIALS", 401));
  const auto error = Run();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, L"AUTH_INVALID_CREDENTIALS");
  EXPECT_TRUE(views_.empty());
  EXPECT_TRUE(sleeps_.empty());
}

TEST_F(LoginQueueTest, TwoStepVerificationEndsTheQueueWithItsTicket) {
  script_.push_back(Busy(2));
  AccountError mfa = MakeAccountError(kMfaRequired, 401);
  // The full 43 characters are compared below, which shows that the queue hands the error on with
  // its extra fields intact.
  mfa.mfaTicket = std::string(43, 't');
  script_.push_back(mfa);
  const auto error = Run();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kMfaRequired);
  EXPECT_EQ(error->mfaTicket, std::string(43, 't'));
  // The one view belongs to the busy answer before; the answer that ends the queue adds none.
  EXPECT_EQ(views_.size(), 1u);
}

TEST_F(LoginQueueTest, BusyThenSuccess) {
  script_.push_back(Busy(3, 40, L"QueueFull"));
  script_.push_back(Busy(3, 20));
  script_.push_back(std::nullopt);
  EXPECT_FALSE(Run().has_value());
  EXPECT_EQ(waits_, (std::vector<int>{25, 25, 25}));
  ASSERT_EQ(views_.size(), 2u);
  EXPECT_EQ(views_[0].position, 40);
  EXPECT_EQ(views_[0].reason, L"QueueFull");
  EXPECT_EQ(views_[1].position, 20);
  // The count includes the attempt whose busy answer led to this view, so the second view says 2.
  EXPECT_EQ(views_[1].attempts, 2);
}

// The limit of 900 s is inclusive and is applied when a busy answer arrives. At 899 s the queue
// goes on, and its next attempt takes another 899 s; that late success still counts, since only a
// busy answer is held against the limit.
TEST_F(LoginQueueTest, GivesUpOnABusyAnswerAfterTheTotalTime) {
  struct Case {
    double answerAt;  // seconds after the start
    bool endsTheQueue;
  } cases[] = {{901, true}, {900, true}, {899, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answerAt);
    now_ = 50;
    attemptSeconds_ = c.answerAt;
    // A case that ends the queue leaves its nullopt unused. Without this clear, the next case
    // would start with that success instead of its busy answer.
    script_.clear();
    views_.clear();
    script_.push_back(Busy(7));
    script_.push_back(std::nullopt);
    const auto error = Run();
    if (c.endsTheQueue) {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->code, kBusy);
      EXPECT_EQ(error->message, L"The sign-in service is busy. Try again in 7 s.");
      EXPECT_TRUE(views_.empty());
    } else {
      EXPECT_FALSE(error.has_value());
      EXPECT_EQ(views_.size(), 1u);
    }
  }
}

TEST_F(LoginQueueTest, CancelledBeforeTheFirstAttemptSendsNothing) {
  cancel_.Cancel();
  EXPECT_THROW(Run(), Cancelled);
  EXPECT_TRUE(waits_.empty());
}

TEST_F(LoginQueueTest, CancelledDuringTheWaitSendsNoFurtherAttempt) {
  script_.push_back(Busy(5));
  cancelDuringSleep_ = true;
  EXPECT_THROW(Run(), Cancelled);
  // One attempt and one view: the view is reported before the sleep, and the sleep is where the
  // cancel is noticed.
  EXPECT_EQ(waits_.size(), 1u);
  EXPECT_EQ(views_.size(), 1u);
}

TEST_F(LoginQueueTest, PassesTheTunedWait) {
  QueueTuning tuning;
  tuning.maxWaitSeconds = 7;
  script_.push_back(std::nullopt);
  Run(tuning);
  EXPECT_EQ(waits_, std::vector<int>{7});
}

// ---------------------------------------------------------------------------
// Delays
// ---------------------------------------------------------------------------

TEST_F(LoginQueueTest, DelayIsClampedAndStretchedByTheJitter) {
  // The delay is retryAfter held between 1 and 120 s, or 5 s when it is -1. The wait is delay * (1
  // + random * 0.25), so 30 s with random 0.5 gives 30 * 1.125 = 33.75 s. A NaN from the random
  // source counts as 0.
  struct Case {
    double retryAfter;
    double random;
    double delay;
    double wait;
  } cases[] = {
      {300, 0, 120, 120}, {300, 0.999999, 120, 120 * (1 + 0.999999 * 0.25)},
      {300, 1, 120, 150}, {0, 0, 1, 1},
      {0, 1, 1, 1.25},    {-1, 0, 5, 5},
      {-1, 1, 5, 6.25},   {30, 0.5, 30, 33.75},
      {0.5, 0, 1, 1},     {7, -3, 7, 7},  // random outside [0, 1] is clamped
      {7, 42, 7, 8.75},   {7, std::nan(""), 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.retryAfter << " " << c.random);
    script_.clear();
    views_.clear();
    sleeps_.clear();
    random_ = c.random;
    script_.push_back(Busy(c.retryAfter));
    script_.push_back(std::nullopt);
    Run();
    ASSERT_EQ(views_.size(), 1u);
    // The view carries both numbers: the plain delay, which the progress and the wait text work
    // from, and the stretched wait, which must equal what is really slept.
    EXPECT_DOUBLE_EQ(views_[0].retryDelaySeconds, c.delay);
    EXPECT_DOUBLE_EQ(views_[0].nextAttemptInSeconds, c.wait);
    ASSERT_EQ(sleeps_.size(), 1u);
    EXPECT_DOUBLE_EQ(sleeps_[0], c.wait);
  }
}

TEST_F(LoginQueueTest, DefaultRandomStaysWithinTheJitter) {
  // The random source is left unset, so the queue falls back on its own.
  QueueEnvironment environment;
  environment.clock = [this] { return now_; };
  // This sleep does not move now_. 200 waits of 4 to 5 s add up to 800 to 1000 s, which could
  // otherwise reach the 900 s limit and end the queue early.
  environment.sleep = [this](double seconds, const sources::CancelToken&) {
    sleeps_.push_back(seconds);
  };
  int attempts = 0;
  // A null view callback is accepted; the queue then runs without reporting.
  RunLoginQueue(
      [&](std::int32_t) -> std::optional<AccountError> {
        if (++attempts > 200) return std::nullopt;
        return Busy(4);
      },
      cancel_, nullptr, {}, environment);
  ASSERT_EQ(sleeps_.size(), 200u);
  // Both starting values lie outside the expected 4 to 5 s, so the first sleep replaces them.
  double smallest = 10;
  double largest = 0;
  for (double s : sleeps_) {
    smallest = std::min(smallest, s);
    largest = std::max(largest, s);
  }
  EXPECT_GE(smallest, 4.0);
  EXPECT_LT(largest, 5.0);
  EXPECT_GT(largest - smallest, 0.5);  // 200 draws spread over the range
}

// ---------------------------------------------------------------------------
// Views and progress
// ---------------------------------------------------------------------------

TEST_F(LoginQueueTest, ViewsCountAttemptsAndNeverMoveTheBarBack) {
  attemptSeconds_ = 1;
  script_.push_back(Busy(10, 0));
  script_.push_back(Busy(60, -1));
  script_.push_back(Busy(2));
  script_.push_back(std::nullopt);
  Run();
  ASSERT_EQ(views_.size(), 3u);
  EXPECT_EQ(views_[0].attempts, 1);
  EXPECT_EQ(views_[0].progress, 0);
  EXPECT_EQ(views_[0].position, 0);
  EXPECT_DOUBLE_EQ(views_[0].elapsedSeconds, 1);
  // Second answer: 10 s wait + 1 s attempt after the first.
  EXPECT_EQ(views_[1].attempts, 2);
  EXPECT_DOUBLE_EQ(views_[1].elapsedSeconds, 12);
  // The new view starts where the bar of the first one stands after 10 s of sleep and 1 s of
  // attempt, so the bar goes on without a jump.
  EXPECT_DOUBLE_EQ(views_[1].progress, QueueProgress(views_[0], 11));
  EXPECT_DOUBLE_EQ(views_[1].progress, 0.98);  // (11 + 1) / 11 capped
  // A much longer delay lowers the estimate, but not the bar.
  EXPECT_EQ(views_[2].attempts, 3);
  // Right after the second answer the plain estimate would be 12 / (12 + 60), about 0.17. The
  // stored 0.98 acts as the floor that hides this drop.
  EXPECT_GE(views_[2].progress, views_[1].progress);
}

TEST(QueueProgressTest, Estimates) {
  QueueView view;
  view.elapsedSeconds = 10;
  view.retryDelaySeconds = 10;
  // The estimate is (elapsed + t) / (elapsed + delay), so t = 5 gives 15 / 20 = 0.75. A negative
  // or NaN t counts as 0. The previous progress is the floor, and 0.98 caps even a previous value
  // of 2.0.
  struct Case {
    double t;
    double previous;
    double expected;
  } cases[] = {
      {5, 0, 0.75},    {0, 0, 0.5},   {-5, 0, 0.5},   {10, 0, 0.98},
      {1000, 0, 0.98}, {0, 0.9, 0.9}, {0, 2.0, 0.98}, {std::nan(""), 0, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.t << " " << c.previous);
    view.progress = c.previous;
    EXPECT_DOUBLE_EQ(QueueProgress(view, c.t), c.expected);
  }
  // A default view has no time span to divide by. The result is then its stored progress, with -1
  // raised to 0.
  QueueView empty;
  EXPECT_EQ(QueueProgress(empty, 5), 0);
  empty.progress = -1;
  EXPECT_EQ(QueueProgress(empty, 5), 0);
}

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

TEST(QueueTextTest, EstimatedWait) {
  // The time left is delay minus since, with a negative since taken as 0. Up to 0.5 s it is "any
  // moment now"; above that it is rounded up to whole seconds, so 59.2 becomes 60 and reads as 1
  // min. Huge delays stop at 525600 min, which is 365 days.
  struct Case {
    double delay;
    double since;
    const wchar_t* text;
  } cases[] = {
      {0.4, 0, L"Estimated wait: any moment now"},
      {0.5, 0, L"Estimated wait: any moment now"},
      {0.51, 0, L"Estimated wait: about 1 s"},
      {59.2, 0, L"Estimated wait: about 1 min"},
      {61, 0, L"Estimated wait: about 1 min 1 s"},
      {45, 0, L"Estimated wait: about 45 s"},
      {120, 0, L"Estimated wait: about 2 min"},
      {120, 100, L"Estimated wait: about 20 s"},
      {120, 200, L"Estimated wait: any moment now"},
      {10, -5, L"Estimated wait: about 10 s"},
      {std::nan(""), 0, L"Estimated wait: any moment now"},
      {1e300, 0, L"Estimated wait: about 525600 min"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.delay << " " << c.since);
    QueueView view;
    view.retryDelaySeconds = c.delay;
    EXPECT_EQ(QueueWaitText(view, c.since), c.text);
  }
}

TEST(QueueTextTest, Position) {
  QueueView view;
  EXPECT_EQ(QueuePositionText(view), L"You are in the queue.");
  view.position = 1;
  EXPECT_EQ(QueuePositionText(view), L"You are number 1 in the queue.");
  view.position = 4321;
  EXPECT_EQ(QueuePositionText(view), L"You are number 4321 in the queue.");
  view.position = -2;
  EXPECT_EQ(QueuePositionText(view), L"You are in the queue.");
}

// Reasons are matched exactly, including case. An empty or unknown reason gets the general text,
// so a new reason from the server still shows something sensible.
TEST(QueueTextTest, Reasons) {
  struct Case {
    const wchar_t* reason;
    const wchar_t* text;
  } cases[] = {
      {L"QueueFull", L"The sign-in line is full right now. Trying again soon."},
      {L"AddressWaiting", L"Another sign-in from this computer is already waiting."},
      {L"WaitTooLong", L"The line is long. Trying again in a moment."},
      {L"queuefull", L"Waiting for your turn. The launcher retries by itself."},
      {L"QUEUEFULL", L"Waiting for your turn. The launcher retries by itself."},
      {L"", L"Waiting for your turn. The launcher retries by itself."},
      {L"WaitExpired", L"Waiting for your turn. The launcher retries by itself."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::wstring(c.reason).size());
    EXPECT_EQ(QueueReasonText(c.reason), c.text);
  }
}

// ---------------------------------------------------------------------------
// The default sleep
// ---------------------------------------------------------------------------

TEST(DefaultSleepTest, CancellingDuringTheWaitIsNoticedWithinAboutTwentyMs) {
  sources::CancelToken cancel;
  QueueEnvironment environment;  // real clock, random and sleep
  // Copies of a token share one cancelled state, so cancelling a copy reaches the queue. The
  // captured token is const inside the lambda, hence the local copy.
  std::thread canceller([cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sources::CancelToken copy = cancel;
    copy.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  int attempts = 0;
  // Each busy answer asks for at least 60 s of sleep, so only a cancel noticed during the sleep
  // can end the queue within the bound below.
  EXPECT_THROW(RunLoginQueue(
                   [&](std::int32_t) -> std::optional<AccountError> {
                     ++attempts;
                     return Busy(60);
                   },
                   cancel, nullptr, {}, environment),
               Cancelled);
  const auto took = std::chrono::steady_clock::now() - start;
  // The join must be reached on every path, since destroying a std::thread that is still joinable
  // ends the process. EXPECT_THROW lets the test go on after a failure; an ASSERT there would not.
  canceller.join();
  EXPECT_EQ(attempts, 1);
  EXPECT_LT(took, std::chrono::milliseconds(100 + 20 + 200));  // slack for a loaded machine
}

}  // namespace
}  // namespace dl::account
