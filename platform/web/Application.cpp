// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/Application.h>

#include <algorithm>

#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/web/AppForm.h>
#include <kalvo/platform/web/ServerController.h>
#include <kalvo/platform/web/server/HttpRouter.h>
#include <kalvo/platform/web/server/Random.h>
#include <kalvo/platform/web/server/SessionStore.h>

KALVO_PUBLISH(TIWApplication) {}

namespace {
thread_local TIWApplication* GCurrent = nullptr;
}

TIWApplication* TIWApplication::Current() { return GCurrent; }

TIWApplication::TCurrentScope::TCurrentScope(TIWApplication* app) : FPrevious(GCurrent) {
  GCurrent = app;
}
TIWApplication::TCurrentScope::~TCurrentScope() { GCurrent = FPrevious; }

TIWApplication::TRequestScope::TRequestScope(TIWApplication& app) : FApp(app), FScope(&app) {
  FApp.FInRequest = true;
}
TIWApplication::TRequestScope::~TRequestScope() {
  FApp.FInRequest = false;
  FApp.DestroyReleasedForms();
}

TIWApplication::TIWApplication(TIWServerController* controller, TIWSession* session)
    : TComponent(nullptr), FController(controller), FSession(session) {}

TIWApplication::TIWApplication(TIWServerController* controller, std::string sessionId,
                               std::string csrfToken)
    : TComponent(nullptr),
      FController(controller),
      FOwnSession(std::make_unique<TIWSession>(std::move(sessionId), std::move(csrfToken), "")),
      FSession(FOwnSession.get()) {}

const std::string& TIWApplication::SessionId() const { return FSession->Id; }
const std::string& TIWApplication::CsrfToken() const { return FSession->CsrfToken; }
long long TIWApplication::Sequence() const { return FSession->Sequence; }
bool TIWApplication::Authenticated() const { return FSession->Authenticated.load(); }
void TIWApplication::SetAuthenticated(bool v) {
  FSession->Authenticated = v;
  if (!v) FSession->SetAccount("");
}
std::string TIWApplication::Account() const { return FSession->Account(); }

std::string TIWApplication::RequestCookie(const std::string& Name) const {
  TWebRequest r;
  r.Headers["cookie"] = FRequestCookies;
  return IWCookieValue(r, Name);
}

