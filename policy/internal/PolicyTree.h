// SPDX-License-Identifier: Apache-2.0
// The tree items of the form policy designer: how policy, class and component items are built and
// which image each policy type shows. One place, shared by the dialog component that fills the
// trees and the page that edits them, so that an item looks the same whoever made it.
#pragma once

#include <string>

class TIWTreeView;
class TIWTreeViewItem;

namespace kalvo::policy {

inline const std::string kComponentImage = "/files/component.gif";
inline const std::string kClassImage = "/files/comptype.gif";

// The image of a policy type code (0 enable/disable, 1 show/hide, 2 custom action, 3 read-only);
// "" for any other code.
const std::string& PolicyTypeImage(int Code);

// Appends an item under Parent (nullptr: top level) whose caption is Text (escaped: captions are
// HTML) and whose data is the one line Text. Name, tag and images stay as the tree made them.
TIWTreeViewItem* AddTextItem(TIWTreeView* Tree, TIWTreeViewItem* Parent, const std::string& Text);

// A component item under a policy item: tag -1, the component image as its leaf image.
TIWTreeViewItem* AddPolicyComponent(TIWTreeView* Tree, TIWTreeViewItem* Policy,
                                    const std::string& ComponentName);

}  // namespace kalvo::policy
