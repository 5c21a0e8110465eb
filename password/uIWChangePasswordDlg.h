// SPDX-License-Identifier: Apache-2.0
// TvexIWChangePasswordDlg, the non-visual component an application places on a form so that its
// signed-in user can change the password: Execute opens the change password page.
//
// Contracts:
// - SecurityManager and LayoutMgr are not owned. SecurityManager empties when that component is
//   removed and this one hears of it (both on one owner, or a FreeNotification); LayoutMgr is not
//   watched, so the application keeps it alive while the dialog may be executed with it.
// - Execute runs inside a request of the current web application (from a handler of its page).
//   Without a security manager it raises Exception kNoSecurityManagerMessage before any page
//   exists. Every Execute creates and shows a new page, which the web application owns; the
//   component remembers the latest one but never touches it again (it may already be gone).
// - Setting a property only stores it; the page takes the values when Execute runs.
#pragma once

#include <string>

#include <kalvo/platform/classes/Component.h>

class TvexSecurityManager;
class TIWChangePasswordForm;
class TIWContainerLayout;

class TvexIWChangePasswordDlg : public TComponent {
  KALVO_CLASS(TvexIWChangePasswordDlg, TComponent)

  static constexpr const char* kNoSecurityManagerMessage = "You must specify a Security Controller";

  explicit TvexIWChangePasswordDlg(TComponent* AOwner);
  ~TvexIWChangePasswordDlg() override = default;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // Opens the change password page; answers False in every case.
  virtual bool Execute();

  TvexSecurityManager* SecurityManager() const { return FSecurityManager; }
  void SetSecurityManager(TvexSecurityManager* v) { FSecurityManager = v; }
  const std::string& TitleCaption() const { return FTitleCaption; }
  void SetTitleCaption(const std::string& v) { FTitleCaption = v; }
  const std::string& CurrentPasswordCaption() const { return FCurrPasswordCaption; }
  void SetCurrentPasswordCaption(const std::string& v) { FCurrPasswordCaption = v; }
  const std::string& NewPasswordCaption() const { return FNewPasswordCaption; }
  void SetNewPasswordCaption(const std::string& v) { FNewPasswordCaption = v; }
  const std::string& ConfirmPasswordCaption() const { return FConfirmPasswordCaption; }
  void SetConfirmPasswordCaption(const std::string& v) { FConfirmPasswordCaption = v; }
  const std::string& OKButtonCaption() const { return FOkButtonCaption; }
  void SetOKButtonCaption(const std::string& v) { FOkButtonCaption = v; }
  const std::string& CancelButtonCaption() const { return FCancelButtonCaption; }
  void SetCancelButtonCaption(const std::string& v) { FCancelButtonCaption = v; }
  TIWContainerLayout* LayoutMgr() const { return FLayoutMgr; }
  void SetLayoutMgr(TIWContainerLayout* v) { FLayoutMgr = v; }

 private:
  TIWChangePasswordForm* FChangePasswordForm = nullptr;
  TvexSecurityManager* FSecurityManager = nullptr;
  std::string FTitleCaption;
  std::string FCurrPasswordCaption;
  std::string FNewPasswordCaption;
  std::string FConfirmPasswordCaption;
  std::string FOkButtonCaption;
  std::string FCancelButtonCaption;
  TIWContainerLayout* FLayoutMgr = nullptr;
};
