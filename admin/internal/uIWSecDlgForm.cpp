// SPDX-License-Identifier: Apache-2.0
#include <kalvo/admin/internal/uIWSecDlgForm.h>

#include <algorithm>
#include <map>
#include <span>
#include <unordered_map>
#include <vector>

#include <kalvo/admin/internal/Feedback.h>
#include <kalvo/admin/internal/TreeItems.h>
#include <kalvo/core-contract/Expiry.h>
#include <kalvo/core-contract/GroupBindary.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/db/DataSet.h>

using namespace kalvo::admin;

KALVO_PUBLISH(TIWSecDlgForm) {
  c.Field("IWRegion2", &TIWSecDlgForm::IWRegion2);
  c.Field("IWImageFile1", &TIWSecDlgForm::IWImageFile1);
  c.Field("lbFormPolicy", &TIWSecDlgForm::lbFormPolicy);
  c.Field("btLockOuts", &TIWSecDlgForm::btLockOuts);
  c.Field("btAuditLog", &TIWSecDlgForm::btAuditLog);
  c.Field("IWRegion1", &TIWSecDlgForm::IWRegion1);
  c.Field("tabPermissions", &TIWSecDlgForm::tabPermissions);
  c.Field("IWTabControl1Page0", &TIWSecDlgForm::IWTabControl1Page0);
  c.Field("lbUsers", &TIWSecDlgForm::lbUsers);
  c.Field("edFilterUsers", &TIWSecDlgForm::edFilterUsers);
  c.Field("lbUntilUsers", &TIWSecDlgForm::lbUntilUsers);
  c.Field("edUntilUsers", &TIWSecDlgForm::edUntilUsers);
  c.Field("lbUntilGroups", &TIWSecDlgForm::lbUntilGroups);
  c.Field("edUntilGroups", &TIWSecDlgForm::edUntilGroups);
  c.Field("lbUntilMembers", &TIWSecDlgForm::lbUntilMembers);
  c.Field("edUntilMembers", &TIWSecDlgForm::edUntilMembers);
  c.Field("tvUsers", &TIWSecDlgForm::tvUsers);
  c.Field("btAddPermisson", &TIWSecDlgForm::btAddPermisson);
  c.Field("btRemovePermission", &TIWSecDlgForm::btRemovePermission);
  c.Field("lbPermissions", &TIWSecDlgForm::lbPermissions);
  c.Field("edFilterPermissions", &TIWSecDlgForm::edFilterPermissions);
  c.Field("tvPermissions", &TIWSecDlgForm::tvPermissions);
  c.Field("btAddUser", &TIWSecDlgForm::btAddUser);
  c.Field("btEditUser", &TIWSecDlgForm::btEditUser);
  c.Field("btRemove", &TIWSecDlgForm::btRemove);
  c.Field("btUserRights", &TIWSecDlgForm::btUserRights);
  c.Field("btClose", &TIWSecDlgForm::btClose);
  c.Field("IWTabControl1Page1", &TIWSecDlgForm::IWTabControl1Page1);
  c.Field("lbGroups", &TIWSecDlgForm::lbGroups);
  c.Field("edFilterGroups", &TIWSecDlgForm::edFilterGroups);
  c.Field("tvGroups", &TIWSecDlgForm::tvGroups);
  c.Field("btAddPermGroup", &TIWSecDlgForm::btAddPermGroup);
  c.Field("btRemovePermGroup", &TIWSecDlgForm::btRemovePermGroup);
  c.Field("IWLabel2", &TIWSecDlgForm::IWLabel2);
  c.Field("edFilterPermGroups", &TIWSecDlgForm::edFilterPermGroups);
  c.Field("tvPermGroups", &TIWSecDlgForm::tvPermGroups);
  c.Field("btAddGroup", &TIWSecDlgForm::btAddGroup);
  c.Field("btEditGroup", &TIWSecDlgForm::btEditGroup);
  c.Field("btRemoveGroup", &TIWSecDlgForm::btRemoveGroup);
  c.Field("btCloseGroup", &TIWSecDlgForm::btCloseGroup);
  c.Field("IWTabControl1Page2", &TIWSecDlgForm::IWTabControl1Page2);
  c.Field("IWLabel1", &TIWSecDlgForm::IWLabel1);
  c.Field("edFilterGroupMembers", &TIWSecDlgForm::edFilterGroupMembers);
  c.Field("tvGroupMembers", &TIWSecDlgForm::tvGroupMembers);
  c.Field("btAddPermMembers", &TIWSecDlgForm::btAddPermMembers);
  c.Field("btRemovePermMembers", &TIWSecDlgForm::btRemovePermMembers);
  c.Field("IWLabel3", &TIWSecDlgForm::IWLabel3);
  c.Field("edFilterUserMembers", &TIWSecDlgForm::edFilterUserMembers);
  c.Field("tvUserMembers", &TIWSecDlgForm::tvUserMembers);
  c.Field("btRemoveMembers", &TIWSecDlgForm::btRemoveMembers);
  c.Field("btCloseMembers", &TIWSecDlgForm::btCloseMembers);

  c.Property("OnUserAdded", &TIWSecDlgForm::OnUserAdded, &TIWSecDlgForm::SetOnUserAdded);
  c.Property("OnUserDeleted", &TIWSecDlgForm::OnUserDeleted, &TIWSecDlgForm::SetOnUserDeleted);
  c.Property("OnUserEdited", &TIWSecDlgForm::OnUserEdited, &TIWSecDlgForm::SetOnUserEdited);
  c.Property("OnGroupAdded", &TIWSecDlgForm::OnGroupAdded, &TIWSecDlgForm::SetOnGroupAdded);
  c.Property("OnGroupDeleted", &TIWSecDlgForm::OnGroupDeleted, &TIWSecDlgForm::SetOnGroupDeleted);
  c.Property("OnGroupEdited", &TIWSecDlgForm::OnGroupEdited, &TIWSecDlgForm::SetOnGroupEdited);

  c.Method("IWAppFormCreate", &TIWSecDlgForm::IWAppFormCreate);
  c.Method("IWAppFormRender", &TIWSecDlgForm::IWAppFormRender);
  c.Method("tvUsersTreeItemClick", &TIWSecDlgForm::tvUsersTreeItemClick);
  c.Method("tvPermissionsTreeItemClick", &TIWSecDlgForm::tvPermissionsTreeItemClick);
  c.Method("tvGroupsTreeItemClick", &TIWSecDlgForm::tvGroupsTreeItemClick);
  c.Method("tvPermGroupsTreeItemClick", &TIWSecDlgForm::tvPermGroupsTreeItemClick);
  c.Method("tvGroupMembersTreeItemClick", &TIWSecDlgForm::tvGroupMembersTreeItemClick);
  c.Method("tvUserMembersTreeItemClick", &TIWSecDlgForm::tvUserMembersTreeItemClick);
  c.Method("btCloseClick", &TIWSecDlgForm::btCloseClick);
  c.Method("btAddUserClick", &TIWSecDlgForm::btAddUserClick);
  c.Method("btEditUserClick", &TIWSecDlgForm::btEditUserClick);
  c.Method("btRemoveClick", &TIWSecDlgForm::btRemoveClick);
  c.Method("btAddPermissonClick", &TIWSecDlgForm::btAddPermissonClick);
  c.Method("btRemovePermissionClick", &TIWSecDlgForm::btRemovePermissionClick);
  c.Method("btAddGroupClick", &TIWSecDlgForm::btAddGroupClick);
  c.Method("btEditGroupClick", &TIWSecDlgForm::btEditGroupClick);
  c.Method("btRemovePermGroupClick", &TIWSecDlgForm::btRemovePermGroupClick);
  c.Method("btAddPermGroupClick", &TIWSecDlgForm::btAddPermGroupClick);
  c.Method("edFilterKeyUp", &TIWSecDlgForm::edFilterKeyUp);
  c.Method("btAuditLogClick", &TIWSecDlgForm::btAuditLogClick);
  c.Method("btLockOutsClick", &TIWSecDlgForm::btLockOutsClick);
  c.Method("btUserRightsClick", &TIWSecDlgForm::btUserRightsClick);
  c.Method("btAddPermMembersClick", &TIWSecDlgForm::btAddPermMembersClick);
  c.Method("btRemovePermMembersClick", &TIWSecDlgForm::btRemovePermMembersClick);
  c.Method("btRemoveMembersClick", &TIWSecDlgForm::btRemoveMembersClick);
  c.Method("RefreshFromUserSubForm", &TIWSecDlgForm::RefreshFromUserSubForm);
  c.Method("RefreshFromGroupSubForm", &TIWSecDlgForm::RefreshFromGroupSubForm);
  c.Method("RefreshUsers", &TIWSecDlgForm::RefreshUsers);
  c.Method("RefreshGroups", &TIWSecDlgForm::RefreshGroups);
  c.Method("RefreshPermissions", &TIWSecDlgForm::RefreshPermissions);
  c.Method("RefreshMembership", &TIWSecDlgForm::RefreshMembership);
}

