// SPDX-License-Identifier: Apache-2.0
#include "apps/demo/DemoSecondFactor.h"

#include "apps/demo/DemoMainForm.h"
#include "apps/demo/DemoSessions.h"
#include "apps/demo/DemoSettings.h"
#include <kalvo/core-contract/DeviceCookie.h>
#include <kalvo/core-contract/SecondFactor.h>
#include <kalvo/password/uIWSecondFactorCodeForm.h>
#include <kalvo/password/uIWSecondFactorForm.h>
#include <kalvo/platform/web/Web.h>

namespace {

bool Required(TDemoMainForm* main) {
  TvexSecurityManager* m = main->SecurityManager;
  return main->SecondFactor && !m->SecondFactorPermission().empty() &&
         m->HasPermission(m->SecondFactorPermission());
}

}  // namespace

void DemoAfterPassword(TIWApplication* app, TDemoMainForm* main) {
  TvexSecondFactor* factor = main->SecondFactor.get();
  const std::string name = main->SecurityManager->UserName();
  if (!factor || !factor->Enrolled(name)) return DemoFinishSignIn(app, main);
  auto* page = new TIWSecondFactorCodeForm(nullptr);
  page->SecondFactor = factor;
  page->UserName = name;
  page->ClientAddress = app->ClientAddress();
  page->OnAccepted = [app, main, page] {
    DemoFinishSignIn(app, main);
    page->Release();
  };
  // Back to a fresh sign-in page: the password step is forgotten with the session's forms.
  page->OnCancelled = [app, main] {
    main->SecurityManager->Logout();
    app->SignOut();
  };
  page->Show();
}

void DemoFinishSignIn(TIWApplication* app, TDemoMainForm* main) {
  const std::string name = main->SecurityManager->UserName();
  // A new session id (a signed-in session never keeps the one it had before), and the cap on
  // this account's sessions.
  app->SignIn(name);
  // Kept across sign-outs; renewed at every sign-in (a new device id, a new lifetime).
  if (TvexDeviceCookie* device = main->SecurityManager->DeviceCookie())
    app->SetCookie(device->CookieName(name), device->Issue(name), device->Lifetime());
  if (main->SecondFactor) {
    const std::string stamp = main->SecondFactor->Stamp(name);
    // Only a confirmed factor's stamp: one the session sets up itself is its own change.
    if (stamp.size() > 2 && stamp.compare(stamp.size() - 2, 2, ".1") == 0)
      main->SecondFactorStamp = stamp;
  }
  DemoKeepSession(app, main);
  main->SignedIn();
  main->Show();
  if (Required(main) && !main->SecondFactor->Enrolled(name)) DemoOpenSecondFactor(main, true);
  // A step after sign-in (a password to change) shows its page in this very answer.
  app->EnforcePendingSteps();
}

void DemoOpenSecondFactor(TDemoMainForm* main, bool Required) {
  auto* page = new TIWSecondFactorForm(nullptr);
  page->SecondFactor = main->SecondFactor.get();
  page->UserName = main->SecurityManager->UserName();
  page->Required = Required;
  page->OnSignOut = [main] { main->btSignOutClick(nullptr); };
  try {
    page->Prepare();
  } catch (...) {
    page->Release();
    throw;
  }
  page->Show();
}

std::string DemoFollowSecondFactor(TIWApplication* app, TDemoMainForm* main) {
  TvexSecondFactor* factor = main->SecondFactor.get();
  if (!factor) return {};
  TvexSecurityManager* m = main->SecurityManager;
  if (!main->SecondFactorStamp.empty()) {
    // As often as the session record is looked at: a reset ends the session within that time
    // here, as the removed records end it on the other servers.
    const auto now = std::chrono::steady_clock::now();
    if (now - main->SecondFactorCheckedAt >= DemoSettings().SessionCheckInterval) {
      main->SecondFactorCheckedAt = now;
      if (factor->Stamp(m->UserName()) != main->SecondFactorStamp) return kSecondFactorResetMessage;
    }
  }
  if (main->SecondFactorSetUp || !Required(main)) return {};
  if (factor->Enrolled(m->UserName())) {
    main->SecondFactorSetUp = true;
    return {};
  }
  // Whatever page the request came from, the user's next one is this, and the gate lets events
  // reach the active page only.
  if (!dynamic_cast<TIWSecondFactorForm*>(app->ActiveForm())) DemoOpenSecondFactor(main, true);
  return {};
}
