// SPDX-License-Identifier: Apache-2.0
#include <kalvo/admin/uIWSecDlg.h>

#include <kalvo/admin/internal/uIWSecDlgForm.h>
#include <kalvo/core-contract/GroupBindary.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/db/DataSet.h>

KALVO_PUBLISH(TvexIWSecurityDlg) {
  using T = TvexIWSecurityDlg;
  c.Property("CanAddUser", &T::CanAddUser, &T::SetCanAddUser, true);
  c.Property("CanDeleteUser", &T::CanDeleteUser, &T::SetCanDeleteUser, true);
  c.Property("CanEditUser", &T::CanEditUser, &T::SetCanEditUser, true);
  c.Property("CanAddGroup", &T::CanAddGroup, &T::SetCanAddGroup, true);
  c.Property("CanDeleteGroup", &T::CanDeleteGroup, &T::SetCanDeleteGroup, true);
  c.Property("CanEditGroup", &T::CanEditGroup, &T::SetCanEditGroup, true);
  // The captions declare no default, so a form file always records them.
  c.NoDefaultProperty("FormCaption", &T::FormCaption, &T::SetFormCaption);
  c.NoDefaultProperty("UsersCaption", &T::UsersCaption, &T::SetUsersCaption);
  c.NoDefaultProperty("GroupsCaption", &T::GroupsCaption, &T::SetGroupsCaption);
  c.NoDefaultProperty("MembershipCaption", &T::MembershipCaption, &T::SetMembershipCaption);
  c.Property("ShowGroups", &T::ShowGroups, &T::SetShowGroups, true);
  c.Property("SecurityManager", &T::SecurityManager, &T::SetSecurityManager);
  c.Property("OnUserAdded", &T::OnUserAdded, &T::SetOnUserAdded);
  c.Property("OnUserDeleted", &T::OnUserDeleted, &T::SetOnUserDeleted);
  c.Property("OnUserEdited", &T::OnUserEdited, &T::SetOnUserEdited);
  c.Property("OnGroupAdded", &T::OnGroupAdded, &T::SetOnGroupAdded);
  c.Property("OnGroupDeleted", &T::OnGroupDeleted, &T::SetOnGroupDeleted);
  c.Property("OnGroupEdited", &T::OnGroupEdited, &T::SetOnGroupEdited);
}

TvexIWSecurityDlg::TvexIWSecurityDlg(TComponent* AOwner)
    : TComponent(AOwner),
      FFormCaption("Security Settings"),
      FUsersCaption("Users"),
      FGroupsCaption("Groups"),
      FMembershipCaption("Membership") {}

void TvexIWSecurityDlg::Loaded() { TComponent::Loaded(); }

void TvexIWSecurityDlg::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FSecurityManager) FSecurityManager = nullptr;
}

void TvexIWSecurityDlg::SetSecurityManager(TvexSecurityManager* Value) {
  if (Value != FSecurityManager) FSecurityManager = Value;
}

namespace {

// The six datasets in the order Execute opens them; each must be reachable.
std::vector<TDataSet*> SecurityDataSets(TvexSecurityManager* Manager) {
  if (!Manager) throw Exception(TvexIWSecurityDlg::kNoSecurityManagerMessage);
  TvexUserBindary* users = Manager->UserBindary();
  TvexGroupBindary* groups = Manager->GroupBindary();
  const std::pair<TvexBindary*, const char*> bindings[] = {
      {users, "UserBindary"},
      {users->UserPermissions(), "UserBindary.UserPermissions"},
      {Manager->PermissionBindary(), "PermissionBindary"},
      {groups, "GroupBindary"},
      {groups->GroupPermissions(), "GroupBindary.GroupPermissions"},
      {groups->GroupMembershipBindary(), "GroupBindary.GroupMembershipBindary"}};
  std::vector<TDataSet*> result;
  for (const auto& [binding, name] : bindings) {
    if (!binding->DataSet())
      throw Exception(std::string("The security manager's ") + name +
                      " has no data source or dataset.");
    result.push_back(binding->DataSet());
  }
  return result;
}

}  // namespace

bool TvexIWSecurityDlg::Execute() {
  // Checked before the page exists, so that a misconfiguration leaves nothing behind.
  std::vector<TDataSet*> dataSets = SecurityDataSets(FSecurityManager);

  auto* page = new TIWSecDlgForm(nullptr);
  for (TDataSet* ds : dataSets) ds->Open();
  page->SecurityManager = FSecurityManager;

  using namespace std::placeholders;
  page->SetOnUserAdded(std::bind(&TvexIWSecurityDlg::TriggerUserAdded, this, _1, _2));
  page->SetOnUserDeleted(std::bind(&TvexIWSecurityDlg::TriggerUserDeleted, this, _1, _2));
  page->SetOnUserEdited(std::bind(&TvexIWSecurityDlg::TriggerUserEdited, this, _1, _2));
  page->SetOnGroupAdded(std::bind(&TvexIWSecurityDlg::TriggerGroupAdded, this, _1, _2));
  page->SetOnGroupDeleted(std::bind(&TvexIWSecurityDlg::TriggerGroupDeleted, this, _1, _2));
  page->SetOnGroupEdited(std::bind(&TvexIWSecurityDlg::TriggerGroupEdited, this, _1, _2));

  page->IWTabControl1Page1->SetVisible(FShowGroups);
  page->IWTabControl1Page2->SetVisible(FShowGroups);
  page->IWTabControl1Page0->SetTitle(FUsersCaption);
  page->IWTabControl1Page1->SetTitle(FGroupsCaption);
  page->IWTabControl1Page2->SetTitle(FMembershipCaption);
  // One text for the browser's title, the heading screen readers read and the visible header.
  page->SetTitle(FFormCaption);
  page->lbFormPolicy->SetCaption(FFormCaption);

  page->btAddUser->SetEnabled(FCanAddUser);
  page->btEditUser->SetEnabled(FCanEditUser);
  page->btRemove->SetEnabled(FCanDeleteUser);
  page->btAddGroup->SetEnabled(FCanAddGroup);
  page->btEditGroup->SetEnabled(FCanEditGroup);
  page->btRemoveGroup->SetEnabled(FCanDeleteGroup);
  page->CanEditUser = FCanEditUser;
  page->CanDeleteUser = FCanDeleteUser;
  page->CanEditGroup = FCanEditGroup;
  page->CanDeleteGroup = FCanDeleteGroup;

  page->Show();
  return false;
}

void TvexIWSecurityDlg::TriggerUserAdded(TObject*, std::string UserName) {
  if (FOnUserAdded) FOnUserAdded(this, UserName);
}
void TvexIWSecurityDlg::TriggerUserDeleted(TObject*, std::string UserName) {
  if (FOnUserDeleted) FOnUserDeleted(this, UserName);
}
void TvexIWSecurityDlg::TriggerUserEdited(TObject*, std::string UserName) {
  if (FOnUserEdited) FOnUserEdited(this, UserName);
}
void TvexIWSecurityDlg::TriggerGroupAdded(TObject*, std::string GroupName) {
  if (FOnGroupAdded) FOnGroupAdded(this, GroupName);
}
void TvexIWSecurityDlg::TriggerGroupDeleted(TObject*, std::string GroupName) {
  if (FOnGroupDeleted) FOnGroupDeleted(this, GroupName);
}
void TvexIWSecurityDlg::TriggerGroupEdited(TObject*, std::string GroupName) {
  if (FOnGroupEdited) FOnGroupEdited(this, GroupName);
}