TIWSecDlgForm::TIWSecDlgForm(TComponent* AOwner) : TIWAppForm(AOwner) { LoadForm(); }

void TIWSecDlgForm::IWAppFormCreate(TObject*) {
  tabPermissions->SetActivePage(0);
  IsPostBack = false;
  tvUsersIndex = tvPermissionsIndex = tvPermGroupsIndex = -1;
  tvGroupsIndex = tvGroupMembersIndex = tvUserMembersIndex = -1;
  for (const char* image :
       {"IW_GFX_user", "IW_GFX_groups", "IW_GFX_permission", "IW_GFX_userpermission"})
    TIWServerController::AddImageResource(image);
  // The trees show what an item is only by its icon; these words are what a screen reader says.
  SetImageDescription(kUserImage, "User");
  SetImageDescription(kGroupsImage, "Group");
  SetImageDescription(kPermissionImage, "Permission");
}

TIWTreeViewItem* TIWSecDlgForm::IndexedItem(TIWTreeView* Tree, int& Index) {
  TItemKey& key = FIndexKeys[Tree];
  if (Index < 0) {
    key = {};
    return nullptr;
  }
  if (Index >= Tree->Count()) {
    Index = -1;
    key = {};
    return nullptr;
  }
  TIWTreeViewItem* item = Tree->Items(Index);
  // An index that no click recorded (set by a caller) names whatever stands there now.
  if (key.Index != Index) {
    key = KeyOf(item);
    return item;
  }
  // After a rebuild the position may hold another record (a row went before it): acting on it
  // would edit or remove a user or group that nobody clicked.
  if (!SameRecord(key, item)) {
    Index = -1;
    key = {};
    return nullptr;
  }
  return item;
}

