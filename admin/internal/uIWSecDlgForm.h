// SPDX-License-Identifier: Apache-2.0
// TIWSecDlgForm, the administration page: users, groups, permissions and memberships in six trees
// on three tabs, with the buttons that act on the selection.
//
// Contracts:
// - Created without an owner in the current web application (by TvexIWSecurityDlg::Execute),
//   which keeps it; closes itself by releasing the application's active form.
// - SecurityManager is not owned and must outlive the page; its six datasets must be reachable
//   (binding -> DataSource -> DataSet) and open before the first render.
// - The index fields hold the selected item's index per tree, or -1 (any negative value counts
//   as no selection). An index that no longer names the record that was clicked (the tree was
//   rebuilt shorter, or another record now stands at its position) is treated as no selection
//   and reset to -1.
// - The render rules enable a selection button only while its handler would act: the rights
//   allow it and the tree's selected item is the one its index names (after a rebuild the trees
//   have no selected item, so only Edit User and Edit Group, which select by index, stay on).
// - Item captions are HTML: text from the datasets is escaped where it enters a caption; line 0
//   of an item's data holds the plain text that every handler reads.
// - Errors of the dataset layer and of the core propagate to the framework, which reports them.
// - The button handlers (uIWSecDlgActions.cpp) end silently on a missing selection or a record
//   that can't be located. Add and Edit open a fresh edit page on the user or group dataset in
//   insert or edit state; the page reports a posted record through RefreshFromUserSubForm or
//   RefreshFromGroupSubForm. A user's or group's grants and memberships that the trees don't show
//   are left to the database (the default schema cascades deletes and renames).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include <kalvo/admin/SecurityEvents.h>
#include <kalvo/admin/internal/OwnerActions.h>
#include <kalvo/admin/internal/TreeFilter.h>
#include <kalvo/admin/internal/TreeItems.h>
#include <kalvo/admin/uIWEditGroupForm.h>
#include <kalvo/admin/uIWEditUserForm.h>
#include <kalvo/platform/web/Web.h>

class TvexSecurityManager;

enum TUserState { userEdit, userAdd };
KALVO_ENUM(TUserState, "userEdit", "userAdd");
enum TGroupState { groupEdit, groupAdd };
KALVO_ENUM(TGroupState, "groupEdit", "groupAdd");

class TIWSecDlgForm : public TIWAppForm, public TvexSecurityEvents {
  KALVO_CLASS(TIWSecDlgForm, TIWAppForm)

  explicit TIWSecDlgForm(TComponent* AOwner);

  // --- controls, bound from the form file
  TIWRegion* IWRegion2 = nullptr;
  TIWImageFile* IWImageFile1 = nullptr;
  TIWLabel* lbFormPolicy = nullptr;
  TIWButton* btLockOuts = nullptr;
  TIWButton* btAuditLog = nullptr;
  TIWRegion* IWRegion1 = nullptr;
  TIWTabControl* tabPermissions = nullptr;
  TIWTabPage* IWTabControl1Page0 = nullptr;
  TIWLabel* lbUsers = nullptr;
  TIWEdit* edFilterUsers = nullptr;
  TIWTreeView* tvUsers = nullptr;
  TIWButton* btAddPermisson = nullptr;
  TIWButton* btRemovePermission = nullptr;
  TIWLabel* lbPermissions = nullptr;
  TIWEdit* edFilterPermissions = nullptr;
  TIWTreeView* tvPermissions = nullptr;
  TIWButton* btAddUser = nullptr;
  TIWButton* btEditUser = nullptr;
  TIWButton* btRemove = nullptr;
  TIWButton* btUserRights = nullptr;
  TIWButton* btClose = nullptr;
  TIWTabPage* IWTabControl1Page1 = nullptr;
  TIWLabel* lbGroups = nullptr;
  TIWEdit* edFilterGroups = nullptr;
  TIWTreeView* tvGroups = nullptr;
  TIWButton* btAddPermGroup = nullptr;
  TIWButton* btRemovePermGroup = nullptr;
  TIWLabel* IWLabel2 = nullptr;
  TIWEdit* edFilterPermGroups = nullptr;
  TIWTreeView* tvPermGroups = nullptr;
  TIWButton* btAddGroup = nullptr;
  TIWButton* btEditGroup = nullptr;
  TIWButton* btRemoveGroup = nullptr;
  TIWButton* btCloseGroup = nullptr;
  TIWTabPage* IWTabControl1Page2 = nullptr;
  TIWLabel* IWLabel1 = nullptr;
  TIWEdit* edFilterGroupMembers = nullptr;
  TIWTreeView* tvGroupMembers = nullptr;
  TIWButton* btAddPermMembers = nullptr;
  TIWButton* btRemovePermMembers = nullptr;
  TIWLabel* IWLabel3 = nullptr;
  TIWEdit* edFilterUserMembers = nullptr;
  TIWTreeView* tvUserMembers = nullptr;
  TIWButton* btRemoveMembers = nullptr;
  TIWButton* btCloseMembers = nullptr;
  // The optional end time (UTC) of what the Add button beside it grants or adds; empty: none.
  TIWLabel* lbUntilUsers = nullptr;
  TIWEdit* edUntilUsers = nullptr;
  TIWLabel* lbUntilGroups = nullptr;
  TIWEdit* edUntilGroups = nullptr;
  TIWLabel* lbUntilMembers = nullptr;
  TIWEdit* edUntilMembers = nullptr;

