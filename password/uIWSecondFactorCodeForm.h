// SPDX-License-Identifier: Apache-2.0
// TIWSecondFactorCodeForm, the page between the password and the signed-in session for a user
// with a second factor: one code of the authenticator app, or a recovery code. Layout in the form
// file TIWSecondFactorCodeForm.form.
//
// Contracts:
// - Created without an owner in the current web application by the sign-in page, after the
//   password was accepted, which sets SecondFactor (not owned, must outlive the page), UserName,
//   ClientAddress and the two events and shows it. The session is not signed in while this page
//   is shown: it is the only page it has.
// - Sign In asks TvexSecondFactor::Check (throttled like passwords, each code once): accepted
//   raises OnAccepted (which signs the session in and replaces this page); otherwise lbMessage
//   says kWrongCodeMessage, whatever the reason, and the box is emptied.
// - Cancel raises OnCancelled (the application forgets the password step).
#pragma once

#include <functional>
#include <string>

#include <kalvo/platform/web/Web.h>

class TvexSecondFactor;

class TIWSecondFactorCodeForm : public TIWAppForm {
  KALVO_CLASS(TIWSecondFactorCodeForm, TIWAppForm)

  explicit TIWSecondFactorCodeForm(TComponent* AOwner);

  TIWRegion* IWRegion2 = nullptr;
  TIWImageFile* IWImageFile1 = nullptr;
  TIWLabel* lbFormPolicy = nullptr;
  TIWRegion* IWRegion1 = nullptr;
  TIWLabel* lbIntro = nullptr;
  TIWLabel* lbCode = nullptr;
  TIWEdit* edCode = nullptr;
  TIWButton* btSignIn = nullptr;
  TIWButton* btCancel = nullptr;
  TIWLabel* lbMessage = nullptr;

  TvexSecondFactor* SecondFactor = nullptr;
  std::string UserName;
  std::string ClientAddress;
  std::function<void()> OnAccepted;
  std::function<void()> OnCancelled;

  void IWAppFormCreate(TObject* Sender);
  void btSignInClick(TObject* Sender);
  void btCancelClick(TObject* Sender);
};
