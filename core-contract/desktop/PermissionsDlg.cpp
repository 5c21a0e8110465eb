// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/desktop/PermissionsDlg.h>

#include <map>
#include <vector>

#include <kalvo/core-contract/GroupBindary.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/platform/classes/DateTime.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/classes/ScopeExit.h>
#include <kalvo/platform/db/DataSet.h>
#include <kalvo/platform/db/Guards.h>

KALVO_PUBLISH(TfrmPermissionsDlg) {
  using T = TfrmPermissionsDlg;
  c.Field("ilImages", &T::ilImages);
  c.Field("lbUsers", &T::lbUsers);
  c.Field("tvUsers", &T::tvUsers);
  c.Field("lbUserName", &T::lbUserName);
  c.Field("edUserName", &T::edUserName);
  c.Field("lbFullName", &T::lbFullName);
  c.Field("edFullName", &T::edFullName);
  c.Field("lbPassword", &T::lbPassword);
  c.Field("edPassword", &T::edPassword);
  c.Field("lbVerify", &T::lbVerify);
  c.Field("edVerify", &T::edVerify);
  c.Field("btAddUser", &T::btAddUser);
  c.Field("btSaveUser", &T::btSaveUser);
  c.Field("btDeleteUser", &T::btDeleteUser);
  c.Field("btGrantUser", &T::btGrantUser);
  c.Field("btRevokeUser", &T::btRevokeUser);
  c.Field("lbGroups", &T::lbGroups);
  c.Field("tvGroups", &T::tvGroups);
  c.Field("lbGroupName", &T::lbGroupName);
  c.Field("edGroupName", &T::edGroupName);
  c.Field("lbGroupDescription", &T::lbGroupDescription);
  c.Field("edGroupDescription", &T::edGroupDescription);
  c.Field("btAddGroup", &T::btAddGroup);
  c.Field("btSaveGroup", &T::btSaveGroup);
  c.Field("btDeleteGroup", &T::btDeleteGroup);
  c.Field("btGrantGroup", &T::btGrantGroup);
  c.Field("btRevokeGroup", &T::btRevokeGroup);
  c.Field("lbMembers", &T::lbMembers);
  c.Field("tvMembers", &T::tvMembers);
  c.Field("btAddMember", &T::btAddMember);
  c.Field("btRemoveMember", &T::btRemoveMember);
  c.Field("lbMembersHint", &T::lbMembersHint);
  c.Field("lbPermissions", &T::lbPermissions);
  c.Field("tvPermissions", &T::tvPermissions);
  c.Field("lbPermission", &T::lbPermission);
  c.Field("edPermission", &T::edPermission);
  c.Field("btAddPermission", &T::btAddPermission);
  c.Field("btDeletePermission", &T::btDeletePermission);
  c.Field("lbMessage", &T::lbMessage);
  c.Field("Bevel1", &T::Bevel1);
  c.Field("btClose", &T::btClose);
  c.Method("FormCreate", &T::FormCreate);
  c.Method("tvUsersChange", &T::tvUsersChange);
  c.Method("tvGroupsChange", &T::tvGroupsChange);
  c.Method("btAddUserClick", &T::btAddUserClick);
  c.Method("btSaveUserClick", &T::btSaveUserClick);
  c.Method("btDeleteUserClick", &T::btDeleteUserClick);
  c.Method("btGrantUserClick", &T::btGrantUserClick);
  c.Method("btRevokeUserClick", &T::btRevokeUserClick);
  c.Method("btAddGroupClick", &T::btAddGroupClick);
  c.Method("btSaveGroupClick", &T::btSaveGroupClick);
  c.Method("btDeleteGroupClick", &T::btDeleteGroupClick);
  c.Method("btGrantGroupClick", &T::btGrantGroupClick);
  c.Method("btRevokeGroupClick", &T::btRevokeGroupClick);
  c.Method("btAddMemberClick", &T::btAddMemberClick);
  c.Method("btRemoveMemberClick", &T::btRemoveMemberClick);
  c.Method("btAddPermissionClick", &T::btAddPermissionClick);
  c.Method("btDeletePermissionClick", &T::btDeletePermissionClick);
}

