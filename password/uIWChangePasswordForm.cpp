// SPDX-License-Identifier: Apache-2.0
#include <kalvo/password/uIWChangePasswordForm.h>

#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/password/uIWChangePasswordDlg.h>
#include <kalvo/platform/classes/Publish.h>

KALVO_PUBLISH(TIWChangePasswordForm) {
  using T = TIWChangePasswordForm;
  c.Field("IWRegion2", &T::IWRegion2);
  c.Field("IWImageFile1", &T::IWImageFile1);
  c.Field("lbFormPolicy", &T::lbFormPolicy);
  c.Field("IWRegion1", &T::IWRegion1);
  c.Field("lbCurrentPassword", &T::lbCurrentPassword);
  c.Field("edCurrentPassword", &T::edCurrentPassword);
  c.Field("lbNewPassword", &T::lbNewPassword);
  c.Field("edNewPassword", &T::edNewPassword);
  c.Field("lbConfirmPassword", &T::lbConfirmPassword);
  c.Field("edConfirmPassword", &T::edConfirmPassword);
  c.Field("btOK", &T::btOK);
  c.Field("btCancel", &T::btCancel);
  c.Field("lbMessage", &T::lbMessage);
  c.Field("FSecurityManager", &T::FSecurityManager);
  c.Method("IWAppFormCreate", &T::IWAppFormCreate);
  c.Method("btOKClick", &T::btOKClick);
  c.Method("btCancelClick", &T::btCancelClick);
  c.Method("edNewPasswordAsyncChange", &T::edNewPasswordAsyncChange);
}

TIWChangePasswordForm::TIWChangePasswordForm(TComponent* AOwner) : TIWAppForm(AOwner) {
  LoadForm();
}

void TIWChangePasswordForm::IWAppFormCreate(TObject*) {
  TIWServerController::AddImageResource("IW_GFX_permission");
}

void TIWChangePasswordForm::MakeRequired() {
  btCancel->SetVisible(false);
  lbMessage->SetCaption(kRequiredMessage);
}

void TIWChangePasswordForm::Refuse(const std::string& Message) {
  lbMessage->SetCaption(Message);
  WebApplication()->SetFocus(edCurrentPassword->Name());
}

void TIWChangePasswordForm::btOKClick(TObject*) {
  // A page made some other way than by the dialog component has nobody to change.
  if (!FSecurityManager) throw Exception(TvexIWChangePasswordDlg::kNoSecurityManagerMessage);
  const std::string current = edCurrentPassword->Text();
  const std::string typed = edNewPassword->Text();
  const std::string confirmation = edConfirmPassword->Text();
  // Whatever follows, the typed secrets leave the page now.
  edCurrentPassword->SetText("");
  edNewPassword->SetText("");
  edConfirmPassword->SetText("");

  if (!FSecurityManager->CheckPassword(current)) return Refuse(kWrongPasswordMessage);
  if (typed != confirmation) return Refuse(kMismatchMessage);
  if (typed == current) return Refuse(TvexSecurityManager::kSamePasswordMessage);
  try {
    FSecurityManager->CheckPasswordRules(typed, FSecurityManager->UserName());
  } catch (const Exception& e) {
    return Refuse(e.Message());
  }
  lbMessage->SetCaption("");
  FSecurityManager->ModifyPassword(typed);
  WebApplication()->ReleaseActiveForm();
}

void TIWChangePasswordForm::edNewPasswordAsyncChange(TObject*, TStringList*) {
  if (!FSecurityManager) return;
  const std::string typed = edNewPassword->Text();
  std::string why;
  if (!typed.empty()) {
    try {
      FSecurityManager->CheckPasswordRules(typed, FSecurityManager->UserName());
    } catch (const Exception& e) {
      why = e.Message();
    }
  }
  lbMessage->SetCaption(why);
}

void TIWChangePasswordForm::btCancelClick(TObject*) { WebApplication()->ReleaseActiveForm(); }