namespace {

// Whether Tree's selected item is Item: the handlers act on the selected item, so a button is
// enabled only while that is the item its index names (a rebuild leaves no selected item).
bool SelectedIs(const TIWTreeView* Tree, const TIWTreeViewItem* Item) {
  return Item && Tree->Selected() == Item;
}

// The same for the handlers that take a permission or member item as standing for its owner.
bool SelectedUnder(const TIWTreeView* Tree, TIWTreeViewItem* Item) {
  return Item && Tree->Selected() && TopLevelItem(Tree->Selected()) == TopLevelItem(Item);
}

// Item while the tree shows it: a button never acts on an item its filter hides from the user,
// so a hidden highlighted item counts as none until the filter shows it again.
TIWTreeViewItem* Shown(TIWTreeViewItem* Item) {
  return Item && !Item->FilteredOut() ? Item : nullptr;
}

}  // namespace

bool TIWSecDlgForm::UpdateScope() {
  if (!SecurityManager) return false;
  const bool scoped = SecurityManager->DelegatedScope();
  std::vector<std::string> scope;
  if (scoped) scope = SecurityManager->ManagedGroups(SecurityManager->ActingUser());
  if (scoped == FScoped && scope == FScope) return false;
  FScoped = scoped;
  FScope = std::move(scope);
  return true;
}

bool TIWSecDlgForm::InScope(const std::string& GroupName) const {
  return !FScoped || std::binary_search(FScope.begin(), FScope.end(), GroupName);
}

