// Drives a real LauncherWindow the way a screen reader or a test tool does: reads the
// elements of its UI Automation provider, invokes them, and runs a scenario of steps
// that a thread timer checks on the window thread while Run pumps its messages.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "settings/window_options.h"
#include "ui/accessibility/accessibility.h"
#include "ui/window/launcher_window.h"

namespace dl::testing {

// What the provider reports for one element.
struct Seen {
  std::wstring name;
  bool enabled = false;
};

// Automation id -> what the provider reports (elements that share an id, such as
// the news tiles: the last one wins).
using Elements = std::map<std::wstring, Seen>;

// Walks the provider's children.
Elements ReadElements(ui::AccessibilityHost& host);

// Invokes the element with the automation id through its Invoke pattern; false when
// there is no such element or it cannot be invoked.
bool InvokeElement(ui::AccessibilityHost& host, const std::wstring& automationId);

// One step: wait until `until` holds for the elements, then run `then`.
struct Step {
  std::string what;
  std::function<bool(const Elements&)> until;
  std::function<void()> then;
};

// Conditions on one element's name.
std::function<bool(const Elements&)> ElementIs(std::wstring automationId, std::wstring name);
std::function<bool(const Elements&)> StatusIs(std::wstring text);
std::function<bool(const Elements&)> StatusStartsWith(std::wstring text);

// Runs the steps on the window thread of a real LauncherWindow, one per 50 ms tick
// once its condition holds.
class WindowScenario {
 public:
  WindowScenario(ui::LauncherWindow& window, std::vector<Step> steps, std::chrono::seconds limit)
      : window_(window), steps_(std::move(steps)), limit_(limit) {}

  // Runs the window until the last step ran (then closes it) or the time is up;
  // returns the name of the step that was still waiting, empty when all ran.
  std::string Run(const settings::WindowOptions& options);

  // The elements as last read: during the run the ones the current step saw.
  const Elements& Last() const { return last_; }
  // The status line as last read ("(none)" without one), for failure messages.
  std::wstring LastStatus() const;

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) noexcept;
  void OnTick();

  static inline WindowScenario* current_ = nullptr;
  ui::LauncherWindow& window_;
  std::vector<Step> steps_;
  std::chrono::seconds limit_;
  std::size_t next_ = 0;
  bool closing_ = false;
  std::chrono::steady_clock::time_point started_;
  Elements last_;
};

}  // namespace dl::testing
