// SPDX-License-Identifier: Apache-2.0
#include "apps/demo/DemoSignInForm.h"

#include "apps/demo/DemoMainForm.h"
#include "apps/demo/DemoSecondFactor.h"
#include "apps/demo/DemoSessions.h"
#include <kalvo/core-contract/DeviceCookie.h>
#include <kalvo/platform/classes/Publish.h>

KALVO_PUBLISH(TDemoSignInForm) {
  using T = TDemoSignInForm;
  c.Field("IWRegion2", &T::IWRegion2);
  c.Field("IWImageFile1", &T::IWImageFile1);
  c.Field("lbTitle", &T::lbTitle);
  c.Field("IWRegion1", &T::IWRegion1);
  c.Field("lbUserName", &T::lbUserName);
  c.Field("edUserName", &T::edUserName);
  c.Field("lbPassword", &T::lbPassword);
  c.Field("edPassword", &T::edPassword);
  c.Field("btSignIn", &T::btSignIn);
  c.Field("lbMessage", &T::lbMessage);
  c.Method("IWAppFormCreate", &T::IWAppFormCreate);
  c.Method("btSignInClick", &T::btSignInClick);
}

TDemoSignInForm::TDemoSignInForm(TComponent* AOwner) : TIWAppForm(AOwner) { LoadForm(); }

void TDemoSignInForm::IWAppFormCreate(TObject*) {
  TIWServerController::AddImageResource("IW_GFX_user");
  // Browsers ask for it on every page; without it each page load logs a miss.
  TIWServerController::AddInternalFile("favicon", "/favicon.ico");
}

void TDemoSignInForm::btSignInClick(TObject*) {
  const std::string password = edPassword->Text();
  edPassword->SetText("");  // never sent back to the browser
  TIWApplication* app = WebApplication();
  const std::string name = edUserName->Text();
  auto* main = new TDemoMainForm(nullptr);
  // The manager reports the attempt to the log (its audit sink), never the password. A browser
  // that signed in to this account before shows its device cookie: the throttle then holds it
  // by its own failures only, whatever floods come from elsewhere.
  TvexDeviceCookie* device = main->SecurityManager->DeviceCookie();
  const std::string token = device ? app->RequestCookie(device->CookieName(name)) : "";
  if (!main->SecurityManager->Login(name, password, app->ClientAddress(), token)) {
    lbMessage->SetCaption(main->SecurityManager->LastLoginMessage());
    main->Release();
    app->SetFocus("edPassword");
    return;
  }
  lbMessage->SetCaption("");
  // The code page first for a user with a second factor; then (or at once) the signed-in session
  // with its main page.
  DemoAfterPassword(app, main);
  // A signed-in session keeps its main page only: signing out starts afresh with a new sign-in
  // page, so this one would only be held for nothing.
  Release();
}