void TIWSecDlgForm::ApplyScopeToButtons() {
  if (!FScoped) return;
  // What the core would refuse a manager anyway; off, so that nobody is offered it.
  for (TIWButton* b :
       {btAddUser, btEditUser, btRemove, btAddPermisson, btRemovePermission, btRemoveMembers,
        btAddGroup, btEditGroup, btRemoveGroup, btLockOuts, btAuditLog})
    b->SetEnabled(false);
}

void TIWSecDlgForm::IWAppFormRender(TObject*) {
  if (UpdateScope()) IsPostBack = false;
  if (!IsPostBack) {
    RefreshUsers();
    RefreshGroups();
    RefreshPermissions();
    RefreshMembership();
    IsPostBack = true;
  }
  ApplyTreeFilters();
  HighlightIndexedItems();
  TIWTreeViewItem* user = Shown(IndexedItem(tvUsers, tvUsersIndex));
  TIWTreeViewItem* group = Shown(IndexedItem(tvGroups, tvGroupsIndex));
  TIWTreeViewItem* permission = Shown(IndexedItem(tvPermissions, tvPermissionsIndex));
  TIWTreeViewItem* groupPermission = Shown(IndexedItem(tvPermGroups, tvPermGroupsIndex));
  TIWTreeViewItem* groupMember = Shown(IndexedItem(tvGroupMembers, tvGroupMembersIndex));
  TIWTreeViewItem* userMember = Shown(IndexedItem(tvUserMembers, tvUserMembersIndex));

  // Edit User and Edit Group select the indexed item themselves; every other handler acts on the
  // tree's selected item, so it is enabled only while that agrees with the index.
  btEditUser->SetEnabled(CanEditUser && user);
  btUserRights->SetEnabled(user != nullptr);
  btAuditLog->SetEnabled(AuditLogAvailable());
  btRemove->SetEnabled(CanDeleteUser && user && !user->Parent() && SelectedIs(tvUsers, user));
  btRemovePermission->SetEnabled(user && user->Parent() && SelectedIs(tvUsers, user));
  btAddPermisson->SetEnabled(SelectedIs(tvPermissions, permission) && SelectedUnder(tvUsers, user));
  // A highlighted permission does not stand for its group here (see btEditGroupClick).
  btEditGroup->SetEnabled(CanEditGroup && group && !group->Parent());
  btRemoveGroup->SetEnabled(CanDeleteGroup && group && !group->Parent() &&
                            SelectedIs(tvGroups, group));
  btRemovePermGroup->SetEnabled(group && group->Parent() && SelectedIs(tvGroups, group));
  btAddPermGroup->SetEnabled(SelectedUnder(tvGroups, group) &&
                             SelectedIs(tvPermGroups, groupPermission));
  // "Remove User" on the Membership tab deletes the user's record, as it does on the Users tab.
  btRemoveMembers->SetEnabled(CanDeleteUser && SelectedIs(tvUserMembers, userMember));
  // Only a member item is a membership to remove; a highlighted group is none.
  btRemovePermMembers->SetEnabled(SelectedIs(tvGroupMembers, groupMember) && groupMember->Parent());
  btAddPermMembers->SetEnabled(SelectedUnder(tvGroupMembers, groupMember) &&
                               SelectedIs(tvUserMembers, userMember));
  ApplyScopeToButtons();
  AskByName(user, group, groupMember, userMember);
}

void TIWSecDlgForm::HighlightIndexedItems() {
  const std::pair<TIWTreeView*, int*> trees[] = {{tvUsers, &tvUsersIndex},
                                                 {tvGroups, &tvGroupsIndex},
                                                 {tvPermissions, &tvPermissionsIndex},
                                                 {tvPermGroups, &tvPermGroupsIndex},
                                                 {tvGroupMembers, &tvGroupMembersIndex},
                                                 {tvUserMembers, &tvUserMembersIndex}};
  for (const auto& [tree, index] : trees)
    if (TIWTreeViewItem* item = IndexedItem(tree, *index); item && !kalvo::web::IsHighlighted(item))
      Highlight(item);
}

