// What the administration page's user actions and group actions have in common: a user and a group
// are both "owners" shown at the top level of a tree with their granted permissions as children,
// found by name through a binding, granted and revoked permissions through an access binding.
// The few places where the two sides deliberately differ stay in the handlers.
//
// Contracts: names are read from an item's plain caption only (line 0 of its data); a failed
// locate or a missing selection ends an action without any change; errors of the dataset layer
// and of the core propagate.
#pragma once

#include <string>

class TIWTreeView;
class TIWTreeViewItem;
class TvexBindary;
class TvexAccessBindary;

namespace vexadmin {

// One side of the page: the owners' tree with its index field, the binding that finds an owner's
// record, the binding of the owners' grants and the tree listing every permission.
struct TOwnerSide {
  TIWTreeView* Tree;
  int* Index;
  TvexBindary* Owners;
  TvexAccessBindary* Grants;
  TIWTreeView* PermissionTree;
};

// "Add Permisson": grants the permission selected in PermissionTree to the owner of the selected
// item (a permission item stands for its owner) and shows it under the owner's item.
void GrantSelectedPermission(const TOwnerSide& Side);

// Revokes permission item Item of its owner; when the core answers true the item goes, the tree
// has no selection and the index field is -1.
void RevokePermission(const TOwnerSide& Side, TIWTreeViewItem* Item);

// Removes the owner of top-level item Owner: first revokes, for every item of the tree in order,
// the permission named by that item's plain caption; then, when the owner's record is found,
// deletes it. Answers whether it deleted a record. The caller raises its event, resets the index
// field and refreshes.
bool RemoveOwner(const TOwnerSide& Side, TIWTreeViewItem* Owner);

}  // namespace vexadmin
