// SPDX-License-Identifier: Apache-2.0
#include <kalvo/policy/internal/PolicyTree.h>

#include <kalvo/platform/web/Html.h>
#include <kalvo/platform/web/TreeView.h>

namespace kalvo::policy {

const std::string& PolicyTypeImage(int Code) {
  static const std::string images[] = {"/files/disable.gif", "/files/hide.gif", "/files/custom.gif",
                                       "/files/readonly.gif"};
  static const std::string none;
  return Code >= 0 && Code < 4 ? images[Code] : none;
}

TIWTreeViewItem* AddTextItem(TIWTreeView* Tree, TIWTreeViewItem* Parent, const std::string& Text) {
  TIWTreeViewItem* item = Tree->Add(Parent);
  item->SetCaption(HTMLEscape(Text));
  item->Data()->Add(Text);
  return item;
}

TIWTreeViewItem* AddPolicyComponent(TIWTreeView* Tree, TIWTreeViewItem* Policy,
                                    const std::string& ComponentName) {
  TIWTreeViewItem* item = AddTextItem(Tree, Policy, ComponentName);
  item->SetTag(-1);
  item->SetLeafImage(kComponentImage);
  return item;
}

}  // namespace kalvo::policy