void TIWSecDlgForm::AskByName(TIWTreeViewItem* User, TIWTreeViewItem* Group,
                              TIWTreeViewItem* GroupMember, TIWTreeViewItem* UserMember) {
  // Only a button that can act has an item to name; the others keep their form file's words.
  auto ask = [](TIWButton* button, const std::string& question) {
    if (button->Enabled()) button->SetScriptEvent("onClick", ConfirmScript(question));
  };
  if (User && !User->Parent()) ask(btRemove, RemoveOwnerQuestion("user", PlainCaption(User)));
  if (User && User->Parent())
    ask(btRemovePermission, RevokeQuestion(PlainCaption(User), PlainCaption(User->Parent())));
  if (Group && !Group->Parent())
    ask(btRemoveGroup, RemoveOwnerQuestion("group", PlainCaption(Group)));
  if (Group && Group->Parent())
    ask(btRemovePermGroup, RevokeQuestion(PlainCaption(Group), PlainCaption(Group->Parent())));
  if (GroupMember && GroupMember->Parent())
    ask(btRemovePermMembers,
        LeaveQuestion(PlainCaption(GroupMember), PlainCaption(GroupMember->Parent())));
  if (UserMember) ask(btRemoveMembers, RemoveOwnerQuestion("user", PlainCaption(UserMember)));
}

void TIWSecDlgForm::SelectItem(TIWTreeView* Tree, int& Index, TIWTreeViewItem* Item) {
  if (TIWTreeViewItem* previous = IndexedItem(Tree, Index)) Unhighlight(previous);
  Index = Item->Index();
  FIndexKeys[Tree] = KeyOf(Item);
  Tree->SetSelected(Item);
  Highlight(Item);
}

void TIWSecDlgForm::tvUsersTreeItemClick(TObject*, TIWTreeViewItem* ATreeViewItem) {
  SelectItem(tvUsers, tvUsersIndex, ATreeViewItem);
}
void TIWSecDlgForm::tvPermissionsTreeItemClick(TObject*, TIWTreeViewItem* ATreeViewItem) {
  SelectItem(tvPermissions, tvPermissionsIndex, ATreeViewItem);
}
void TIWSecDlgForm::tvGroupsTreeItemClick(TObject*, TIWTreeViewItem* ATreeViewItem) {
  SelectItem(tvGroups, tvGroupsIndex, ATreeViewItem);
}
void TIWSecDlgForm::tvPermGroupsTreeItemClick(TObject*, TIWTreeViewItem* ATreeViewItem) {
  SelectItem(tvPermGroups, tvPermGroupsIndex, ATreeViewItem);
}
void TIWSecDlgForm::tvGroupMembersTreeItemClick(TObject*, TIWTreeViewItem* ATreeViewItem) {
  SelectItem(tvGroupMembers, tvGroupMembersIndex, ATreeViewItem);
}
void TIWSecDlgForm::tvUserMembersTreeItemClick(TObject*, TIWTreeViewItem* ATreeViewItem) {
  SelectItem(tvUserMembers, tvUserMembersIndex, ATreeViewItem);
}

void TIWSecDlgForm::btCloseClick(TObject*) { WebApplication()->ActiveForm()->Release(); }

void TIWSecDlgForm::RefreshFromUserSubForm(TObject*, std::string UserName) {
  RefreshUsers();
  RefreshGroups();
  RefreshMembership();
  Say(FUserState == userAdd ? AddedText("user", UserName) : SavedText("user", UserName));
  if (FUserState == userAdd) {
    KeepShown(tvUsers, {"", UserName});
    KeepShown(tvUserMembers, {"", UserName});
  }
  if (FUserState == userEdit && FOnUserEdited) FOnUserEdited(this, UserName);
  if (FUserState == userAdd && FOnUserAdded) FOnUserAdded(this, UserName);
}

