// SPDX-License-Identifier: Apache-2.0
#include <kalvo/password/uIWChangePasswordDlg.h>

#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/password/uIWChangePasswordForm.h>
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/web/Layout.h>

KALVO_PUBLISH(TvexIWChangePasswordDlg) {
  using T = TvexIWChangePasswordDlg;
  c.Property("SecurityManager", &T::SecurityManager, &T::SetSecurityManager);
  // The captions declare no default, so a form file always records them.
  c.NoDefaultProperty("TitleCaption", &T::TitleCaption, &T::SetTitleCaption);
  c.NoDefaultProperty("CurrentPasswordCaption", &T::CurrentPasswordCaption,
                      &T::SetCurrentPasswordCaption);
  c.NoDefaultProperty("NewPasswordCaption", &T::NewPasswordCaption, &T::SetNewPasswordCaption);
  c.NoDefaultProperty("ConfirmPasswordCaption", &T::ConfirmPasswordCaption,
                      &T::SetConfirmPasswordCaption);
  c.NoDefaultProperty("OKButtonCaption", &T::OKButtonCaption, &T::SetOKButtonCaption);
  c.NoDefaultProperty("CancelButtonCaption", &T::CancelButtonCaption, &T::SetCancelButtonCaption);
  c.Property("LayoutMgr", &T::LayoutMgr, &T::SetLayoutMgr);
}

TvexIWChangePasswordDlg::TvexIWChangePasswordDlg(TComponent* AOwner) : TComponent(AOwner) {
  FTitleCaption = "Change Password";
  FCurrPasswordCaption = "Current password:";
  FNewPasswordCaption = "New password:";
  FConfirmPasswordCaption = "Confirm password";
  FCancelButtonCaption = "Cancel";
  FOkButtonCaption = "OK";
}

void TvexIWChangePasswordDlg::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FSecurityManager) FSecurityManager = nullptr;
}

bool TvexIWChangePasswordDlg::Execute() {
  // Checked before the page exists, so that a misconfiguration leaves nothing behind.
  if (!FSecurityManager) throw Exception(kNoSecurityManagerMessage);

  FChangePasswordForm = new TIWChangePasswordForm(nullptr);
  TIWChangePasswordForm* page = FChangePasswordForm;
  page->lbCurrentPassword->SetCaption(FCurrPasswordCaption);
  page->lbNewPassword->SetCaption(FNewPasswordCaption);
  page->lbConfirmPassword->SetCaption(FConfirmPasswordCaption);
  page->edCurrentPassword->SetText("");
  page->edNewPassword->SetText("");
  page->edConfirmPassword->SetText("");
  page->btOK->SetCaption(FOkButtonCaption);
  page->btCancel->SetCaption(FCancelButtonCaption);
  page->SetTitle(FTitleCaption);
  // The page keeps its own reference: changing ours later leaves a page already shown alone.
  page->FSecurityManager = FSecurityManager;
  page->SetLayoutMgr(FLayoutMgr);
  page->Show();
  return false;
}
