// SPDX-License-Identifier: Apache-2.0
// What the administration page's user actions and group actions have in common: a user and a group
// are both "owners" shown at the top level of a tree with their granted permissions as children,
// found by name through a binding, granted and revoked permissions through an access binding.
// The few places where the two sides deliberately differ stay in the handlers.
//
// Contracts: names are read from an item's plain caption only (line 0 of its data); a failed
// locate or a missing selection ends an action without any change; errors of the dataset layer
// and of the core propagate.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TIWTreeView;
class TIWTreeViewItem;
class TvexBindary;
class TvexAccessBindary;

namespace kalvo::admin {

// One side of the page: the owners' tree with its index field, the binding that finds an owner's
// record, the binding of the owners' grants and the tree listing every permission.
struct TOwnerSide {
  TIWTreeView* Tree;
  int* Index;
  TvexBindary* Owners;
  TvexAccessBindary* Grants;
  TIWTreeView* PermissionTree;
  // Builds the page's trees afresh from the database (an action found them out of date).
  std::function<void()> Refresh;
};

// What an action says when it changes nothing because its user or group was removed or renamed
// elsewhere (another session or server) since the tree was built; the caller refreshes the trees
// first: "<name> was changed by someone else; the page shows the current state."
std::string ChangedElsewhereMessage(const std::string& Name);

// Whether Parent has a child item whose plain caption is Caption.
bool ShowsChild(TIWTreeViewItem* Parent, const std::string& Caption);
// Shows EndTime (the stored form; "" none) beside Parent's child of that plain caption, as a
// refresh of the tree would.
void ShowEndTime(TIWTreeViewItem* Parent, const std::string& Caption, const std::string& EndTime);

// Adds a link row (a grant or a membership) through Add and shows Child under Parent (unless it
// shows there already); answers true. When the row turns out to be stored already (by another
// server or session: found before the insert, or refused by the unique constraint, whichever
// error the binding raised for it) and the tree did not show it, the item appears and
// Exception(Exists) tells the user; when the tree showed it, nothing happens (pressing Add
// twice). When Add refuses for another reason (an unknown name), answers false and changes
// nothing. Links and Key locate the row. Other errors propagate.
bool AddLinkOrSayItExists(TvexBindary* Links, TIWTreeView* Tree, TIWTreeViewItem* Parent,
                          const std::vector<std::string>& Key, const std::string& Child,
                          const std::string& Image, const std::string& Exists,
                          const std::function<bool()>& Add);

// "Add Permission": grants the permission selected in PermissionTree to the owner of the selected
// item (a permission item stands for its owner) and shows it under the owner's item. When someone
// else granted it since the tree was built, the item appears and the page says
// "<owner> already has <permission>."; when the tree shows the grant already, nothing happens.
// When the owner or the permission was removed or renamed elsewhere, the trees are refreshed and
// ChangedElsewhereMessage(<that name>) is raised.
// EndTime: the grant's end time in the stored form (Expiry.h), "" none; a grant stored already
// takes it (an empty one leaves its end time alone).
void GrantSelectedPermission(const TOwnerSide& Side, const std::string& EndTime = "");
// The end time typed into an "Until" box in the stored form, "" for an empty box. Raises
// Exception kalvo::core::BadEndTimeMessage for text that is not one, and "The end time '<text>' has
// passed." for one at or before now: nothing is granted either way.
std::string TypedEndTime(const std::string& Text);

// Revokes permission item Item of its owner; when the core answers true the item goes, the tree
// has no selection and the index field is -1; when it answers false nothing changes. When the
// owner is no longer stored, the trees are refreshed and ChangedElsewhereMessage(<owner>) is
// raised.
void RevokePermission(const TOwnerSide& Side, TIWTreeViewItem* Item);

// Removes the owner of top-level item Owner: first revokes, for every item of the tree in order,
// the permission named by that item's plain caption; then, when the owner's record is found,
// deletes it. Answers whether it deleted a record. The caller raises its event, resets the index
// field and refreshes.
bool RemoveOwner(const TOwnerSide& Side, TIWTreeViewItem* Owner);

}  // namespace kalvo::admin