void TIWSecDlgForm::RefreshFromGroupSubForm(TObject*, std::string GroupName) {
  RefreshUsers();
  RefreshGroups();
  RefreshMembership();
  Say(FGroupState == groupAdd ? AddedText("group", GroupName) : SavedText("group", GroupName));
  if (FGroupState == groupAdd) {
    KeepShown(tvGroups, {"", GroupName});
    KeepShown(tvGroupMembers, {"", GroupName});
  }
  if (FGroupState == groupEdit && FOnGroupEdited) FOnGroupEdited(this, GroupName);
  if (FGroupState == groupAdd && FOnGroupAdded) FOnGroupAdded(this, GroupName);
}

namespace {

// Walks a dataset from its first record to its end, calling Row for each; the dataset is left at
// its end. Fields are looked up (and unknown names raise) only when there is a record.
template <class RowFn>
void WalkDataSet(TDataSet* DataSet, RowFn Row) {
  DataSet->First();
  while (!DataSet->Eof()) {
    Row();
    DataSet->Next();
  }
}

// Owner name -> the permissions granted to it, in the order of the grant dataset. Built once per
// refresh, so that a tree of U owners and G grants costs U + G instead of U x G. The permissions
// lie in one flat list, each owner's as one run, rather than in a list per owner: a large model
// has a hundred thousand owners, and an allocation (and its growth) per owner was most of the cost.
class TGrantsByOwner {
 public:
  explicit TGrantsByOwner(TvexAccessBindary* Access) {
    TDataSet* ds = Access->DataSet();
    const std::size_t hint = static_cast<std::size_t>(std::max(0, ds->RecordCount()));
    // The owner map grows as owners come: sized for the grants, its buckets would outnumber the
    // owners several times over and scatter the lookups over more memory.
    std::vector<std::size_t> slotOf;
    std::vector<std::string> permissions;
    slotOf.reserve(hint);
    permissions.reserve(hint);
    TField* owner = nullptr;
    TField* permission = nullptr;
    TField* until = nullptr;
    // Grants whose end time has passed are not shown (they count nowhere); the others' end
    // times are few, kept by position.
    const std::string now = kalvo::core::ExpiryNowText();
    std::unordered_map<std::size_t, std::string> ends;
    WalkDataSet(ds, [&] {
      if (!owner) {
        owner = ds->FieldByName(Access->OwnerField());
        permission = ds->FieldByName(Access->GetPermissionField());
        if (!Access->ValidUntilField().empty()) until = ds->FieldByName(Access->ValidUntilField());
      }
      if (until) {
        const std::string end = kalvo::core::StoredEndTime(until->Value());
        if (!kalvo::core::StillCounts(end, now)) return;
        if (!end.empty()) ends.emplace(permissions.size(), end);
      }
      // Grants mostly come sorted by owner: a run of one owner's is looked up once.
      std::string name = owner->AsString();
      if (FOwners.empty() || *FOwners.back() != name) {
        auto [at, added] = FSlot.try_emplace(std::move(name), FSlot.size());
        if (added) FOwners.push_back(&at->first);
        slotOf.push_back(at->second);
      } else {
        slotOf.push_back(FOwners.size() - 1);
      }
      permissions.push_back(permission->AsString());
    });
    // A stable counting sort by owner: each owner's grants keep the dataset's order.
    FStart.assign(FSlot.size() + 1, 0);
    for (std::size_t slot : slotOf) ++FStart[slot + 1];
    for (std::size_t k = 1; k < FStart.size(); ++k) FStart[k] += FStart[k - 1];
    std::vector<std::size_t> next(FStart.begin(), FStart.end() - 1);
    FPermissions.resize(permissions.size());
    for (std::size_t i = 0; i < permissions.size(); ++i) {
      const std::size_t at = next[slotOf[i]]++;
      FPermissions[at] = std::move(permissions[i]);
      if (auto e = ends.find(i); e != ends.end()) FEnds.emplace(at, std::move(e->second));
    }
  }

  // The end time of the Index-th permission of the last Of answer, "" none.
  std::string EndOf(std::size_t Index) const {
    auto e = FEnds.find(FLastStart + Index);
    return e == FEnds.end() ? std::string() : e->second;
  }

