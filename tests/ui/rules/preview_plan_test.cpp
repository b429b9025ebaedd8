/*
 * Checks how PlanPreviews turns the requested preview options, the button's visibility and the
 * presence of a client into four flags saying what to show. Also checks the made-up ticket and
 * queue view that serve as preview data.
 */
#include "ui/rules/preview_plan.h"

#include <gtest/gtest.h>

namespace dl::ui {
namespace {

TEST(PreviewPlanTest, WhatTheScreenshotModesShow) {
  // The account pane opens only with a visible button, while the two-step form and the queue also
  // need a client. Asking for pane and form without a client therefore still opens the pane but
  // drops the form.
  struct Case {
    const char* name;
    PreviewOptions options;
    bool buttonVisible, client;
    bool eac, pane, twoStep, queue;
  } cases[] = {
      {"nothing asked", {}, true, true, false, false, false, false},
      {"Easy Anti-Cheat", {L"declined"}, true, true, true, false, false, false},
      {"account pane", {L"", true}, true, true, false, true, false, false},
      {"account pane, button hidden", {L"", true}, false, false, false, false, false, false},
      {"two-step form", {L"", false, true}, false, true, false, true, true, false},
      {"two-step form without a client", {L"", true, true}, true, false, false, true, false, false},
      {"queue", {L"", false, false, 3, 90}, true, true, false, true, false, true},
      {"queue at position 0", {L"", false, false, 0, 0}, true, true, false, true, false, true},
      {"queue without a client",
       {L"", false, false, 3, 90},
       false,
       false,
       false,
       false,
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PreviewPlan plan = PlanPreviews(c.options, c.buttonVisible, c.client);
    EXPECT_EQ(plan.eacPreview, c.eac);
    EXPECT_EQ(plan.openAccountPane, c.pane);
    EXPECT_EQ(plan.twoStepForm, c.twoStep);
    EXPECT_EQ(plan.loginQueue, c.queue);
  }
}

TEST(PreviewPlanTest, SampleData) {
  EXPECT_EQ(PreviewTicket().size(), 43u);
  // Position and retry delay repeat the arguments; the other values expected below are passed in
  // by nobody.
  const account::QueueView view = PreviewQueueView(12, 95);
  EXPECT_EQ(view.position, 12);
  EXPECT_EQ(view.retryDelaySeconds, 95);
  EXPECT_EQ(view.elapsedSeconds, 20);
  EXPECT_EQ(view.nextAttemptInSeconds, 0);
  EXPECT_EQ(view.progress, 0);
  EXPECT_EQ(view.attempts, 1);
  EXPECT_EQ(view.reason, L"WaitExpired");
}

}  // namespace
}  // namespace dl::ui
