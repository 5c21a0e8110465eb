// SPDX-License-Identifier: Apache-2.0
// TvexIWSecurityDlg, the non-visual component an application places on a form to offer security
// administration: Execute opens the administration page on the current web application.
//
// Contracts:
// - SecurityManager is not owned; the reference empties when that component is removed.
// - Execute needs a security manager whose six bindings reach a dataset; otherwise it raises
//   Exception (messages below) before any page is created. Errors from opening the datasets
//   propagate; the page then exists but is not shown.
// - Every page an Execute opens calls back into this component, so it must outlive them.
#pragma once

#include <kalvo/admin/SecurityEvents.h>
#include <kalvo/admin/uIWEditGroupForm.h>
#include <kalvo/admin/uIWEditUserForm.h>
#include <kalvo/platform/classes/Component.h>

class TvexSecurityManager;

class TvexIWSecurityDlg : public TComponent, public TvexSecurityEvents {
  KALVO_CLASS(TvexIWSecurityDlg, TComponent)

  static constexpr const char* kNoSecurityManagerMessage = "You must specify a SecurityManager.";

  explicit TvexIWSecurityDlg(TComponent* AOwner);
  ~TvexIWSecurityDlg() override = default;
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // Opens the administration page; answers False in every case.
  bool Execute();

  bool CanAddUser() const { return FCanAddUser; }
  void SetCanAddUser(bool v) { FCanAddUser = v; }
  bool CanDeleteUser() const { return FCanDeleteUser; }
  void SetCanDeleteUser(bool v) { FCanDeleteUser = v; }
  bool CanEditUser() const { return FCanEditUser; }
  void SetCanEditUser(bool v) { FCanEditUser = v; }
  bool CanAddGroup() const { return FCanAddGroup; }
  void SetCanAddGroup(bool v) { FCanAddGroup = v; }
  bool CanDeleteGroup() const { return FCanDeleteGroup; }
  void SetCanDeleteGroup(bool v) { FCanDeleteGroup = v; }
  bool CanEditGroup() const { return FCanEditGroup; }
  void SetCanEditGroup(bool v) { FCanEditGroup = v; }
  const std::string& FormCaption() const { return FFormCaption; }
  void SetFormCaption(const std::string& v) { FFormCaption = v; }
  const std::string& UsersCaption() const { return FUsersCaption; }
  void SetUsersCaption(const std::string& v) { FUsersCaption = v; }
  const std::string& GroupsCaption() const { return FGroupsCaption; }
  void SetGroupsCaption(const std::string& v) { FGroupsCaption = v; }
  const std::string& MembershipCaption() const { return FMembershipCaption; }
  void SetMembershipCaption(const std::string& v) { FMembershipCaption = v; }
  bool ShowGroups() const { return FShowGroups; }
  void SetShowGroups(bool v) { FShowGroups = v; }
  TvexSecurityManager* SecurityManager() const { return FSecurityManager; }
  void SetSecurityManager(TvexSecurityManager* Value);
  // OnUserAdded ... OnGroupEdited: TvexSecurityEvents.

 protected:
  // The page's events arrive here and leave as this component's, with this component as Sender.
  void TriggerUserAdded(TObject* Sender, std::string UserName);
  void TriggerUserDeleted(TObject* Sender, std::string UserName);
  void TriggerUserEdited(TObject* Sender, std::string UserName);
  void TriggerGroupAdded(TObject* Sender, std::string GroupName);
  void TriggerGroupDeleted(TObject* Sender, std::string GroupName);
  void TriggerGroupEdited(TObject* Sender, std::string GroupName);

 private:
  TvexSecurityManager* FSecurityManager = nullptr;
  std::string FFormCaption;
  std::string FUsersCaption;
  std::string FGroupsCaption;
  std::string FMembershipCaption;
  bool FShowGroups = true;
  bool FCanAddUser = true, FCanDeleteUser = true, FCanEditUser = true;
  bool FCanAddGroup = true, FCanEditGroup = true, FCanDeleteGroup = true;
};