void TIWApplication::SetCookie(const std::string& Name, const std::string& Value,
                               std::chrono::seconds MaxAge) {
  auto token = [](const std::string& s) {
    return !s.empty() && s.size() <= 512 &&
           s.find_first_not_of(
               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
               std::string::npos;
  };
  if (!token(Name)) throw Exception("Not a cookie token: " + Name);
  if (!token(Value)) throw Exception("Not a cookie token: " + Value);
  std::string c = Name + "=" + Value + "; Max-Age=" + std::to_string(MaxAge.count()) +
                  "; Path=/; HttpOnly; SameSite=Strict";
  if (FController && FController->SecureCookies()) c += "; Secure";
  FResponseCookies.push_back(std::move(c));
}

void TIWApplication::SignIn(const std::string& Account) {
  RotateSessionId();
  FSession->SetAccount(Account);
  SetAuthenticated(true);
  if (FController && !FOwnSession) FController->KeepAccountCap(*FSession);
}
const std::string& TIWApplication::ClientAddress() const { return FSession->ClientAddress; }

TIWApplication::~TIWApplication() {
  TCurrentScope scope(this);
  FStack.clear();
  // Newest first, as an owner destroys its components.
  while (!FForms.empty()) delete FForms.back();
  while (!FReleased.empty()) delete FReleased.back();
}

TIWAppForm* TIWApplication::ActiveForm() const { return FStack.empty() ? nullptr : FStack.back(); }

void TIWApplication::AddForm(TIWAppForm* form) { FForms.push_back(form); }

void TIWApplication::FormDestroyed(TIWAppForm* form) {
  TIWAppForm* before = ActiveForm();
  auto drop = [form](std::vector<TIWAppForm*>& v) {
    v.erase(std::remove(v.begin(), v.end(), form), v.end());
  };
  drop(FForms);
  drop(FStack);
  drop(FReleased);
  if (form == FStepForm) FStepForm = nullptr;
  ActiveChanged(before);
}

void TIWApplication::ActiveChanged(TIWAppForm* before) {
  if (ActiveForm() != before) ++FPageGeneration;
}

void TIWApplication::Show(TIWAppForm* form) {
  if (!form || form->FApplication != this || form->FReleased) return;
  TIWAppForm* before = ActiveForm();
  // A page opened from a page that needs a permission needs it too (the edit pages of the
  // administration page), decided once, when it is first shown.
  if (!form->FShownOnce) {
    form->FShownOnce = true;
    if (before && before != form) form->FInheritedPermissions = before->RequiredPermissions();
  }
  FStack.erase(std::remove(FStack.begin(), FStack.end(), form), FStack.end());
  FStack.push_back(form);
  ActiveChanged(before);
}

void TIWApplication::ReleaseForm(TIWAppForm* form) {
  if (!form || form->FApplication != this || form->FReleased) return;
  TIWAppForm* before = ActiveForm();
  form->FReleased = true;
  if (form == FStepForm) FStepForm = nullptr;
  FStack.erase(std::remove(FStack.begin(), FStack.end(), form), FStack.end());
  FForms.erase(std::remove(FForms.begin(), FForms.end(), form), FForms.end());
  FReleased.push_back(form);
  ActiveChanged(before);
  if (!FInRequest) DestroyReleasedForms();
}

void TIWApplication::ReleaseActiveForm() { ReleaseForm(ActiveForm()); }

void TIWApplication::DestroyReleasedForms() {
  TCurrentScope scope(this);
  while (!FReleased.empty()) {
    TIWAppForm* f = FReleased.back();
    FReleased.pop_back();
    f->FApplication = nullptr;  // already off every list
    delete f;
  }
}

void TIWApplication::ShowMessage(const std::string& text) { FMessages.push_back(text); }

void TIWApplication::SetFocus(const std::string& controlName) { FFocus = controlName; }

void TIWApplication::ClearFeedback() {
  FStarted.clear();
  FMessages.clear();
  FFocus.clear();
  FStatus.clear();
  SetPageMessage("");
}

void TIWApplication::RotateSessionId() { FSession->Rotate(); }

bool TIWApplication::HasPermission(const std::string& Permission) const {
  return FPermissionCheck && FPermissionCheck(Permission);
}

void TIWApplication::SignOut(const std::string& message) {
  // Top first, so that each release shows the form below it only for a moment.
  while (TIWAppForm* f = ActiveForm()) ReleaseForm(f);
  for (TIWAppForm* f : std::vector<TIWAppForm*>(FForms)) ReleaseForm(f);
  // The gate calls a copy of the hook, so clearing it here is safe from inside it.
  FOnRequest = nullptr;
  FPermissionCheck = nullptr;
  FSteps.clear();
  FStepForm = nullptr;
  SetAuthenticated(false);
  RotateSessionId();
  FPageMessage = message;
}

std::string TIWApplication::PermissionLostMessage(const std::string& Permission) {
  return "You no longer hold the permission \"" + Permission + "\"; the page was closed.";
}

std::string TIWApplication::NotHeldMessage(const std::string& Permission) {
  return "You don't hold the permission \"" + Permission + "\".";
}

void TIWApplication::OpenRequiring(const std::string& Permission,
                                   const std::function<void()>& Open) {
  if (!HasPermission(Permission)) throw Exception(NotHeldMessage(Permission));
  const std::vector<TIWAppForm*> before = FForms;
  Open();
  for (TIWAppForm* f : FForms) {
    if (std::find(before.begin(), before.end(), f) != before.end()) continue;
    if (f->FRequiredPermission.empty())
      f->FRequiredPermission = Permission;
    else if (f->FRequiredPermission != Permission)
      f->FInheritedPermissions.push_back(Permission);
  }
}

std::string TIWApplication::OfferDownload(std::string FileName, std::string ContentType,
                                          std::string Data) {
  if (FDownloads.size() >= kMaxDownloads) FDownloads.erase(FDownloads.begin());
  std::string token = NewRandomToken();
  FDownloads.emplace_back(token,
                          TDownload{std::move(FileName), std::move(ContentType), std::move(Data)});
  std::string url = std::string(kIWDownloadPath) + "?t=" + token;
  FStarted.push_back(url);
  return url;
}

bool TIWApplication::TakeDownload(const std::string& token, TDownload& out) {
  for (auto it = FDownloads.begin(); it != FDownloads.end(); ++it) {
    if (!TokensEqual(it->first, token)) continue;
    out = std::move(it->second);
    FDownloads.erase(it);
    return true;
  }
  return false;
}

void TIWApplication::AddPendingStep(TPendingStep Step) { FSteps.push_back(std::move(Step)); }

bool TIWApplication::EnforcePendingSteps() {
  while (!FSteps.empty()) {
    // A copy: Pending or Show may sign the session out, which drops the steps.
    TPendingStep step = FSteps.front();
    if (!step.Pending()) {
      if (!FSteps.empty()) FSteps.erase(FSteps.begin());
      FStepForm = nullptr;
      continue;
    }
    TIWAppForm* before = ActiveForm();
    const auto shown = std::find(FStack.begin(), FStack.end(), FStepForm);
    if (FStepForm && shown != FStack.end()) {
      while (ActiveForm() != FStepForm) ReleaseForm(ActiveForm());
    } else {
      FStepForm = nullptr;
      TIWAppForm* page = step.Show();
      if (!page || ActiveForm() != page)
        throw Exception("The page of the step \"" + step.Name + "\" did not show.");
      FStepForm = page;
    }
    return ActiveForm() != before;
  }
  return false;
}
