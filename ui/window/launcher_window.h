// LauncherWindow: the launcher's main window and its controller in one object. The
// window thread owns every member below; background tasks get copies of what they
// need and report back only by posting the private messages with an owned payload.
// The members are grouped by the file that owns them (see ui/README.md).
#pragma once

#include <windows.h>

#include <shobjidl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "account/login_queue.h"
#include "account/platform_client.h"
#include "account/session.h"
#include "core/cancel.h"
#include "core/handle.h"
#include "engine/update_engine.h"
#include "net/http_session.h"
#include "news/news_feed.h"
#include "news/news_model.h"
#include "settings/launcher_settings.h"
#include "settings/window_options.h"
#include "sources/rate_limiter.h"
#include "status/server_status.h"
#include "ui/accessibility/accessibility.h"
#include "ui/render/renderer.h"
#include "ui/rules/account_rules.h"
#include "ui/rules/eac_flow.h"
#include "ui/rules/launcher_rules.h"
#include "ui/rules/update_display.h"
#include "ui/settings_dialog/settings_dialog_model.h"
#include "ui/window/account_worker.h"
#include "ui/window/splash.h"

namespace dl::ui {

// The private window messages; lParam carries a heap payload the handler frees.
inline constexpr UINT kMsgUpdateEvent = WM_APP + 1;
inline constexpr UINT kMsgNewsResult = WM_APP + 2;
inline constexpr UINT kMsgStatusResult = WM_APP + 3;
inline constexpr UINT kMsgAccountEvent = WM_APP + 4;
inline constexpr UINT kMsgActivateCommand = WM_APP + 5;  // wParam = command id
inline constexpr UINT kMsgStartLauncherSwap = WM_APP + 6;
inline constexpr UINT kMsgEacResult = WM_APP + 7;
inline constexpr UINT kMsgGameWatchResult = WM_APP + 8;  // wParam = GameWatchResult

// Timer ids of the main window.
enum TimerId : UINT_PTR {
  kTimerScreenshot = 1,
  kTimerTooltip = 2,
  kTimerStatusRefresh = 3,
  kTimerAnimation = 5,
  kTimerQueue = 6,
  kTimerPaintHold = 7,
};

// What the game watch thread found (the wParam of its message).
enum GameWatchResult : WPARAM { kGameNotFound = 0, kGameFound = 1, kGameNotChecked = 2 };

// One button of the window: its id, texts, rectangle from the last layout and flags.
struct Command {
  std::int32_t id = 0;
  std::wstring caption;
  std::wstring tooltip;
  RectF rect;
  bool visible = false;
  bool enabled = true;
  bool focusable = true;
};

// One row of the server status box: a state dot (none for the summary row), a
// realm name (may be empty), its text and the shorter text for a narrow box.
struct StatusRow {
  std::optional<std::uint32_t> dot;
  std::wstring name;
  std::wstring longText;
  std::wstring shortText;
  std::uint32_t colour = 0;
};

// The payload of the news result message: a feed, or the text shown instead.
struct NewsResult {
  std::optional<news::NewsFeed> feed;
  std::wstring message;
};

// The payload of the status result message: nothing when no address answered.
struct StatusResult {
  std::optional<status::ServerStatus> status;
};

// The payload of the account event message (the account worker and the queue
// callback post it). The ticket is wiped when the event goes away.
struct AccountEvent {
  std::wstring status;
  std::wstring detail;
  std::wstring accountMessage;
  bool accountMessageIsError = false;
  bool setStatus = false;
  bool setAccountMessage = false;
  bool showSignIn = false;
  bool closePane = false;
  bool sessionChanged = false;
  bool signedIn = false;
  std::wstring loginName;
  std::wstring notice;
  bool focusPassword = false;
  bool clearFields = false;
  bool focusLogin = false;
  bool fromSignIn = false;
  bool fromPlay = false;
  bool isQueueView = false;
  account::QueueView queueView;
  bool mfaRequired = false;
  SecretString mfaTicket;
  std::wstring mfaLoginName;
  std::int32_t mfaExpiresInSeconds = -1;
  bool leaveTwoStep = false;
  bool clearCode = false;
  bool focusCode = false;
  UniqueKernelHandle gameProcess;
  bool gameLaunched = false;
};

// Sets the accessible name of an edit box (nothing happens when the accessibility
// service is missing).
void SetBoxAccessibleName(HWND box, std::wstring_view name);

// Posts message with lParam = payload and returns whether it was posted. Nothing is
// posted to a window that is being destroyed or is gone: its queue has been emptied of
// payloads already (LauncherWindow frees them before its handle goes). Any thread.
bool PostPayload(HWND window, UINT message, void* payload) noexcept;

// Posts message with an owned payload; frees the payload itself when the post fails
// (the window is gone). Safe from any thread.
template <typename T>
void PostOwned(HWND window, UINT message, std::unique_ptr<T> payload) noexcept {
  if (PostPayload(window, message, payload.get())) payload.release();
}

class LauncherWindow {
 public:
  LauncherWindow();
  ~LauncherWindow();
  LauncherWindow(const LauncherWindow&) = delete;
  LauncherWindow& operator=(const LauncherWindow&) = delete;