namespace {

enum TImage { imUser = 0, imGroup = 1, imPermission = 2, imGranted = 3 };

TTreeNode* AddNode(TTreeView* Tree, TTreeNode* Parent, const std::string& Text, int Image) {
  TTreeNode* n = Tree->Items()->AddChild(Parent, Text);
  n->SetImageIndex(Image);
  n->SetSelectedIndex(Image);
  return n;
}

std::string Trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The top-level node that the tree's selection stands for; nullptr for none.
TTreeNode* SelectedOwner(const TTreeView* Tree) {
  TTreeNode* n = Tree->Selected();
  while (n && n->Parent()) n = n->Parent();
  return n;
}

// Every record's text of Field, in dataset order.
std::vector<std::string> Column(TDataSet* DataSet, const std::string& Field) {
  std::vector<std::string> out;
  for (DataSet->First(); !DataSet->Eof(); DataSet->Next())
    out.push_back(DataSet->FieldByName(Field)->AsString());
  return out;
}

// Owner name -> the names paired with it, in dataset order.
std::map<std::string, std::vector<std::string>> Pairs(TDataSet* DataSet, const std::string& Owner,
                                                      const std::string& Other) {
  std::map<std::string, std::vector<std::string>> out;
  for (DataSet->First(); !DataSet->Eof(); DataSet->Next())
    out[DataSet->FieldByName(Owner)->AsString()].push_back(DataSet->FieldByName(Other)->AsString());
  return out;
}

// Posts the record begun by Append or Edit; cancels it when a field or the post fails.
template <class Fn>
void WriteRecord(TDataSet* DataSet, Fn Fill) {
  TEditGuard edit(DataSet);
  Fill();
  edit.Post();
}

}  // namespace

TfrmPermissionsDlg::TfrmPermissionsDlg(TComponent* AOwner) : TForm(AOwner) { LoadForm(); }

TfrmPermissionsDlg::~TfrmPermissionsDlg() {
  if (FSecurityManager) FSecurityManager->RemoveFreeNotification(this);
}

void TfrmPermissionsDlg::FormCreate(TObject*) {
  for (const char* name :
       {"IW_GFX_user", "IW_GFX_groups", "IW_GFX_permission", "IW_GFX_userpermission"})
    ilImages->AddResource(name);
  for (TTreeView* t : {tvUsers, tvGroups, tvMembers, tvPermissions}) t->SetImages(ilImages);
}

void TfrmPermissionsDlg::SetSecurityManager(TvexSecurityManager* Value) {
  if (FSecurityManager) FSecurityManager->RemoveFreeNotification(this);
  FSecurityManager = Value;
  if (FSecurityManager) {
    FSecurityManager->FreeNotification(this);
    // The rules the web pages keep (names, the last administrator) hold here too; installed
    // once per manager, as the dialog is shown again and again on the same one.
    FSecurityManager->EnsureGuarded();
  }
  RefreshTrees();
}

void TfrmPermissionsDlg::Notification(TComponent* AComponent, TOperation Operation) {
  TForm::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FSecurityManager) FSecurityManager = nullptr;
}

TvexSecurityManager& TfrmPermissionsDlg::Manager() const {
  if (!FSecurityManager) throw Exception("You must specify a SecurityManager.");
  return *FSecurityManager;
}

void TfrmPermissionsDlg::Say(const std::string& Text) { lbMessage->SetCaption(Text); }

template <class Fn>
void TfrmPermissionsDlg::Act(Fn Action) {
  try {
    Action();
  } catch (const Exception& e) {
    Say(e.Message());
    ReportRefusal(*this, e.Message());
  }
  try {
    RefreshTrees();
  } catch (const Exception& e) {
    Say(e.Message());
  }
}

