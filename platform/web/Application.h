// SPDX-License-Identifier: Apache-2.0
// TIWApplication, the web application of one browser session: its forms, the stack of shown
// forms, and what the current request should tell the browser.
//
// Contracts:
// - One per session, owned by its session record (SessionStore.h), which keeps the id, token,
//   sequence and timestamps the accessors below hand out. It is a TComponent without
//   an owner: components the application creates with it as owner live as long as the session.
// - Current() is the application whose request is running on this thread (nullptr otherwise).
//   Requests of one session run one at a time; nothing here is thread-safe on its own.
// - Forms: every TIWAppForm created while this application is current belongs to it. Show(form)
//   puts the form on top of the stack (moving it there when already shown); ActiveForm() is the
//   top. ReleaseForm takes a form off the stack and destroys it after the request has been
//   answered. When the stack runs empty the main form is created again on the next render.
// - PageGeneration() rises whenever the active form changes; the browser's stale events are
//   answered with a reload.
// - RotateSessionId() gives the session a new id and CSRF token (call it at sign-in); the answer
//   to the current request carries the new cookie, the old id stops working at once.
// - Live authorization: OnRequest runs at the start of every request of the session (page GET and
//   event POST), with the session lock held and this application current, before the gate looks
//   at the event; an exception from it is shown as the page message and the event is refused.
//   Then the gate asks PermissionCheck for every permission that a shown form requires
//   (TIWAppForm::SetRequiredPermission); the lowest form whose permission is not held is
//   released with every form above it, the event is refused, and the page message says why.
//   Without a PermissionCheck no permission is held, so a form that requires one is closed.
//   A check that raises is no answer: the event is refused, the page message is the error's
//   plain text (a busy or unreachable database says so) and every form stays. Last, each
//   component of a shown form that is an IFormRequestGuard (FormGuard.h) brings its form up to
//   date; one that raises refuses the event the same way.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <kalvo/platform/classes/Component.h>
#include <kalvo/platform/db/VersionReads.h>

class TIWAppForm;
class TIWServerController;
struct TIWSession;

class TIWApplication : public TComponent {
  KALVO_CLASS(TIWApplication, TComponent)

  // `session` owns the application and outlives it (SessionStore.h).
  TIWApplication(TIWServerController* controller, TIWSession* session);
  // An application outside any session store (the designer's): it keeps a record of its own.
  TIWApplication(TIWServerController* controller, std::string sessionId, std::string csrfToken);
  ~TIWApplication() override;  // destroys every form (this application is current meanwhile)

  static TIWApplication* Current();
  // Makes `app` current on this thread for the scope's lifetime (restores the previous one).
  class TCurrentScope {
   public:
    explicit TCurrentScope(TIWApplication* app);
    ~TCurrentScope();
    TCurrentScope(const TCurrentScope&) = delete;
    TCurrentScope& operator=(const TCurrentScope&) = delete;

   private:
    TIWApplication* FPrevious;
  };
  // What a request of the session runs in (the gate's, and TIWServerController::WithSession):
  // `app` current, and forms released meanwhile destroyed only when the scope ends, after the
  // answer has been written.
  class TRequestScope {
   public:
    explicit TRequestScope(TIWApplication& app);
    ~TRequestScope();
    TRequestScope(const TRequestScope&) = delete;
    TRequestScope& operator=(const TRequestScope&) = delete;

   private:
    TIWApplication& FApp;
    TCurrentScope FScope;
    // The change counts of the tables the request looks at, read once (and again after a write).
    kalvo::db::TVersionReadScope FVersions;
  };

  TIWServerController* ServerController() const { return FController; }

  // --- forms
  TIWAppForm* ActiveForm() const;  // nullptr when nothing is shown
  void Show(TIWAppForm* form);
  void ReleaseForm(TIWAppForm* form);
  void ReleaseActiveForm();
  // Shown forms, bottom first.
  const std::vector<TIWAppForm*>& FormStack() const { return FStack; }
  // Every live form of the application (shown or not), in creation order.
  const std::vector<TIWAppForm*>& Forms() const { return FForms; }
  // Destroys released forms now (the framework calls it after answering).
  void DestroyReleasedForms();

