// SPDX-License-Identifier: Apache-2.0
// TDemoSignInForm, the demo's first page: user name and password, checked by the security core
// (enabled users only, throttled, one generic message for every failure). A sign-in shows the main
// page and releases this one: a signed-in session holds its main page only, and signing out starts
// again with a new sign-in page.
#pragma once

#include <kalvo/platform/web/Web.h>

class TDemoSignInForm : public TIWAppForm {
  KALVO_CLASS(TDemoSignInForm, TIWAppForm)

  explicit TDemoSignInForm(TComponent* AOwner);

  TIWRegion* IWRegion2 = nullptr;
  TIWImageFile* IWImageFile1 = nullptr;
  TIWLabel* lbTitle = nullptr;
  TIWRegion* IWRegion1 = nullptr;
  TIWLabel* lbUserName = nullptr;
  TIWEdit* edUserName = nullptr;
  TIWLabel* lbPassword = nullptr;
  TIWEdit* edPassword = nullptr;
  TIWButton* btSignIn = nullptr;
  TIWLabel* lbMessage = nullptr;

  void IWAppFormCreate(TObject* Sender);
  void btSignInClick(TObject* Sender);
};