namespace {

// A node by its text and its parent's, which survive a rebuild of the tree.
struct TNodePath {
  std::string Parent, Text;
  bool Set = false;
};

TNodePath PathOf(const TTreeNode* n) {
  if (!n) return {};
  return {n->Parent() ? n->Parent()->Text() : std::string(), n->Text(), true};
}

TTreeNode* NodeAt(TTreeView* Tree, const TNodePath& Path) {
  if (!Path.Set) return nullptr;
  for (TTreeNode* top = Tree->Items()->GetFirstNode(); top; top = top->getNextSibling()) {
    if (Path.Parent.empty() && top->Text() == Path.Text) return top;
    if (!Path.Parent.empty() && top->Text() == Path.Parent)
      for (TTreeNode* c = top->getFirstChild(); c; c = c->getNextSibling())
        if (c->Text() == Path.Text) return c;
  }
  return nullptr;
}

}  // namespace

void TfrmPermissionsDlg::RefreshTrees() {
  TTreeView* trees[] = {tvUsers, tvGroups, tvMembers, tvPermissions};
  TNodePath selected[4];
  for (int i = 0; i < 4; ++i) selected[i] = PathOf(trees[i]->Selected());
  // The rebuild reselects what was selected; that must not overwrite what the user typed.
  FRefreshing = true;
  TScopeExit end([this] { FRefreshing = false; });
  for (TTreeView* t : trees) t->Items()->Clear();
  if (!FSecurityManager) return;
  TvexUserBindary* users = FSecurityManager->UserBindary();
  TvexGroupBindary* groups = FSecurityManager->GroupBindary();
  TvexPermissionBindary* perms = FSecurityManager->PermissionBindary();
  TvexUserAccessBindary* userGrants = users->UserPermissions();
  TvexGroupAccessBindary* groupGrants = groups->GroupPermissions();
  TvexGroupMembershipBindary* members = groups->GroupMembershipBindary();

  const auto userPerms =
      Pairs(userGrants->DataSet(), userGrants->UserNameField(), userGrants->PermissionField());
  for (const std::string& u : Column(users->DataSet(), users->GetUserNameField())) {
    TTreeNode* node = AddNode(tvUsers, nullptr, u, imUser);
    if (auto it = userPerms.find(u); it != userPerms.end())
      for (const std::string& p : it->second) AddNode(tvUsers, node, p, imGranted);
  }
  const auto groupPerms =
      Pairs(groupGrants->DataSet(), groupGrants->GroupNameField(), groupGrants->PermissionField());
  const auto groupMembers =
      Pairs(members->DataSet(), members->GroupNameField(), members->UserNameField());
  for (const std::string& g : Column(groups->DataSet(), groups->GetGroupNameField())) {
    TTreeNode* node = AddNode(tvGroups, nullptr, g, imGroup);
    if (auto it = groupPerms.find(g); it != groupPerms.end())
      for (const std::string& p : it->second) AddNode(tvGroups, node, p, imGranted);
    TTreeNode* holder = AddNode(tvMembers, nullptr, g, imGroup);
    if (auto it = groupMembers.find(g); it != groupMembers.end())
      for (const std::string& u : it->second) AddNode(tvMembers, holder, u, imUser);
  }
  for (const std::string& p : Column(perms->DataSet(), perms->GetPermissionField()))
    AddNode(tvPermissions, nullptr, p, imPermission);
  for (TTreeView* t : {tvUsers, tvGroups, tvMembers}) t->FullExpand();
  for (int i = 0; i < 4; ++i) {
    // What an action just added becomes the selection, so that the next action applies to it.
    if (trees[i] == FSelectNext.first) selected[i] = {"", FSelectNext.second, true};
    if (TTreeNode* n = NodeAt(trees[i], selected[i])) trees[i]->Select(n);
  }
  FSelectNext = {};
}

// ---- users

void TfrmPermissionsDlg::tvUsersChange(TObject*) {
  // The stored password is never shown; only the names come back into the boxes.
  const TTreeNode* user = SelectedOwner(tvUsers);
  if (!user || !FSecurityManager || FRefreshing) return;
  TvexUserBindary* users = FSecurityManager->UserBindary();
  if (!users->Locate(user->Text())) return;
  edUserName->SetText(user->Text());
  edFullName->SetText(users->FullNameField().empty()
                          ? std::string()
                          : users->DataSet()->FieldByName(users->FullNameField())->AsString());
}