  // Creates the window, starts the controller and runs the message loop; returns
  // the quit code (0 after a normal close), or 1 without Direct2D or a window.
  int Run(HINSTANCE instance, const settings::WindowOptions& options);

  // Returns the window's UI Automation host while the window exists (the way
  // assistive technology and the end-to-end tests reach its elements); null otherwise.
  // Window thread only.
  AccessibilityHost* Accessibility() const noexcept { return accessibility_.get(); }
  // True while a paint waits for the GPU to finish the frame before, or a drawn frame
  // is not on the screen yet (see HoldPaint).
  bool PaintHeld() const noexcept {
    return ::IsRectEmpty(&heldPaint_) == FALSE || ::IsRectEmpty(&unshownFrame_) == FALSE;
  }
  // Returns the accessible name last given to edit box 1 (login name), 2 (password) or
  // 3 (code). IAccPropServices offers no way to read it back (and Wine's keeps none).
  const std::wstring& EditBoxName(int box) const { return boxNames_[box - 1]; }

 private:
  // --- launcher_window.cpp: window procedure, creation, layout values, shutdown ---
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam,
                                     LPARAM lParam) noexcept;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // The window procedure's table: what each message does.
  struct MessageRoute;
  bool RegisterWindowClass();
  bool CreateMainWindow();
  void LoadIcons();
  void OnPaint();
  bool HoldPaint(const RECT& invalid);
  void ShowDrawnFrame();
  void OnPaintHoldTimer();
  void OnDpiChanged(WPARAM wParam, LPARAM lParam);
  LRESULT OnNcCalcSize(WPARAM wParam, LPARAM lParam);
  LRESULT OnNcHitTest(LPARAM lParam);
  void OnClose();
  // WM_DESTROY: no payload is posted from here on; those still queued are freed.
  void FreeQueuedPayloads();
  void Shutdown();
  void Invalidate();
  void InvalidateStatusArea();
  // Repaints the news area alone: what a news result changes.
  void InvalidateNewsArea();
  bool OffscreenMode() const;
  float ClientWidthDips() const;
  float ClientHeightDips() const;
  std::vector<AccessibleItem> AccessibleItems() const;

