// SPDX-License-Identifier: Apache-2.0
// The administration page's actions on users, groups, permissions and memberships (the click
// handlers of the three tabs). The parts that users and groups share live in OwnerActions.
#include <kalvo/admin/internal/Feedback.h>
#include <kalvo/admin/internal/TreeItems.h>
#include <kalvo/admin/internal/uIWSecDlgForm.h>
#include <kalvo/core-contract/GroupBindary.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/platform/db/DataSet.h>

using namespace kalvo::admin;
using namespace std::placeholders;

namespace {

// Shows a freshly created edit page once Prepare has run; a page that Prepare failed on is
// released instead of lingering unshown in the session until it ends. A record that Prepare had
// appended or put into edit state by then is cancelled: no page will ever post or cancel it, and
// a half-filled record left pending would be posted by the next change of that dataset.
template <class Page, class Fn>
void ShowPrepared(Page* page, TDataSet* DataSet, Fn Prepare) {
  const TDataSetState before = DataSet->State();
  try {
    Prepare();
  } catch (...) {
    const TDataSetState now = DataSet->State();
    if (now != before && (now == dsInsert || now == dsEdit)) DataSet->Cancel();
    page->Release();
    throw;
  }
  page->Show();
}

}  // namespace

TOwnerSide TIWSecDlgForm::UserSide() {
  TvexUserBindary* users = SecurityManager->UserBindary();
  return {tvUsers, &tvUsersIndex, users, users->UserPermissions(), tvPermissions, [this] {
            RefreshUsers();
            RefreshGroups();
            RefreshMembership();
          }};
}

TOwnerSide TIWSecDlgForm::GroupSide() {
  TvexGroupBindary* groups = SecurityManager->GroupBindary();
  return {tvGroups, &tvGroupsIndex, groups, groups->GroupPermissions(), tvPermGroups, [this] {
            RefreshGroups();
            RefreshMembership();
          }};
}

TIWTreeViewItem* TIWSecDlgForm::SelectIndexedItem(TIWTreeView* Tree, int& Index) {
  // A stale index names no item and selects nothing.
  if (TIWTreeViewItem* indexed = IndexedItem(Tree, Index)) Tree->SetSelected(indexed);
  return Tree->Selected();
}

void TIWSecDlgForm::GrantAndSay(const TOwnerSide& Side, const std::string& EndTime) {
  TIWTreeViewItem* permission = Side.PermissionTree->Selected();
  TIWTreeViewItem* selected = Side.Tree->Selected();
  if (!permission || !selected) return;
  TIWTreeViewItem* owner = TopLevelItem(selected);
  const std::string ownerName = PlainCaption(owner);
  const std::string permissionName = PlainCaption(permission);
  const bool before = ShowsChild(owner, permissionName);
  // Whatever it raises left the trees as they were or rebuilt them: nothing to say then.
  GrantSelectedPermission(Side, EndTime);
  if (before || !ShowsChild(owner, permissionName)) return;
  Say(GrantedText(permissionName, ownerName));
  KeepShown(Side.Tree, {ownerName, permissionName});
}

void TIWSecDlgForm::RevokeAndSay(const TOwnerSide& Side, TIWTreeViewItem* Item) {
  TIWTreeViewItem* owner = Item->Parent();
  const std::string ownerName = PlainCaption(owner);
  const std::string permissionName = PlainCaption(Item);
  RevokePermission(Side, Item);
  if (!ShowsChild(owner, permissionName)) Say(RevokedText(permissionName, ownerName));
}

// --- Users tab

void TIWSecDlgForm::BindUserPage(TIWEditUserForm* Page) {
  TvexUserBindary* users = SecurityManager->UserBindary();
  Page->edUserName->SetDataField(users->GetUserNameField());
  Page->edFullName->SetDataField(users->FullNameField());
  Page->edPassword->SetDataField(users->PasswordField());
  Page->lbAccessCount->SetDataField(users->AccessCountField());
  Page->lbCreatedDate->SetDataField(users->CreatedDateField());
  Page->lbLastAccess->SetDataField(users->LastAccessField());
  Page->cbEnabled->SetDataField(users->EnabledField());
  // Offered only where the records can hold the flag (MustChange.h).
  const std::string& flag = users->MustChangePasswordField();
  const bool flagged = !flag.empty() && users->DataSet() && users->DataSet()->FindField(flag);
  if (flagged) Page->cbMustChange->SetDataField(flag);
  Page->cbMustChange->SetVisible(flagged);
  Page->dsUsers->SetDataSet(users->DataSet());
  // Typed passwords are hashed under this page's manager whether the page adds or edits.
  Page->SetPasswordManager(SecurityManager);
}