void TfrmPermissionsDlg::StoreTypedPassword() {
  const std::string typed = edPassword->Text();
  if (typed != edVerify->Text()) throw Exception("The password and its verification do not match.");
  if (typed.empty()) return;  // the stored hash stays
  TvexUserBindary* users = Manager().UserBindary();
  // Looked up first, so that a missing field refuses before any hashing work.
  TField* field = users->DataSet()->FieldByName(users->PasswordField());
  field->SetAsString(Manager().HashPassword(typed));
}

void TfrmPermissionsDlg::SetNewUserValues() { Manager().UserBindary()->SetNewUserValues(); }

void TfrmPermissionsDlg::btAddUserClick(TObject*) {
  auto forget = EmptiedOnExit(edPassword, edVerify);  // however the action ends
  Act([&] {
    const std::string name = Trimmed(edUserName->Text());
    if (name.empty()) throw Exception("Type a user name.");
    TvexUserBindary* users = Manager().UserBindary();
    if (users->Locate(name)) throw Exception("There is already a user named '" + name + "'.");
    if (edPassword->Text() != edVerify->Text())
      throw Exception("The password and its verification do not match.");
    if (!edPassword->Text().empty()) Manager().CheckPasswordRules(edPassword->Text());
    TDataSet* ds = users->DataSet();
    ds->Append();
    WriteRecord(ds, [&] {
      ds->FieldByName(users->GetUserNameField())->SetAsString(name);
      if (!users->FullNameField().empty())
        ds->FieldByName(users->FullNameField())->SetAsString(edFullName->Text());
      SetNewUserValues();
      StoreTypedPassword();
    });
    FSelectNext = {tvUsers, name};
    Say("User '" + name + "' added.");
  });
}

void TfrmPermissionsDlg::btSaveUserClick(TObject*) {
  auto forget = EmptiedOnExit(edPassword, edVerify);  // however the action ends
  Act([&] {
    const TTreeNode* user = SelectedOwner(tvUsers);
    if (!user) throw Exception("Select the user to save.");
    const std::string old = user->Text();
    const std::string name = Trimmed(edUserName->Text());
    if (name.empty()) throw Exception("Type a user name.");
    TvexUserBindary* users = Manager().UserBindary();
    if (name != old && users->Locate(name))
      throw Exception("There is already a user named '" + name + "'.");
    if (edPassword->Text() != edVerify->Text())
      throw Exception("The password and its verification do not match.");
    if (!edPassword->Text().empty()) Manager().CheckPasswordRules(edPassword->Text());
    if (!users->Locate(old)) throw Exception("The user '" + old + "' no longer exists.");
    TDataSet* ds = users->DataSet();
    ds->Edit();
    WriteRecord(ds, [&] {
      if (name != old) ds->FieldByName(users->GetUserNameField())->SetAsString(name);
      if (!users->FullNameField().empty())
        ds->FieldByName(users->FullNameField())->SetAsString(edFullName->Text());
      StoreTypedPassword();
    });
    FSelectNext = {tvUsers, name};
    Say("User '" + name + "' saved.");
  });
}

void TfrmPermissionsDlg::RemoveOwner(TvexBindary* Owners, TvexAccessBindary* Grants,
                                     const std::string& Name, TTreeView* Tree) {
  // Grants go first, so that a schema without cascades keeps no rows for a name that a later
  // record could take over. The caller has asked the core (CheckRemoval) already.
  for (TTreeNode* n = Tree->Items()->GetFirstNode(); n; n = n->getNextSibling())
    if (n->Text() == Name)
      for (TTreeNode* p = n->getFirstChild(); p; p = p->getNextSibling())
        Grants->RemovePermission(Name, p->Text());
  if (!Owners->Locate(Name)) throw Exception("'" + Name + "' no longer exists.");
  Owners->DataSet()->Delete();
}

void TfrmPermissionsDlg::btDeleteUserClick(TObject*) {
  Act([&] {
    const TTreeNode* user = SelectedOwner(tvUsers);
    if (!user) throw Exception("Select the user to delete.");
    const std::string name = user->Text();
    TvexUserBindary* users = Manager().UserBindary();
    // Asked before the first revoke: a removal the core refuses must change nothing at all.
    Manager().CheckRemoval(users, name);
    RemoveOwner(users, users->UserPermissions(), name, tvUsers);
    Say("User '" + name + "' deleted.");
  });
}