  // --- launcher_controller.cpp: commands, rules, tasks, messages, timers ---
  void Start();
  void CreateCommands();
  Command* FindCommand(std::int32_t id);
  const Command* FindCommand(std::int32_t id) const;
  void Activate(std::int32_t id);
  void RefreshButtons();
  void RefreshNews();
  void RefreshStatus();
  void RunEasyAntiCheat(EacAction action, bool playAfter);
  void Play();
  void LaunchWithoutAccount();
  void OpenLinksOfKind(settings::LinkKind kind);
  void OpenAddress(const std::wstring& address);
  void OpenGameSettings();
  DownloadLimitChoice DownloadLimitOffer();
  void OnNewsResult(std::unique_ptr<NewsResult> result);
  void OnStatusResult(std::unique_ptr<StatusResult> result);
  void OnEacResult(std::unique_ptr<EacResult> result);
  void OnTimer(UINT_PTR id);
  void StartGameWatch();
  void StopGameWatch();
  void OnGameWatchResult(WPARAM result);
  bool OwnGameAlive() const;
  void SetGameRunning(bool running);
  void MaybeScreenshot();
  void TakeScreenshot();
  void ShowEacPreview();
  void StartAnimationTimer();
  bool EacServiceMissing() const;
  ButtonState CurrentButtonState() const;

  // --- launcher_account.cpp: the account side of the controller ---
  void InitializeAccount();
  void OpenAccountPane(const std::wstring& message, bool isError);
  void CloseAccountPane();
  void RefreshAccountPane();
  void SignIn();
  void VerifyMfa();
  void SignOut();
  bool ActivateAccountCommand(std::int32_t id);
  void CancelSignIn();
  void BackToPassword();
  void ToggleRecoveryMode();
  void EnterTwoStep(const std::string& ticket, const std::wstring& loginName,
                    std::int32_t expiresInSeconds);
  void LeaveTwoStep(bool focus);
  void ShowQueue(const account::QueueView& view);
  void HideQueue();
  void OnCodeChanged();
  void QueuePlayTask();
  void OnAccountEvent(std::unique_ptr<AccountEvent> event);
  // The steps of an account event, in this order: the task's end (busy flags, the
  // splash), the session and pane message, the two-step form, the status lines and
  // the started game, then the pane's boxes and focus.
  void ApplyTaskEnd(const AccountEvent& event);
  void ApplySessionChange(const AccountEvent& event);
  void ApplyTwoStepChange(const AccountEvent& event);
  void ApplyAccountStatus(AccountEvent& event);
  void ApplyPaneChange(const AccountEvent& event);
  bool OnEditBoxKey(int box, WPARAM key);
  void StopAccountWorker();
  void ShowAccountPreviews();