 private:
  TUserState FUserState = userEdit;
  TGroupState FGroupState = groupEdit;

 public:
  TvexSecurityManager* SecurityManager = nullptr;
  bool IsPostBack = false;
  int tvUsersIndex = -1;
  int tvPermissionsIndex = -1;
  int tvPermGroupsIndex = -1;
  int tvGroupsIndex = -1;
  int tvGroupMembersIndex = -1;
  int tvUserMembersIndex = -1;
  // The dialog component's edit and delete rights: a False right keeps its button disabled on
  // every render, whatever the selection.
  bool CanEditUser = true;
  bool CanDeleteUser = true;
  bool CanEditGroup = true;
  bool CanDeleteGroup = true;

  // --- events (TvexSecurityEvents), connected by the security dialog component

  TUserState UserState() const { return FUserState; }
  TGroupState GroupState() const { return FGroupState; }
  // The actions that open an edit page record why before showing it.
  void SetUserState(TUserState v) { FUserState = v; }
  void SetGroupState(TGroupState v) { FGroupState = v; }

  // --- handlers (published, bound by the form file)
  void IWAppFormCreate(TObject* Sender);
  void IWAppFormRender(TObject* Sender);
  void tvUsersTreeItemClick(TObject* Sender, TIWTreeViewItem* ATreeViewItem);
  void tvPermissionsTreeItemClick(TObject* Sender, TIWTreeViewItem* ATreeViewItem);
  void tvGroupsTreeItemClick(TObject* Sender, TIWTreeViewItem* ATreeViewItem);
  void tvPermGroupsTreeItemClick(TObject* Sender, TIWTreeViewItem* ATreeViewItem);
  void tvGroupMembersTreeItemClick(TObject* Sender, TIWTreeViewItem* ATreeViewItem);
  void tvUserMembersTreeItemClick(TObject* Sender, TIWTreeViewItem* ATreeViewItem);
  void btCloseClick(TObject* Sender);
  // Users tab
  void btAddUserClick(TObject* Sender);
  void btEditUserClick(TObject* Sender);
  void btRemoveClick(TObject* Sender);
  void btAddPermissonClick(TObject* Sender);
  void btRemovePermissionClick(TObject* Sender);
  // Groups tab ("Remove" and "Remove Permission" share btRemovePermGroupClick, which decides by
  // the selected item)
  void btAddGroupClick(TObject* Sender);
  void btEditGroupClick(TObject* Sender);
  void btRemovePermGroupClick(TObject* Sender);
  void btAddPermGroupClick(TObject* Sender);
  // Any of the six filter boxes above the trees (uIWSecDlgPages.cpp): narrows its tree to the
  // items containing its text; the render applies each box again after its tree was rebuilt.
  void edFilterKeyUp(TObject* Sender, TStringList* EventParams);
  // The pages of their own (uIWSecDlgPages.cpp): the Audit Log, enabled when the manager's database
  // keeps one; the rights of the user that tvUsersIndex names (or whose permission it names).
  void btAuditLogClick(TObject* Sender);
  // The accounts the sign-in throttle holds now.
  void btLockOutsClick(TObject* Sender);
  void btUserRightsClick(TObject* Sender);
  // Membership tab
  void btAddPermMembersClick(TObject* Sender);
  void btRemovePermMembersClick(TObject* Sender);
  void btRemoveMembersClick(TObject* Sender);

