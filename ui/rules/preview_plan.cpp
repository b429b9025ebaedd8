/*
 * Turns the start-up preview options into a plan of flags and builds the sample ticket and queue
 * view for those previews, keeping no state.
 */
#include "ui/rules/preview_plan.h"

namespace dl::ui {

PreviewPlan PlanPreviews(const PreviewOptions& options, bool accountButtonVisible,
                         bool accountClientExists) {
  PreviewPlan plan;
  plan.eacPreview = !options.eacPreview.empty();
  plan.twoStepForm = options.mfaPreview && accountClientExists;
  // Position 0 already asks for the queue preview; only a negative position, such as the default
  // -1, means none.
  plan.loginQueue = options.queuePreviewPosition >= 0 && accountClientExists;
  plan.openAccountPane =
      (options.openAccount && accountButtonVisible) || plan.twoStepForm || plan.loginQueue;
  return plan;
}

std::wstring PreviewTicket() { return std::wstring(kPreviewTicketLength, L'x'); }

account::QueueView PreviewQueueView(std::int32_t position, std::int32_t seconds) {
  account::QueueView view;
  view.position = position;
  view.retryDelaySeconds = seconds;
  view.elapsedSeconds = 20;
  view.nextAttemptInSeconds = 0;
  view.progress = 0;
  view.attempts = 1;
  view.reason = L"WaitExpired";
  return view;
}

}  // namespace dl::ui
