// SPDX-License-Identifier: Apache-2.0
// TIWChangePasswordForm, the change password page: current password, new password and its
// confirmation, OK and Cancel. Layout in the form file TIWChangePasswordForm.form.
//
// Contracts:
// - Created without an owner in the current web application (by TvexIWChangePasswordDlg::Execute,
//   which also sets FSecurityManager); closes itself by releasing the application's active form.
// - FSecurityManager is not owned and must outlive the page; OK needs one with a signed-in user.
// - OK changes the password only when the typed current password verifies against the stored
//   hash (TvexSecurityManager::CheckPassword, which also counts a miss towards the account's
//   sign-in lock), the confirmation equals the new password and the new password passes the
//   core's rules. Any refusal keeps the page open, shows why in lbMessage and empties the three
//   boxes; nothing is changed. Errors of ModifyPassword itself propagate to the framework, which
//   reports them; the page then stays open.
// - Cancel closes the page and changes nothing; a required page (MakeRequired) has none.
// - Leaving the new password box (its change event) shows in lbMessage why the core's rules would
//   refuse the typed password (pwquality's reason, the length), or empties it, before OK.
// - Typed passwords live only in the edits' Text until the handler runs; they are never rendered
//   back (password prompts), logged or shown.
#pragma once

#include <kalvo/platform/web/Web.h>

class TvexSecurityManager;

class TIWChangePasswordForm : public TIWAppForm {
  KALVO_CLASS(TIWChangePasswordForm, TIWAppForm)

  static constexpr const char* kWrongPasswordMessage = "The current password is not correct.";
  static constexpr const char* kMismatchMessage =
      "The new password and its confirmation are not the same.";

  static constexpr const char* kRequiredMessage =
      "You must change your password before you continue.";

  explicit TIWChangePasswordForm(TComponent* AOwner);

  // Makes the page the one way on (a step after sign-in, TIWApplication::AddPendingStep): Cancel
  // is not shown, so the gate refuses it too, and the page says why it is there.
  void MakeRequired();

  // --- controls, bound from the form file
  TIWRegion* IWRegion2 = nullptr;
  TIWImageFile* IWImageFile1 = nullptr;
  TIWLabel* lbFormPolicy = nullptr;
  TIWRegion* IWRegion1 = nullptr;
  TIWLabel* lbCurrentPassword = nullptr;
  TIWEdit* edCurrentPassword = nullptr;
  TIWLabel* lbNewPassword = nullptr;
  TIWEdit* edNewPassword = nullptr;
  TIWLabel* lbConfirmPassword = nullptr;
  TIWEdit* edConfirmPassword = nullptr;
  TIWButton* btOK = nullptr;
  TIWButton* btCancel = nullptr;
  // Why the last OK was refused; empty until then.
  TIWLabel* lbMessage = nullptr;

  TvexSecurityManager* FSecurityManager = nullptr;

  // --- handlers (published, bound by the form file)
  void IWAppFormCreate(TObject* Sender);
  void btOKClick(TObject* Sender);
  void btCancelClick(TObject* Sender);
  void edNewPasswordAsyncChange(TObject* Sender, TStringList* EventParams);

 private:
  void Refuse(const std::string& Message);
};