void TIWSecDlgForm::SetNewUserValues() { SecurityManager->UserBindary()->SetNewUserValues(); }

void TIWSecDlgForm::btAddUserClick(TObject*) {
  auto* page = new TIWEditUserForm(nullptr);
  // The form file reads "Edit User"; a page that creates the record says so.
  page->SetTitle("Add User");
  page->lbFormPolicy->SetCaption("Add User");
  ShowPrepared(page, SecurityManager->UserBindary()->DataSet(), [&] {
    BindUserPage(page);
    page->SecurityManager = SecurityManager;
    page->SetOnChange(std::bind(&TIWSecDlgForm::RefreshFromUserSubForm, this, _1, _2));
    SecurityManager->UserBindary()->DataSet()->Append();
    SetNewUserValues();
    FUserState = userAdd;
  });
}

void TIWSecDlgForm::btEditUserClick(TObject*) {
  TIWTreeViewItem* selected = SelectIndexedItem(tvUsers, tvUsersIndex);
  if (!selected) return;
  // A permission item stands for its user; the highlight and the index stay on the permission.
  if (selected->Parent()) {
    selected = selected->Parent();
    tvUsers->SetSelected(selected);
  }
  TvexUserBindary* users = SecurityManager->UserBindary();
  const std::string name = PlainCaption(selected);
  if (!users->Locate(name)) {
    tvUsersIndex = -1;
    RefreshUsers();
    RefreshMembership();
    throw Exception(ChangedElsewhereMessage(name));
  }
  auto* page = new TIWEditUserForm(nullptr);
  ShowPrepared(page, users->DataSet(), [&] {
    BindUserPage(page);
    // The password field must exist, though its stored value never reaches the page.
    users->DataSet()->FieldByName(users->PasswordField());
    page->SetOnChange(std::bind(&TIWSecDlgForm::RefreshFromUserSubForm, this, _1, _2));
    FUserState = userEdit;
    users->DataSet()->Edit();
  });
}

void TIWSecDlgForm::btRemoveClick(TObject*) {
  TIWTreeViewItem* selected = tvUsers->Selected();
  if (!selected || selected->Parent()) return;
  const std::string name = PlainCaption(selected);
  const bool removed = RemoveOwner(UserSide(), selected);
  if (removed) Say(RemovedText("user", name));
  if (removed && FOnUserDeleted) FOnUserDeleted(this, name);
  tvUsersIndex = -1;
  RefreshUsers();
  // The database takes the user's memberships with the record: the group trees show that too.
  RefreshGroups();
  RefreshMembership();
  if (!removed) throw Exception(ChangedElsewhereMessage(name));
}

void TIWSecDlgForm::btAddPermissonClick(TObject*) {
  GrantAndSay(UserSide(), TypedEndTime(edUntilUsers->Text()));
}

void TIWSecDlgForm::btRemovePermissionClick(TObject*) {
  TIWTreeViewItem* selected = tvUsers->Selected();
  // A user item is selected while the highlight is on one of its permissions after "Edit User":
  // it names no permission, so there is nothing to revoke.
  if (!selected || !selected->Parent()) return;
  RevokeAndSay(UserSide(), selected);
}

// --- Groups tab

void TIWSecDlgForm::BindGroupPage(TIWEditGroupForm* Page) {
  TvexGroupBindary* groups = SecurityManager->GroupBindary();
  Page->edGroupName->SetDataField(groups->GetGroupNameField());
  Page->edGroupDescription->SetDataField(groups->GroupDescriptionField());
  Page->dsGroups->SetDataSet(groups->DataSet());
}

void TIWSecDlgForm::btAddGroupClick(TObject*) {
  auto* page = new TIWEditGroupForm(nullptr);
  page->SetTitle("Add Group");
  page->lbFormPolicy->SetCaption("Add Group");
  ShowPrepared(page, SecurityManager->GroupBindary()->DataSet(), [&] {
    BindGroupPage(page);
    SecurityManager->GroupBindary()->DataSet()->Append();
    page->SetOnChange(std::bind(&TIWSecDlgForm::RefreshFromGroupSubForm, this, _1, _2));
    FGroupState = groupAdd;
  });
}

