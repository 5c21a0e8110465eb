#include "admin/OwnerActions.h"

#include "admin/TreeItems.h"
#include "core-contract/Bindary.h"
#include "core-contract/SecurityManager.h"
#include "platform/db/DataSet.h"
#include "platform/web/Web.h"

namespace vexadmin {

void GrantSelectedPermission(const TOwnerSide& Side) {
  TIWTreeViewItem* permission = Side.PermissionTree->Selected();
  TIWTreeViewItem* selected = Side.Tree->Selected();
  if (!permission || !selected) return;
  TIWTreeViewItem* owner = TopLevelItem(selected);
  const std::string ownerName = PlainCaption(owner);
  if (!Side.Owners->Locate(ownerName)) return;
  const std::string permissionName = PlainCaption(permission);
  if (!Side.Grants->AddPermission(ownerName, permissionName)) return;
  BuildItem(Side.Tree, owner, permissionName, kPermissionImage, false);
}

void RevokePermission(const TOwnerSide& Side, TIWTreeViewItem* Item) {
  const std::string ownerName = PlainCaption(Item->Parent());
  if (!Side.Owners->Locate(ownerName)) return;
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

}  // namespace vexadmin
