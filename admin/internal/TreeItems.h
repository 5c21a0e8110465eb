// SPDX-License-Identifier: Apache-2.0
// How every tree item of the administration pages is built and highlighted: one place, so that
// captions, names, data and images follow the same rules in every tree.
#pragma once

#include <string>

#include <kalvo/platform/web/TreeHighlight.h>

class TIWTreeView;
class TIWTreeViewItem;

namespace kalvo::admin {

inline const std::string kUserImage = "/files/user.gif";
inline const std::string kGroupsImage = "/files/groups.gif";
inline const std::string kPermissionImage = "/files/permission.gif";

// Appends an item under Parent (nullptr: top level) whose caption is Text (escaped: the caption is
// HTML), whose data holds the one line Text, named after the tree and the item's index. An item
// that can have children gets Image in all three states, any other one as its leaf image only.
// Note: shown after the caption ("until 3 Jan 12:00", escaped too) and kept as the data's second
// line; it is no part of the item's plain caption, which names the record.
TIWTreeViewItem* BuildItem(TIWTreeView* Tree, TIWTreeViewItem* Parent, const std::string& Text,
                           const std::string& Image, bool CanHaveChildren,
                           const std::string& Note = "");

// The plain text and the selection highlight are the web layer's, shared with other pages.
using kalvo::web::Highlight;
using kalvo::web::PlainCaption;
using kalvo::web::Unhighlight;

// The top-level ancestor of Item (Item itself at top level).
TIWTreeViewItem* TopLevelItem(TIWTreeViewItem* Item);

// What the item at an index field's position stood for when it was clicked: the record behind an
// item is named by its plain caption together with its parent's (a permission or member is only
// the same record under the same owner). Index is the position the key was taken at; a key of
// another position says nothing about the item there.
struct TItemKey {
  int Index = -1;
  bool HasParent = false;
  std::string Caption;
  std::string ParentCaption;
};

TItemKey KeyOf(const TIWTreeViewItem* Item);
// Whether Item stands for the record Key was taken from.
bool SameRecord(const TItemKey& Key, const TIWTreeViewItem* Item);

}  // namespace kalvo::admin