  // Owner's permissions in the order of the grant dataset; empty when it has none. Owners asked
  // for in the order they first granted (both tables read in key order) are found without a
  // lookup.
  std::span<const std::string> Of(const std::string& Owner) {
    std::size_t slot = FNext;
    if (slot >= FOwners.size() || *FOwners[slot] != Owner) {
      auto at = FSlot.find(Owner);
      if (at == FSlot.end()) return {};
      slot = at->second;
    }
    FNext = slot + 1;
    FLastStart = FStart[slot];
    return std::span<const std::string>(FPermissions.data() + FStart[slot],
                                        FStart[slot + 1] - FStart[slot]);
  }

 private:
  std::unordered_map<std::string, std::size_t> FSlot;  // owner -> its run
  std::vector<const std::string*> FOwners;             // run -> its owner (a key of FSlot)
  std::size_t FNext = 0;                               // the run after the one Of found last
  std::vector<std::size_t> FStart;  // run s is FPermissions[FStart[s], FStart[s + 1])
  std::vector<std::string> FPermissions;
  std::unordered_map<std::size_t, std::string> FEnds;  // position in FPermissions -> end time
  std::size_t FLastStart = 0;
};

}  // namespace

void TIWSecDlgForm::RefreshUsers() {
  tvUsers->Clear();
  tvUserMembers->Clear();
  TvexUserBindary* users = SecurityManager->UserBindary();
  TGrantsByOwner grants(users->UserPermissions());
  TDataSet* ds = users->DataSet();
  TField* name = nullptr;
  WalkDataSet(ds, [&] {
    if (!name) name = ds->FieldByName(users->GetUserNameField());
    const std::string userName = name->AsString();
    BuildItem(tvUserMembers, nullptr, userName, kUserImage, false);
    TIWTreeViewItem* user = BuildItem(tvUsers, nullptr, userName, kUserImage, true);
    const auto held = grants.Of(PlainCaption(user));
    for (std::size_t i = 0; i < held.size(); ++i)
      BuildItem(tvUsers, user, held[i], kPermissionImage, false,
                kalvo::core::UntilCaption(grants.EndOf(i)));
  });
}

void TIWSecDlgForm::RefreshGroups() {
  tvGroups->Clear();
  tvGroupMembers->Clear();
  TvexGroupBindary* groups = SecurityManager->GroupBindary();
  TGrantsByOwner grants(groups->GroupPermissions());
  TDataSet* ds = groups->DataSet();
  TField* name = nullptr;
  WalkDataSet(ds, [&] {
    if (!name) name = ds->FieldByName(groups->GetGroupNameField());
    const std::string groupName = name->AsString();
    if (!InScope(groupName)) return;
    BuildItem(tvGroupMembers, nullptr, groupName, kGroupsImage, true);
    TIWTreeViewItem* group = BuildItem(tvGroups, nullptr, groupName, kGroupsImage, true);
    const auto held = grants.Of(PlainCaption(group));
    for (std::size_t i = 0; i < held.size(); ++i)
      BuildItem(tvGroups, group, held[i], kPermissionImage, false,
                kalvo::core::UntilCaption(grants.EndOf(i)));
  });
}

void TIWSecDlgForm::RefreshPermissions() {
  tvPermissions->Clear();
  tvPermGroups->Clear();
  TvexPermissionBindary* permissions = SecurityManager->PermissionBindary();
  TDataSet* ds = permissions->DataSet();
  TField* name = nullptr;
  // In a scope a group can be given only what its manager holds, never the administration.
  std::string administration;
  if (FScoped) {
    SecurityManager->RefreshRights();
    administration = SecurityManager->AdministrationPermissionInForce();
  }
  WalkDataSet(ds, [&] {
    if (!name) name = ds->FieldByName(permissions->GetPermissionField());
    const std::string permission = name->AsString();
    BuildItem(tvPermissions, nullptr, permission, kPermissionImage, false);
    if (!FScoped ||
        (permission != administration && SecurityManager->HeldAtLastRefresh(permission)))
      BuildItem(tvPermGroups, nullptr, permission, kPermissionImage, false);
  });
}