TvexAccessBindary* TfrmPermissionsDlg::GrantsOf(TTreeView* Owners) const {
  if (Owners == tvUsers) return Manager().UserBindary()->UserPermissions();
  return Manager().GroupBindary()->GroupPermissions();
}

void TfrmPermissionsDlg::GrantSelected(TTreeView* Owners, const std::string& Kind) {
  Act([&] {
    TvexAccessBindary* grants = GrantsOf(Owners);
    const TTreeNode* owner = SelectedOwner(Owners);
    const TTreeNode* perm = tvPermissions->Selected();
    if (!owner || !perm) throw Exception("Select a " + Kind + " and a permission.");
    if (!grants->AddPermission(owner->Text(), perm->Text()))
      throw Exception("The " + Kind + " '" + owner->Text() + "' already holds '" + perm->Text() +
                      "'.");
    Say("Permission '" + perm->Text() + "' granted to '" + owner->Text() + "'.");
  });
}

void TfrmPermissionsDlg::RevokeSelected(TTreeView* Owners, const std::string& Kind) {
  Act([&] {
    const TTreeNode* perm = Owners->Selected();
    if (!perm || !perm->Parent()) throw Exception("Select a permission of a " + Kind + ".");
    GrantsOf(Owners)->RemovePermission(perm->Parent()->Text(), perm->Text());
    Say("Permission '" + perm->Text() + "' revoked from '" + perm->Parent()->Text() + "'.");
  });
}

void TfrmPermissionsDlg::btGrantUserClick(TObject*) { GrantSelected(tvUsers, "user"); }

void TfrmPermissionsDlg::btRevokeUserClick(TObject*) { RevokeSelected(tvUsers, "user"); }

// ---- groups

void TfrmPermissionsDlg::tvGroupsChange(TObject*) {
  const TTreeNode* group = SelectedOwner(tvGroups);
  if (!group || !FSecurityManager || FRefreshing) return;
  TvexGroupBindary* groups = FSecurityManager->GroupBindary();
  if (!groups->Locate(group->Text())) return;
  edGroupName->SetText(group->Text());
  edGroupDescription->SetText(
      groups->GroupDescriptionField().empty()
          ? std::string()
          : groups->DataSet()->FieldByName(groups->GroupDescriptionField())->AsString());
}

void TfrmPermissionsDlg::btAddGroupClick(TObject*) {
  Act([&] {
    const std::string name = Trimmed(edGroupName->Text());
    if (name.empty()) throw Exception("Type a group name.");
    TvexGroupBindary* groups = Manager().GroupBindary();
    if (groups->Locate(name)) throw Exception("There is already a group named '" + name + "'.");
    TDataSet* ds = groups->DataSet();
    ds->Append();
    WriteRecord(ds, [&] {
      ds->FieldByName(groups->GetGroupNameField())->SetAsString(name);
      if (!groups->GroupDescriptionField().empty())
        ds->FieldByName(groups->GroupDescriptionField())->SetAsString(edGroupDescription->Text());
    });
    FSelectNext = {tvGroups, name};
    Say("Group '" + name + "' added.");
  });
}

void TfrmPermissionsDlg::btSaveGroupClick(TObject*) {
  Act([&] {
    const TTreeNode* group = SelectedOwner(tvGroups);
    if (!group) throw Exception("Select the group to save.");
    const std::string old = group->Text();
    const std::string name = Trimmed(edGroupName->Text());
    if (name.empty()) throw Exception("Type a group name.");
    TvexGroupBindary* groups = Manager().GroupBindary();
    if (name != old && groups->Locate(name))
      throw Exception("There is already a group named '" + name + "'.");
    if (!groups->Locate(old)) throw Exception("The group '" + old + "' no longer exists.");
    TDataSet* ds = groups->DataSet();
    ds->Edit();
    WriteRecord(ds, [&] {
      if (name != old) ds->FieldByName(groups->GetGroupNameField())->SetAsString(name);
      if (!groups->GroupDescriptionField().empty())
        ds->FieldByName(groups->GroupDescriptionField())->SetAsString(edGroupDescription->Text());
    });
    FSelectNext = {tvGroups, name};
    Say("Group '" + name + "' saved.");
  });
}