  // Called by the edit pages after they posted their record (their OnChange).
  void RefreshFromUserSubForm(TObject* Sender, std::string UserName);
  void RefreshFromGroupSubForm(TObject* Sender, std::string GroupName);

  // Rebuild the trees from the datasets.
  void RefreshUsers();
  void RefreshGroups();
  void RefreshPermissions();
  void RefreshMembership();

  // The item a tree's index field names, nullptr for no selection. A stale index is reset to -1:
  // one beyond the tree, and one whose position holds another record than the one clicked
  // (another plain caption, or another parent's) since the tree was rebuilt.
  TIWTreeViewItem* IndexedItem(TIWTreeView* Tree, int& Index);

 private:
  void SelectItem(TIWTreeView* Tree, int& Index, TIWTreeViewItem* Item);
  // The edit actions' first step: the item the index names (when it still does) becomes the
  // tree's selected item. Answers the selected item afterwards (nullptr when none).
  TIWTreeViewItem* SelectIndexedItem(TIWTreeView* Tree, int& Index);
  kalvo::admin::TOwnerSide UserSide();
  kalvo::admin::TOwnerSide GroupSide();
  // Connects a new edit page's controls and data source to the user or group dataset.
  void BindUserPage(TIWEditUserForm* Page);
  void BindGroupPage(TIWEditGroupForm* Page);
  void SetNewUserValues();

  void ApplyTreeFilters();
  // The status line says Text (what the event did).
  void Say(const std::string& Text);
  // Keeps an item in view under its tree's filter (see TTreeFilterState::Keep).
  void KeepShown(TIWTreeView* Tree, kalvo::admin::TKeptItem Item);
  // Grants as "Add Permission" does and says so when it did; keeps the new item in view.
  void GrantAndSay(const kalvo::admin::TOwnerSide& Side, const std::string& EndTime = "");
  // Revokes permission item Item as "Remove Permission" does and says so when it did.
  void RevokeAndSay(const kalvo::admin::TOwnerSide& Side, TIWTreeViewItem* Item);
  // A rebuild makes its items afresh, none highlighted: the item an index still names is shown
  // highlighted again, so that the buttons offered for it follow what the user sees.
  void HighlightIndexedItems();
  // The removal buttons' questions name the highlighted items they would remove.
  void AskByName(TIWTreeViewItem* User, TIWTreeViewItem* Group, TIWTreeViewItem* GroupMember,
                 TIWTreeViewItem* UserMember);
  std::unordered_map<const TIWTreeView*, kalvo::admin::TTreeFilterState> FFilters;
  // Whether the manager's database keeps an audit log, asked once per page.
  bool AuditLogAvailable();
  int FAuditLogAvailable = -1;
  // Per tree, the record its index field was set for by a click.
  std::unordered_map<const TIWTreeView*, kalvo::admin::TItemKey> FIndexKeys;

 public:
  // The delegated scope (TvexSecurityManager::DelegatedScope): while the signed-in user
  // administers only the groups they manage, the Groups and Membership tabs show those groups
  // alone, the group permission list only what they may grant, the Users tab is read-only, and
  // adding, editing or removing users and groups, the lock-outs and the audit log are off.
  // Taken again at every render, so a scope changed on any server shows at the next request.
  bool Scoped() const { return FScoped; }
  const std::vector<std::string>& Scope() const { return FScope; }

 private:
  // Reads the scope; true when it changed since the last render (the trees are then rebuilt).
  bool UpdateScope();
  bool InScope(const std::string& GroupName) const;
  void ApplyScopeToButtons();
  bool FScoped = false;
  std::vector<std::string> FScope;
};