  // --- browser feedback for the current request
  // An alert box in the browser after the answer is applied.
  void ShowMessage(const std::string& text);
  // Moves the keyboard focus to the control of that Name after the answer is applied.
  void SetFocus(const std::string& controlName);
  // A message shown on the page (in the element "IWMessage") until the next event; the framework
  // puts a handler's exception message here.
  void SetPageMessage(const std::string& text) { FPageMessage = text; }
  const std::string& PageMessage() const { return FPageMessage; }
  // One line saying what the event did ("Granted Adjust Stock to bob."), shown in the page's
  // status line, which screen readers announce; "" leaves the line as it is.
  void SetStatus(const std::string& text) { FStatus = text; }
  const std::string& Status() const { return FStatus; }
  // What the answer carries besides the form: the alerts in order, the control to focus ("" none).
  const std::vector<std::string>& Messages() const { return FMessages; }
  const std::string& Focus() const { return FFocus; }
  // Forgets the messages, focus and page message of the previous answer (at the start of every
  // request: a message belongs to the answer of the event that raised it).
  void ClearFeedback();

  // --- downloads
  // A file offered to the browser. It is kept under a one-time token of this session: the first
  // GET of its address (kIWDownloadPath?t=<token>) that carries this session's cookie takes it,
  // as an attachment that no cache keeps; no handler runs for that GET. At most kMaxDownloads are
  // kept, the oldest dropped. The answer of the request that offered it starts the download.
  struct TDownload {
    std::string FileName;
    std::string ContentType;
    std::string Data;
  };
  static constexpr std::size_t kMaxDownloads = 4;
  // Returns the file's address.
  std::string OfferDownload(std::string FileName, std::string ContentType, std::string Data);
  // The addresses offered during the current request (its answer starts them).
  const std::vector<std::string>& StartedDownloads() const { return FStarted; }
  // Removes and returns the file of `token`; false when none (taken already, dropped, or never).
  bool TakeDownload(const std::string& token, TDownload& out);

  // --- session
  const std::string& SessionId() const;
  const std::string& CsrfToken() const;
  void RotateSessionId();
  long long PageGeneration() const { return FPageGeneration; }
  long long Sequence() const;
  // The application says when its user has signed in (and out): only signed-in sessions are kept
  // when the server runs short of room; anonymous ones are evicted first, whatever they did.
  bool Authenticated() const;
  void SetAuthenticated(bool v);
  // What a sign-in calls once the user is known: a new session id and token (RotateSessionId),
  // signed in as Account (SetAuthenticated), and the server's cap on signed-in sessions per
  // account kept (TIWServerController::MaxSessionsPerAccount: the account's least recently used
  // other session ends). SignOut forgets the account.
  void SignIn(const std::string& Account);
  // The account named at SignIn; "" when signed out or signed in without one.
  std::string Account() const;
  // The client address of the request that created the session ("" in-process).
  const std::string& ClientAddress() const;
  // Cookies of the current request and for its answer, for what the application keeps in the
  // browser beyond the session (a device cookie). RequestCookie: the value of the first cookie of
  // that name the request carries, "" when none. SetCookie: the answer sets it for MaxAge with
  // Path=/, HttpOnly, SameSite=Strict (and Secure with the controller's SecureCookies); name and
  // value must be cookie tokens (letters, digits and "._-"), otherwise Exception "Not a cookie
  // token: <name>".
  std::string RequestCookie(const std::string& Name) const;
  void SetCookie(const std::string& Name, const std::string& Value, std::chrono::seconds MaxAge);