void TIWSecDlgForm::RefreshMembership() {
  TvexGroupMembershipBindary* members = SecurityManager->GroupBindary()->GroupMembershipBindary();
  TDataSet* ds = members->DataSet();
  if (!ds) return;  // no membership records to find: every group stays without members

  // Positions of every name in the user list (a name may stand there more than once): the map
  // holds a name's first position and sameName chains each position to the next of that name
  // (-1 at the last), so that a hundred thousand users cost no list each. The keys are copies:
  // short names then lie in the map's own nodes, where a lookup finds them without a cache miss
  // into the items.
  const int userCount = tvUserMembers->Count();
  std::unordered_map<std::string, int> firstPosition;
  firstPosition.reserve(static_cast<std::size_t>(userCount));
  std::vector<int> sameName(static_cast<std::size_t>(userCount), -1);
  for (int u = userCount - 1; u >= 0; --u) {
    auto [at, added] = firstPosition.try_emplace(PlainCaption(tvUserMembers->Items(u)), u);
    if (!added) {
      sameName[static_cast<std::size_t>(u)] = at->second;
      at->second = u;
    }
  }

  // Each name in the group list gets one slot of members; items of one name share it.
  const int groupCount = tvGroupMembers->Count();  // members appended below are not groups
  std::unordered_map<std::string, std::size_t> slotOfName;
  slotOfName.reserve(static_cast<std::size_t>(groupCount));
  std::vector<std::size_t> slotOf(static_cast<std::size_t>(groupCount));
  for (int g = 0; g < groupCount; ++g)
    slotOf[static_cast<std::size_t>(g)] =
        slotOfName.try_emplace(PlainCaption(tvGroupMembers->Items(g)), slotOfName.size())
            .first->second;

  // The user list positions of each slot's members, from one walk of the membership records: a
  // member shows under a group in the order of the user list.
  std::vector<std::vector<int>> bySlot(slotOfName.size());
  TField* userField = nullptr;
  TField* groupField = nullptr;
  TField* untilField = nullptr;
  // Memberships whose end time has passed are not shown; the others' end times are few.
  const std::string now = kalvo::core::ExpiryNowText();
  std::map<std::pair<std::size_t, int>, std::string> ends;  // (slot, user position) -> end
  std::string lastUser;  // the previous record's user, and where it first stands in the list
  int lastFirst = -1;
  bool haveLast = false;
  WalkDataSet(ds, [&] {
    if (!userField) {
      userField = ds->FieldByName(members->UserNameField());
      groupField = ds->FieldByName(members->GroupNameField());
      if (!members->ValidUntilField().empty())
        untilField = ds->FieldByName(members->ValidUntilField());
    }
    std::string end;
    if (untilField) {
      end = kalvo::core::StoredEndTime(untilField->Value());
      if (!kalvo::core::StillCounts(end, now)) return;
    }
    // Memberships mostly come sorted by user: a run of one user's is looked up once.
    std::string user = userField->AsString();
    if (!haveLast || user != lastUser) {
      auto p = firstPosition.find(user);
      lastFirst = p == firstPosition.end() ? -1 : p->second;
      lastUser = std::move(user);
      haveLast = true;
    }
    if (lastFirst < 0) return;
    auto slot = slotOfName.find(groupField->AsString());
    if (slot == slotOfName.end()) return;
    std::vector<int>& positions = bySlot[slot->second];
    for (int u = lastFirst; u >= 0; u = sameName[static_cast<std::size_t>(u)]) {
      positions.push_back(u);
      if (!end.empty()) ends[{slot->second, u}] = end;
    }
  });

  for (int g = 0; g < groupCount; ++g) {
    TIWTreeViewItem* group = tvGroupMembers->Items(g);
    std::vector<int>& positions = bySlot[slotOf[static_cast<std::size_t>(g)]];
    if (positions.empty()) continue;
    // A membership stored twice still makes one member (as finding it would).
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    for (int u : positions) {
      auto e = ends.find({slotOf[static_cast<std::size_t>(g)], u});
      BuildItem(tvGroupMembers, group, PlainCaption(tvUserMembers->Items(u)), kUserImage, false,
                e == ends.end() ? std::string() : kalvo::core::UntilCaption(e->second));
    }
  }
}
