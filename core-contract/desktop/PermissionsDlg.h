// SPDX-License-Identifier: Apache-2.0
// TfrmPermissionsDlg, the security core's desktop permissions dialog: the security manager's
// users, groups, permissions, grants and memberships on its live datasets, changed action by
// action. Every action saves at once (there is nothing to confirm or undo on closing).
//
// Contracts:
// - The caller opens the manager's six datasets and sets SecurityManager before showing the form
//   (setting it fills the trees); the dialog neither opens nor closes a dataset. The manager is a
//   reference, cleared when the manager is destroyed. Setting it installs the manager's guards
//   where they are not yet (TvexSecurityManager::EnsureGuarded), so the dialog keeps the name
//   rule and the last-administrator rule as the web pages do.
// - Deleting a user, group or permission asks the core first (CheckRemoval): a refused removal
//   revokes no grant and removes no membership.
// - Passwords: typed twice, refused on a mismatch ("The password and its verification do not
//   match.") or by the manager's length rules, stored as the manager's hash of the text, never
//   read back into the form; both boxes are emptied after every user action.
// - A refused or failed action shows its reason in lbMessage (and reports it: ReportRefusal in
//   Desktop.h), cancels a record it had begun and leaves the trees as the datasets are; a
//   successful one says what it did there.
// - The trees: tvUsers users with their granted permissions, tvGroups groups with theirs,
//   tvMembers groups with their member users, tvPermissions every permission (policies included).
#pragma once

#include <string>
#include <utility>

#include <kalvo/platform/desktop/Forms.h>
#include <kalvo/platform/desktop/TreeView.h>

class TvexSecurityManager;
class TvexBindary;
class TvexAccessBindary;

class TfrmPermissionsDlg : public TForm {
  KALVO_CLASS(TfrmPermissionsDlg, TForm)

  explicit TfrmPermissionsDlg(TComponent* AOwner);
  ~TfrmPermissionsDlg() override;

  TvexSecurityManager* SecurityManager() const { return FSecurityManager; }
  void SetSecurityManager(TvexSecurityManager* Value);

  // Rebuilds the four trees from the datasets, keeping each tree's selection where its node is
  // still there; a user, group or permission that an action added or saved becomes its tree's
  // selection.
  void RefreshTrees();

  TImageList* ilImages = nullptr;
  TLabel* lbUsers = nullptr;
  TTreeView* tvUsers = nullptr;
  TLabel* lbUserName = nullptr;
  TEdit* edUserName = nullptr;
  TLabel* lbFullName = nullptr;
  TEdit* edFullName = nullptr;
  TLabel* lbPassword = nullptr;
  TEdit* edPassword = nullptr;
  TLabel* lbVerify = nullptr;
  TEdit* edVerify = nullptr;
  TButton* btAddUser = nullptr;
  TButton* btSaveUser = nullptr;
  TButton* btDeleteUser = nullptr;
  TButton* btGrantUser = nullptr;
  TButton* btRevokeUser = nullptr;
  TLabel* lbGroups = nullptr;
  TTreeView* tvGroups = nullptr;
  TLabel* lbGroupName = nullptr;
  TEdit* edGroupName = nullptr;
  TLabel* lbGroupDescription = nullptr;
  TEdit* edGroupDescription = nullptr;
  TButton* btAddGroup = nullptr;
  TButton* btSaveGroup = nullptr;
  TButton* btDeleteGroup = nullptr;
  TButton* btGrantGroup = nullptr;
  TButton* btRevokeGroup = nullptr;
  TLabel* lbMembers = nullptr;
  TTreeView* tvMembers = nullptr;
  TButton* btAddMember = nullptr;
  TButton* btRemoveMember = nullptr;
  TLabel* lbMembersHint = nullptr;
  TLabel* lbPermissions = nullptr;
  TTreeView* tvPermissions = nullptr;
  TLabel* lbPermission = nullptr;
  TEdit* edPermission = nullptr;
  TButton* btAddPermission = nullptr;
  TButton* btDeletePermission = nullptr;
  TLabel* lbMessage = nullptr;
  TBevel* Bevel1 = nullptr;
  TButton* btClose = nullptr;

  void FormCreate(TObject* Sender);
  void tvUsersChange(TObject* Sender);
  void tvGroupsChange(TObject* Sender);
  void btAddUserClick(TObject* Sender);
  void btSaveUserClick(TObject* Sender);
  void btDeleteUserClick(TObject* Sender);
  void btGrantUserClick(TObject* Sender);
  void btRevokeUserClick(TObject* Sender);
  void btAddGroupClick(TObject* Sender);
  void btSaveGroupClick(TObject* Sender);
  void btDeleteGroupClick(TObject* Sender);
  void btGrantGroupClick(TObject* Sender);
  void btRevokeGroupClick(TObject* Sender);
  void btAddMemberClick(TObject* Sender);
  void btRemoveMemberClick(TObject* Sender);
  void btAddPermissionClick(TObject* Sender);
  void btDeletePermissionClick(TObject* Sender);

  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  // Runs one action: its exception's message goes to lbMessage, the trees are rebuilt either way.
  template <class Fn>
  void Act(Fn Action);
  void Say(const std::string& Text);
  TvexSecurityManager& Manager() const;
  // Stores the typed password's hash into the user dataset's current record (nothing when both
  // boxes are empty).
  void StoreTypedPassword();
  void SetNewUserValues();
  void RemoveOwner(TvexBindary* Owners, TvexAccessBindary* Grants, const std::string& Name,
                   TTreeView* Tree);
  // The grant and revoke of either side, as the web page's owner actions share them: Owners is
  // the side's tree (tvUsers or tvGroups), Kind its word in the messages ("user", "group").
  void GrantSelected(TTreeView* Owners, const std::string& Kind);
  void RevokeSelected(TTreeView* Owners, const std::string& Kind);
  // The permissions of the side whose tree is Owners.
  TvexAccessBindary* GrantsOf(TTreeView* Owners) const;
  TvexSecurityManager* FSecurityManager = nullptr;
  bool FRefreshing = false;
  // The tree and top-level text that the next rebuild selects.
  std::pair<TTreeView*, std::string> FSelectNext;
};