  // --- live authorization (see the contract above)
  using TRequestHook = std::function<void(TIWApplication* Application)>;
  using TPermissionCheck = std::function<bool(const std::string& Permission)>;
  const TRequestHook& OnRequest() const { return FOnRequest; }
  void SetOnRequest(TRequestHook v) { FOnRequest = std::move(v); }
  const TPermissionCheck& PermissionCheck() const { return FPermissionCheck; }
  void SetPermissionCheck(TPermissionCheck v) { FPermissionCheck = std::move(v); }
  // Asks PermissionCheck; false without one. Exceptions propagate.
  bool HasPermission(const std::string& Permission) const;
  // Ends the signed-in part of the session: it counts as anonymous again, every form is released
  // (the main form shows at the next render), the session gets a new id, OnRequest and
  // PermissionCheck are cleared and `message` becomes the page message. Safe to call from
  // OnRequest or a handler.
  void SignOut(const std::string& message = "");
  // The text the gate shows when it closes a form whose permission is gone.
  static std::string PermissionLostMessage(const std::string& Permission);
  // What an opener calls to show a page that needs Permission (a click handler):
  //   WebApplication()->OpenRequiring("Security Administration", [this] { SecurityDlg->Execute();
  //   });
  // Raises Exception NotHeldMessage(Permission) without running Open when the permission is not
  // held (a hidden or emptied policy must never open the page); otherwise runs Open, and every
  // form that Open shows requires Permission from then on.
  void OpenRequiring(const std::string& Permission, const std::function<void()>& Open);
  static std::string NotHeldMessage(const std::string& Permission);

  // --- steps after sign-in
  // A step the signed-in user must finish before anything else of the session (a new password, a
  // second factor). While a step is pending, every request first makes its page the active form:
  // forms shown above it are released, and when it is gone (closed, or never shown) Show makes it
  // again. The gate dispatches events only to the active form, so nothing below the page can be
  // used until the step is done. Steps run in the order added; one whose Pending answers false is
  // done and dropped. Pending and Show run with the session lock held and this application
  // current; an exception from either refuses the request (its text becomes the page message) and
  // the step stays. SignOut drops every step.
  struct TPendingStep {
    std::string Name;                   // for the server log
    std::function<bool()> Pending;      // asked at every request until it answers false
    std::function<TIWAppForm*()> Show;  // makes and shows the step's page; answers it
  };
  void AddPendingStep(TPendingStep Step);
  // Whether a step was added and not yet found done.
  bool StepPending() const { return !FSteps.empty(); }
  // What the gate calls at every request after OnRequest (see above). Answers whether the active
  // form changed (the request's event was aimed at another page).
  bool EnforcePendingSteps();

 private:
  friend class TIWAppForm;
  friend class TIWGate;  // hands over the request's cookies and takes the answer's
  void AddForm(TIWAppForm* form);
  void FormDestroyed(TIWAppForm* form);
  void ActiveChanged(TIWAppForm* before);

  TIWServerController* FController;
  std::unique_ptr<TIWSession> FOwnSession;  // only for an application outside a store
  TIWSession* FSession;
  std::vector<TIWAppForm*> FForms;     // owned
  std::vector<TIWAppForm*> FStack;     // subset of FForms
  std::vector<TIWAppForm*> FReleased;  // owned, off the stack, destroyed after the answer
  long long FPageGeneration = 1;
  std::vector<std::string> FMessages;
  std::string FStatus;
  std::string FFocus;
  std::string FPageMessage;
  bool FInRequest = false;
  TRequestHook FOnRequest;
  TPermissionCheck FPermissionCheck;
  std::string FRequestCookies;                                // the current request's Cookie header
  std::vector<std::string> FResponseCookies;                  // Set-Cookie values for its answer
  std::vector<std::pair<std::string, TDownload>> FDownloads;  // by token, oldest first
  std::vector<std::string> FStarted;
  std::vector<TPendingStep> FSteps;
  TIWAppForm* FStepForm = nullptr;  // the first step's page while it lives
};
