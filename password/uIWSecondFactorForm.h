// SPDX-License-Identifier: Apache-2.0
// TIWSecondFactorForm, the Second Factor page: sets up one-time codes for the signed-in user (a
// QR code and the secret as text for an authenticator app, one code to confirm), then shows the
// ten recovery codes once. Layout in the form file TIWSecondFactorForm.form.
//
// Contracts:
// - Created without an owner in the current web application by the application, which sets
//   SecondFactor (not owned, must outlive the page), UserName and Required, then calls Prepare
//   and shows the page. It closes itself by releasing the application's active form.
// - Prepare starts an enrolment (TvexSecondFactor::Begin) when the user has no confirmed second
//   factor, otherwise the page only says that one is set up and how many recovery codes are left.
//   The secret exists on the page only until the enrolment is confirmed.
// - Required: the user may not leave before the second factor is set up; Close is hidden until
//   then and, when OnSignOut is assigned, Sign Out is offered instead. (The application still
//   enforces it on every request: this is only what the page offers.)
// - Confirm refuses a wrong code with kWrongCodeMessage in lbMessage and keeps the enrolment.
#pragma once

#include <functional>
#include <string>

#include <kalvo/platform/web/Web.h>

class TvexSecondFactor;

class TIWSecondFactorForm : public TIWAppForm {
  KALVO_CLASS(TIWSecondFactorForm, TIWAppForm)

  static constexpr const char* kRequiredMessage =
      "Your account needs a second factor. Set it up to go on.";
  static constexpr const char* kConfirmedMessage =
      "The second factor is set up. Keep these recovery codes safe: each works once, and they "
      "are not shown again.";

  explicit TIWSecondFactorForm(TComponent* AOwner);

  // --- controls, bound from the form file
  TIWRegion* IWRegion2 = nullptr;
  TIWImageFile* IWImageFile1 = nullptr;
  TIWLabel* lbFormPolicy = nullptr;
  TIWRegion* IWRegion1 = nullptr;
  TIWLabel* lbIntro = nullptr;
  TIWLabel* lbQr = nullptr;
  TIWLabel* lbSecretCaption = nullptr;
  TIWLabel* lbSecret = nullptr;
  TIWLabel* lbCode = nullptr;
  TIWEdit* edCode = nullptr;
  TIWButton* btConfirm = nullptr;
  TIWLabel* lbRecovery = nullptr;
  TIWButton* btClose = nullptr;
  TIWButton* btSignOut = nullptr;
  TIWLabel* lbMessage = nullptr;

  TvexSecondFactor* SecondFactor = nullptr;
  std::string UserName;
  bool Required = false;
  std::function<void()> OnSignOut;

  void Prepare();
  // Whether the user has a confirmed second factor now (as the page last saw it).
  bool SetUp() const { return FSetUp; }

  // --- handlers (published, bound by the form file)
  void IWAppFormCreate(TObject* Sender);
  void btConfirmClick(TObject* Sender);
  void btCloseClick(TObject* Sender);
  void btSignOutClick(TObject* Sender);

 private:
  void ShowState();
  bool FSetUp = false;
};
