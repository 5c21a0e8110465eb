// SPDX-License-Identifier: Apache-2.0
#include <kalvo/admin/internal/OwnerActions.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <kalvo/admin/internal/TreeItems.h>
#include <kalvo/core-contract/Bindary.h>
#include <kalvo/core-contract/Expiry.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/platform/db/DataSet.h>
#include <kalvo/platform/web/Web.h>

namespace kalvo::admin {

std::string ChangedElsewhereMessage(const std::string& Name) {
  return Name + " was changed by someone else; the page shows the current state.";
}

namespace {
// The page's trees were out of date: show the current state and say so.
[[noreturn]] void ChangedElsewhere(const TOwnerSide& Side, const std::string& Name) {
  *Side.Index = -1;
  if (Side.Refresh) Side.Refresh();
  throw Exception(ChangedElsewhereMessage(Name));
}
}  // namespace

bool ShowsChild(TIWTreeViewItem* Parent, const std::string& Caption) {
  TIWTreeView* tree = Parent->Tree();
  for (int i = Parent->Index() + 1; i < tree->Count(); ++i) {
    TIWTreeViewItem* item = tree->Items(i);
    if (item->Parent() != Parent) continue;
    if (PlainCaption(item) == Caption) return true;
  }
  return false;
}

void ShowEndTime(TIWTreeViewItem* Parent, const std::string& Caption, const std::string& EndTime) {
  TIWTreeView* tree = Parent->Tree();
  for (int i = Parent->Index() + 1; i < tree->Count(); ++i) {
    TIWTreeViewItem* item = tree->Items(i);
    if (item->Parent() != Parent || PlainCaption(item) != Caption) continue;
    TStringList* data = item->Data();
    while (data->Count() > 1) data->Delete(data->Count() - 1);
    if (!EndTime.empty()) data->Add(kalvo::core::UntilCaption(EndTime));
    if (tree->Selected() == item)
      Highlight(item);
    else
      Unhighlight(item);
    return;
  }
}

bool AddLinkOrSayItExists(TvexBindary* Links, TIWTreeView* Tree, TIWTreeViewItem* Parent,
                          const std::vector<std::string>& Key, const std::string& Child,
                          const std::string& Image, const std::string& Exists,
                          const std::function<bool()>& Add) {
  const bool shown = ShowsChild(Parent, Child);
  bool added = false;
  try {
    added = Add();
  } catch (const Exception&) {
    // Another server (or session) stored the same row between our look-up and our insert: the
    // unique constraint refused ours (the binding may have said so in words of its own). Show it
    // and say what happened rather than quoting the database.
    if (!Links->Locate(Key)) throw;
  }
  if (added) {
    if (!shown) BuildItem(Tree, Parent, Child, Image, false);
    return true;
  }
  if (shown || !Links->Locate(Key)) return false;
  BuildItem(Tree, Parent, Child, Image, false);
  throw Exception(Exists);
}

std::string TypedEndTime(const std::string& Text) {
  const std::size_t first = Text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const std::string typed = Text.substr(first, Text.find_last_not_of(' ') - first + 1);
  const std::optional<std::string> end = kalvo::core::ParseEndTime(typed);
  if (!end) throw Exception(kalvo::core::BadEndTimeMessage(typed));
  if (!kalvo::core::StillCounts(*end, kalvo::core::ExpiryNowText()))
    throw Exception("The end time '" + typed + "' has passed.");
  return *end;
}

void GrantSelectedPermission(const TOwnerSide& Side, const std::string& EndTime) {
  TIWTreeViewItem* permission = Side.PermissionTree->Selected();
  TIWTreeViewItem* selected = Side.Tree->Selected();
  if (!permission || !selected) return;
  TIWTreeViewItem* owner = TopLevelItem(selected);
  const std::string ownerName = PlainCaption(owner);
  if (!Side.Owners->Locate(ownerName)) ChangedElsewhere(Side, ownerName);
  const std::string permissionName = PlainCaption(permission);
  const bool shown = ShowsChild(owner, permissionName);
  bool added = false;
  try {
    added = AddLinkOrSayItExists(
        Side.Grants, Side.Tree, owner, {ownerName, permissionName}, permissionName,
        kPermissionImage, ownerName + " already has " + permissionName + ".",
        [&] { return Side.Grants->AddPermission(ownerName, permissionName, EndTime); });
  } catch (const Exception&) {
    // Pressing Add again on a grant the tree shows already stays as quiet as it always was,
    // unless it gives the grant an end time.
    if (!shown) throw;
    if (!EndTime.empty() && Side.Grants->SetEndTime(ownerName, permissionName, EndTime))
      ShowEndTime(owner, permissionName, EndTime);
    return;
  }
  if (added && !EndTime.empty()) ShowEndTime(owner, permissionName, EndTime);
  if (!added && shown && !EndTime.empty() &&
      Side.Grants->SetEndTime(ownerName, permissionName, EndTime))
    ShowEndTime(owner, permissionName, EndTime);
  if (added || shown) return;
  // Refused for a name that is gone: the owner or the permission went since the trees were built.
  if (!Side.Owners->Locate(ownerName)) ChangedElsewhere(Side, ownerName);
  if (TvexSecurityManager* manager = Side.Owners->SecurityManager();
      manager && !kalvo::core::KnownOrUnchecked(manager->PermissionBindary(), permissionName))
    ChangedElsewhere(Side, permissionName);
}

void RevokePermission(const TOwnerSide& Side, TIWTreeViewItem* Item) {
  const std::string ownerName = PlainCaption(Item->Parent());
  if (!Side.Owners->Locate(ownerName)) ChangedElsewhere(Side, ownerName);
  if (!Side.Grants->RemovePermission(ownerName, PlainCaption(Item))) return;
  Side.Tree->Delete(Item->Index());
  Side.Tree->SetSelected(nullptr);
  *Side.Index = -1;
}

bool RemoveOwner(const TOwnerSide& Side, TIWTreeViewItem* Owner) {
  const std::string ownerName = PlainCaption(Owner);
  // Asked before the first revoke: a removal the core refuses must change nothing at all.
  if (TvexSecurityManager* manager = Side.Owners->SecurityManager())
    manager->CheckRemoval(Side.Owners, ownerName);
  // Every item, not only the owner's children: what the tree shows is revoked before the owner
  // goes, whatever the core answers for names that are no grant of this owner.
  for (int i = 0; i < Side.Tree->Count(); ++i)
    Side.Grants->RemovePermission(ownerName, PlainCaption(Side.Tree->Items(i)));
  if (!Side.Owners->Locate(ownerName)) return false;
  TDataSet* ds = Side.Owners->DataSet();
  ds->Edit();
  ds->Delete();
  return true;
}

}  // namespace kalvo::admin