void TfrmPermissionsDlg::btDeleteGroupClick(TObject*) {
  Act([&] {
    const TTreeNode* group = SelectedOwner(tvGroups);
    if (!group) throw Exception("Select the group to delete.");
    const std::string name = group->Text();
    TvexGroupBindary* groups = Manager().GroupBindary();
    Manager().CheckRemoval(groups, name);
    for (TTreeNode* n = tvMembers->Items()->GetFirstNode(); n; n = n->getNextSibling())
      if (n->Text() == name)
        for (TTreeNode* u = n->getFirstChild(); u; u = u->getNextSibling())
          groups->GroupMembershipBindary()->RemoveMember(u->Text(), name);
    RemoveOwner(groups, groups->GroupPermissions(), name, tvGroups);
    Say("Group '" + name + "' deleted.");
  });
}

void TfrmPermissionsDlg::btGrantGroupClick(TObject*) { GrantSelected(tvGroups, "group"); }

void TfrmPermissionsDlg::btRevokeGroupClick(TObject*) { RevokeSelected(tvGroups, "group"); }

// ---- memberships

void TfrmPermissionsDlg::btAddMemberClick(TObject*) {
  Act([&] {
    const TTreeNode* user = SelectedOwner(tvUsers);
    const TTreeNode* group = SelectedOwner(tvMembers);
    if (!user || !group) throw Exception("Select a user and, under Membership, a group.");
    if (!Manager().GroupBindary()->GroupMembershipBindary()->AddMember(user->Text(), group->Text()))
      throw Exception("'" + user->Text() + "' is already a member of '" + group->Text() + "'.");
    Say("'" + user->Text() + "' added to '" + group->Text() + "'.");
  });
}

void TfrmPermissionsDlg::btRemoveMemberClick(TObject*) {
  Act([&] {
    const TTreeNode* member = tvMembers->Selected();
    if (!member || !member->Parent()) throw Exception("Select a member of a group.");
    Manager().GroupBindary()->GroupMembershipBindary()->RemoveMember(member->Text(),
                                                                     member->Parent()->Text());
    Say("'" + member->Text() + "' removed from '" + member->Parent()->Text() + "'.");
  });
}

// ---- permissions

void TfrmPermissionsDlg::btAddPermissionClick(TObject*) {
  Act([&] {
    const std::string name = Trimmed(edPermission->Text());
    if (name.empty()) throw Exception("Type a permission name.");
    TvexPermissionBindary* perms = Manager().PermissionBindary();
    if (perms->Locate(name)) throw Exception("There is already a permission named '" + name + "'.");
    TDataSet* ds = perms->DataSet();
    ds->Append();
    WriteRecord(ds, [&] { ds->FieldByName(perms->GetPermissionField())->SetAsString(name); });
    edPermission->SetText("");
    FSelectNext = {tvPermissions, name};
    Say("Permission '" + name + "' added.");
  });
}

void TfrmPermissionsDlg::btDeletePermissionClick(TObject*) {
  Act([&] {
    const TTreeNode* perm = tvPermissions->Selected();
    if (!perm) throw Exception("Select the permission to delete.");
    const std::string name = perm->Text();
    TvexSecurityManager& m = Manager();
    m.CheckRemoval(m.PermissionBindary(), name);
    // Its grants first, for a schema without cascades.
    for (TTreeNode* u = tvUsers->Items()->GetFirstNode(); u; u = u->getNextSibling())
      m.UserBindary()->UserPermissions()->RemovePermission(u->Text(), name);
    for (TTreeNode* g = tvGroups->Items()->GetFirstNode(); g; g = g->getNextSibling())
      m.GroupBindary()->GroupPermissions()->RemovePermission(g->Text(), name);
    if (!m.PermissionBindary()->Locate(name))
      throw Exception("The permission '" + name + "' no longer exists.");
    m.PermissionBindary()->DataSet()->Delete();
    Say("Permission '" + name + "' deleted.");
  });
}