  // --- account_pane.cpp: the account pane view, its edit boxes, the queue overlay ---
  void DrawAccountPane(RectF paneRect);
  // The pane's three views, drawn from the pane's top between x1 and x2; each
  // returns the bottom of what it drew, where the pane's message may start.
  float DrawSignedInView(float x1, float x2, float top);
  float DrawSignInForm(float x1, float x2, float top);
  float DrawTwoStepForm(float x1, float x2, float top);
  // Draws "Create account · Forgot password?" centred at top; returns its bottom.
  float DrawAccountLinks(float x1, float x2, float top);
  // Draws the command's button at rect and keeps rect as the command's own.
  void DrawPaneButton(std::int32_t id, RectF rect, std::wstring_view caption);
  void DrawStaySignedIn(RectF rect);
  // Draws a link command at its rectangle, underlined while hovered or focused.
  void DrawLinkCommand(const Command& command, const TextStyle& style);
  void DrawQueueOverlay(float width, float height);
  void PlaceEditBoxes();
  void CreateEditBoxes();
  void ReplaceEditFont();
  HWND EditBox(int box) const;
  static std::wstring ReadBox(HWND box);
  // WM_CTLCOLOREDIT: the edit boxes' text and background colours; returns editBrush.
  LRESULT ColourEditBox(HDC dc) const;
  // Overwrites what the box holds, then empties it.
  static void EmptyBox(HWND box);
  // Empties the password and code boxes: the form they belong to is left.
  void EmptySecretBoxes();
  // Sets the code box's text; what it held before is overwritten first.
  void SetCodeBoxText(const std::wstring& text);
  void NameBox(int box, std::wstring_view name);
  void FocusBox(HWND box);
  static LRESULT CALLBACK EditBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR self) noexcept;
  std::vector<AccessibleItem> QueueAccessibleItems() const;

  // --- launcher_update_flow.cpp: update, verification, self-update, taskbar ---
  void StartUpdate(engine::VerifyMode mode);
  void OnUpdateEvent(std::unique_ptr<UpdateEvent> event);
  void OnStartLauncherSwap();
  void OnTaskbarButtonCreated();
  void ApplyTaskbar();
  double SecondsSinceRateBase() const;

  // --- launcher_paint.cpp: one frame in DIPs ---
  // Where the regions of a window of width x height DIPs lie: the right column
  // (columnLeft to right), the left column's edge (leftRight), the news area, the
  // status lines (statusTop to bottomLine) and the bottom of the content above them.
  struct Regions {
    float right, columnLeft, leftRight, bottomLine, statusTop, contentBottom;
    RectF news;
  };
  static Regions RegionsOf(float width, float height);
  // Paints the frame; regions that do not meet dirty (the invalid part) are skipped.
  void Paint(float width, float height, RectF dirty);
  void PaintTitleArea(float width);
  void PaintNewsArea(RectF area);
  void PaintNewsTiles(RectF viewport);
  float PaintArticle(RectF viewport);
  // Draws the article's "open on the website" link from y; returns the article's end.
  float PaintArticleLink(float left, float width, float y);
  void PaintRightColumn(float columnLeft, float right, float contentBottom);
  float PaintStatusBox(float columnLeft, float right, float bottom);
  // Returns the rows the status box shows when shown rows fit.
  std::vector<StatusRow> StatusRows(std::size_t shown) const;
  void PaintStatusLines(float leftRight, float statusTop);
  void PaintPlayArea(float columnLeft, float right, float bottomLine);
  WidgetState StateOf(const Command& command) const;

  // --- launcher_input.cpp: hit testing, mouse, keys and focus ---
  std::int32_t HitTest(float x, float y) const;
  // Returns whether the command's rectangle counts at the point: news tiles and the
  // article's link only inside the news viewport, where they are seen.
  bool ShownAt(const Command& command, PointF point) const;
  // Returns the command's rectangle as far as it is seen (news content clipped to
  // the viewport); empty when none of it is.
  RectF ShownRect(const Command& command) const;
  void OnMouseMove(LPARAM lParam);
  void OnMouseLeave();
  void OnLeftButtonDown(LPARAM lParam);
  void OnLeftButtonUp(LPARAM lParam);
  void OnMouseWheel(WPARAM wParam);
  bool OnKeyDown(WPARAM key, bool systemKey);
  void MoveFocus(bool forward);
  void SetKeyboardFocus(std::int32_t id);
  void OnTooltipTimer();
  // Hides the tooltip and the hover of a command that is hidden or disabled now;
  // returns whether a shown tooltip went.
  bool DropTooltipOfUnusableCommand();
  void ScrollNews(float delta);
  PointF ToDips(LPARAM lParam) const;

  // --- view state (launcher_window.cpp) ---
  HWND window_ = nullptr;
  HINSTANCE instance_ = nullptr;
  int dpi_ = 96;  // int, as MulDiv takes it
  UINT taskbarCreatedMessage_ = 0;
  UniqueIcon bigIcon_;
  UniqueIcon smallIcon_;
  UniqueIcon icon64_;
  Renderer renderer_;
  bool rendererReady_ = false;
  // The part of the window whose painting waits for the GPU (see HoldPaint).
  static constexpr std::chrono::milliseconds kLongestPaintHold{400};
  static constexpr UINT kPaintHoldPoll = 5;  // ms; Windows rounds it up to its timer step
  RECT heldPaint_{};
  ULONGLONG paintHeldSince_ = 0;
  // The part of the last frame drawn but not yet copied onto the window.
  RECT unshownFrame_{};
  std::unique_ptr<AccessibilityHost> accessibility_;
  ComPtr<ITaskbarList3> taskbar_;
  std::vector<Command> commands_;
  std::int32_t hoveredId_ = 0;
  std::int32_t pressedId_ = 0;
  std::int32_t focusedId_ = 0;
  std::int32_t tooltipId_ = 0;
  PointF tooltipPoint_;
  bool tooltipShown_ = false;
  bool trackingLeave_ = false;
  bool layoutStale_ = true;  // Invalidate was called: the next paint lays out everything
  float newsScroll_ = 0;
  RectF newsViewport_;
  float newsContentHeight_ = 0;
  RectF paneRect_;

  // --- controller state (launcher_controller.cpp) ---
  settings::WindowOptions options_;
  std::wstring installFolder_;
  settings::LauncherSettings settings_;
  bool settingsLoaded_ = false;
  std::shared_ptr<const engine::UpdateEngine> engine_;
  // The player's download limit: the engine's sources read through it; the settings
  // dialog changes it and stores it at preferencesPath_.
  std::shared_ptr<sources::RateLimiter> downloadLimiter_;
  std::wstring preferencesPath_;
  net::HttpSession httpSession_;
  UpdateDisplay display_;
  EacFlags eac_;
  std::wstring savedStatus_;
  std::wstring settingsNotice_;  // why sign-in or a link is off (see ShownDetail)
  bool playBusy_ = false;
  bool newsDone_ = false;
  bool screenshotTaken_ = false;
  bool gameRunning_ = false;
  UniqueKernelHandle gameProcess_;
  bool statusDone_ = false;
  bool statusShown_ = false;
  std::optional<status::ServerStatus> serverStatus_;
  std::shared_ptr<std::atomic<std::uint64_t>> statusPreferredIndex_;
  news::NewsModel news_;
  std::optional<LaunchSplash> splash_;
  sources::CancelToken closing_;
  sources::CancelToken updateCancel_;
  sources::CancelToken signInCancel_;
  std::thread updateThread_;
  std::thread newsThread_;
  std::thread statusThread_;
  std::thread eacThread_;
  std::thread gameWatchThread_;
  UniqueKernelHandle gameWatchStop_;  // set: the game watch thread ends

  // --- account state (launcher_account.cpp) ---
  std::shared_ptr<const account::PlatformClient> accountClient_;
  std::shared_ptr<account::Session> session_;
  std::unique_ptr<AccountWorker> accountWorker_;
  bool paneOpen_ = false;
  bool signedIn_ = false;
  std::wstring loginName_;
  std::wstring accountMessage_;
  bool accountMessageIsError_ = false;
  bool busy_ = false;
  bool staySignedIn_ = true;
  bool queueShown_ = false;
  bool queueCancelling_ = false;
  account::QueueView queueView_;
  std::chrono::steady_clock::time_point queueViewTime_;
  bool mfaMode_ = false;
  bool recoveryMode_ = false;
  bool suppressCodeChange_ = false;
  std::string mfaTicket_;
  std::wstring mfaLoginName_;
  std::chrono::steady_clock::time_point mfaDeadline_;

  // --- account pane view (account_pane.cpp) ---
  RectF loginFrame_;
  RectF passwordFrame_;
  RectF codeFrame_;
  PixelRect editRect_[3];
  bool editShown_[3] = {false, false, false};
  HWND loginBox_ = nullptr;
  HWND passwordBox_ = nullptr;
  HWND codeBox_ = nullptr;
  UniqueFont editFont_;
  UniqueBrush editBrush_;
  std::wstring boxNames_[3];

  // --- update flow (launcher_update_flow.cpp) ---
  std::chrono::steady_clock::time_point rateClockBase_;
  bool selfUpdateTried_ = false;
  std::wstring launcherSwapNote_;  // detail line of the next update task's result
};

}  // namespace dl::ui