void TIWSecDlgForm::btEditGroupClick(TObject*) {
  TIWTreeViewItem* selected = SelectIndexedItem(tvGroups, tvGroupsIndex);
  // Unlike "Edit User", a highlighted permission does not stand for its group.
  if (!selected || selected->Parent()) return;
  TvexGroupBindary* groups = SecurityManager->GroupBindary();
  const std::string name = PlainCaption(selected);
  if (!groups->Locate(name)) {
    tvGroupsIndex = -1;
    RefreshGroups();
    RefreshMembership();
    throw Exception(ChangedElsewhereMessage(name));
  }
  auto* page = new TIWEditGroupForm(nullptr);
  ShowPrepared(page, groups->DataSet(), [&] {
    BindGroupPage(page);
    // Naming managers is the full administrators' (the core refuses anyone else).
    if (SecurityManager->GroupManagers() && !Scoped()) page->ShowManagers(SecurityManager, name);
    groups->DataSet()->Edit();
    page->SetOnChange(std::bind(&TIWSecDlgForm::RefreshFromGroupSubForm, this, _1, _2));
    FGroupState = groupEdit;
  });
}

void TIWSecDlgForm::btRemovePermGroupClick(TObject*) {
  TIWTreeViewItem* selected = tvGroups->Selected();
  if (!selected) return;
  if (selected->Parent()) {
    RevokeAndSay(GroupSide(), selected);
    return;
  }
  const std::string name = PlainCaption(selected);
  const bool removed = RemoveOwner(GroupSide(), selected);
  if (removed) Say(RemovedText("group", name));
  if (removed && FOnGroupDeleted) FOnGroupDeleted(this, name);
  tvGroupsIndex = -1;
  RefreshGroups();
  RefreshMembership();
  if (!removed) throw Exception(ChangedElsewhereMessage(name));
}

void TIWSecDlgForm::btAddPermGroupClick(TObject*) {
  GrantAndSay(GroupSide(), TypedEndTime(edUntilGroups->Text()));
}

// --- Membership tab

void TIWSecDlgForm::btAddPermMembersClick(TObject*) {
  TIWTreeViewItem* user = tvUserMembers->Selected();
  TIWTreeViewItem* selected = tvGroupMembers->Selected();
  if (!user || !selected) return;
  const std::string until = TypedEndTime(edUntilMembers->Text());
  TIWTreeViewItem* group = TopLevelItem(selected);
  TvexGroupBindary* groups = SecurityManager->GroupBindary();
  const std::string groupName = PlainCaption(group);
  if (!groups->Locate(groupName)) return;
  const std::string userName = PlainCaption(user);
  TvexGroupMembershipBindary* members = groups->GroupMembershipBindary();
  const bool shown = ShowsChild(group, userName);
  bool added = false;
  try {
    added =
        AddLinkOrSayItExists(members, tvGroupMembers, group, {userName, groupName}, userName,
                             kUserImage, userName + " is already a member of " + groupName + ".",
                             [&] { return members->AddMember(userName, groupName, until); });
  } catch (const Exception&) {
    // Adding a shown member again with an end time gives the membership that end time.
    if (!shown || until.empty()) throw;
  }
  if (shown && !until.empty()) members->SetEndTime(userName, groupName, until);
  if (!until.empty()) ShowEndTime(group, userName, until);
  if (!added || shown) return;
  Say(JoinedText(userName, groupName));
  KeepShown(tvGroupMembers, {groupName, userName});
}

void TIWSecDlgForm::btRemovePermMembersClick(TObject*) {
  TIWTreeViewItem* selected = tvGroupMembers->Selected();
  if (!selected || !selected->Parent()) return;
  const std::string userName = PlainCaption(selected);
  const std::string groupName = PlainCaption(selected->Parent());
  if (SecurityManager->GroupBindary()->GroupMembershipBindary()->RemoveMember(userName, groupName))
    Say(LeftText(userName, groupName));
  RefreshGroups();
  RefreshMembership();
}

void TIWSecDlgForm::btRemoveMembersClick(TObject*) {
  TIWTreeViewItem* selected = tvUserMembers->Selected();
  if (!selected) return;
  TvexUserBindary* users = SecurityManager->UserBindary();
  const std::string name = PlainCaption(selected);
  if (!users->Locate(name)) {
    RefreshUsers();
    RefreshGroups();
    RefreshMembership();
    throw Exception(ChangedElsewhereMessage(name));
  }
  // The user's own record; the database takes the user's grants and memberships with it.
  TDataSet* ds = users->DataSet();
  ds->Edit();
  ds->Delete();
  Say(RemovedText("user", name));
  RefreshUsers();
  // Its memberships went with it (the schema cascades): the member items go from the screen too.
  RefreshGroups();
  RefreshMembership();
}
