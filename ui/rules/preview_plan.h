// What the screenshot modes show besides the window's own state: the Easy
// Anti-Cheat preview, the account pane, the two-step form and the login queue, each
// with its sample data. Pure: the window carries the plan out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "account/login_queue.h"

namespace dl::ui {

// The start-up options that ask for previews.
struct PreviewOptions {
  std::wstring_view eacPreview;            // "--eac-preview" word; empty: none
  bool openAccount = false;                // "--open-account"
  bool mfaPreview = false;                 // "--mfa-preview"
  std::int32_t queuePreviewPosition = -1;  // "--queue-preview" position; -1: none
  std::int32_t queuePreviewSeconds = 0;    // "--queue-preview" estimated wait
};

// The previews to show, in this order, right before the screenshot is rendered.
struct PreviewPlan {
  bool eacPreview = false;       // show EacPreview(word)
  bool openAccountPane = false;  // open the account pane (first, when anything needs it)
  bool twoStepForm = false;      // EnterTwoStep with the sample ticket, login and time
  bool loginQueue = false;       // busy "Signing in..." with the sample queue view
};

// Sample data of the two-step form: a placeholder ticket as long as a real one.
inline constexpr std::size_t kPreviewTicketLength = 43;
inline constexpr std::wstring_view kPreviewLoginName = L"hero";
inline constexpr std::int32_t kPreviewTwoStepSeconds = 300;
inline constexpr std::wstring_view kPreviewBusyMessage = L"Signing in...";

// Returns what to show: the account pane opens for "--open-account" only when its
// button is visible; the two-step form and the queue need an account client and
// open the pane themselves.
PreviewPlan PlanPreviews(const PreviewOptions& options, bool accountButtonVisible,
                         bool accountClientExists);

// Returns the placeholder ticket of the two-step preview.
std::wstring PreviewTicket();

// Returns the queue view of the login-queue preview: the given position and wait,
// 20 s in the queue, the first attempt, the next one due now.
account::QueueView PreviewQueueView(std::int32_t position, std::int32_t seconds);

}  // namespace dl::ui
