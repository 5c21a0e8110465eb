// SPDX-License-Identifier: Apache-2.0
// The desktop session: the one Qt application behind every desktop form, the modal hook that
// tests and scripts use to answer modal dialogs, and the shell opener for web and mail addresses.
//
// Contracts:
// - Exactly one TDesktopApplication lives while desktop forms exist; create it first in main (or
//   in a test program's main) and destroy it last. Without a display, set QT_QPA_PLATFORM to
//   "offscreen" before creating it (EnsureOffscreenWhenUnset does so for test programs).
// - The modal hook, when set, replaces the modal event loop of TForm::ShowModal: it is handed the
//   shown form, may work its controls (Click), and returns the modal result (mrNone keeps the one
//   the form's controls set). Clearing it (an empty function) brings back the real dialog.
// - ShellOpen hands a web address or a "mailto:" address to the shell opener hook. The default
//   starts the desktop's opener (xdg-open) with an argument vector, never through a shell command
//   line, and does not wait for it; on the offscreen platform it opens nothing and says so on
//   standard error. Tests replace the hook.
#pragma once

#include <functional>
#include <memory>
#include <string>

class TForm;

// Modal results, as buttons and forms carry them.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;

class TDesktopApplication {
 public:
  TDesktopApplication(int& argc, char** argv);
  ~TDesktopApplication();
  TDesktopApplication(const TDesktopApplication&) = delete;
  TDesktopApplication& operator=(const TDesktopApplication&) = delete;

  static TDesktopApplication* Instance();  // nullptr when none exists
  // Runs the event loop until the last window closes; answers its exit code.
  int Run();
  void ProcessEvents();
  // The name of the platform plugin in use ("offscreen", "xcb", ...).
  std::string PlatformName() const;
  // Top-level windows that still exist (shown or not); a test's teardown expects none.
  int TopLevelWindowCount() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// Runs Call from the event loop once the current event has been handled (for handlers that
// rebuild the very controls whose event is being delivered). Dropped when no application exists.
void PostToEventLoop(std::function<void()> Call);

// Sets QT_QPA_PLATFORM=offscreen when the variable is unset (test discovery runs test programs
// at build time, often without a display).
void EnsureOffscreenWhenUnset();

using TModalHook = std::function<int(TForm& Form)>;
void SetModalHook(TModalHook Hook);
const TModalHook& ModalHook();

// A dialog reports each action it refused (besides showing why on the form), so that a script
// that works the dialog can tell a refusal from a success. Without a hook nothing happens.
using TRefusalHook = std::function<void(TForm& Form, const std::string& Message)>;
void SetRefusalHook(TRefusalHook Hook);
void ReportRefusal(TForm& Form, const std::string& Message);

using TShellOpenHook = std::function<void(const std::string& Target)>;
// An empty hook restores the default opener.
void SetShellOpenHook(TShellOpenHook Hook);
void ShellOpen(const std::string& Target);
