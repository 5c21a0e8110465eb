#include "admin/TreeItems.h"

#include "platform/web/Web.h"

namespace vexadmin {

namespace {
const std::string kHighlightOpen = "<span style=\"background-color:blue\">";
const std::string kHighlightClose = "</span>";
const std::string kEmpty;
}  // namespace

TIWTreeViewItem* BuildItem(TIWTreeView* Tree, TIWTreeViewItem* Parent, const std::string& Text,
                           const std::string& Image, bool CanHaveChildren) {
  TIWTreeViewItem* item = Tree->Add(Parent);
  item->SetCaption(HTMLEscape(Text));
  item->Data()->Clear();
  item->Data()->Add(Text);
  // Names are the tree's name and the item's position. After an item was deleted, an appended
  // item's position can equal a surviving item's number; the next free number keeps ids unique,
  // so a click always reaches the item that was clicked.
  // (The tree numbers items in the order they were added since it was cleared, so while nothing
  // was deleted the two agree and no search is needed.)
  int number = item->Index();
  std::string name = Tree->Name() + std::to_string(number);
  if (item->Name() != name) {
    while (TIWTreeViewItem* other = Tree->FindItem(name)) {
      if (other == item) break;
      name = Tree->Name() + std::to_string(++number);
    }
    item->SetName(name);
  }
  if (CanHaveChildren)
    item->SetImages(Image);
  else
    item->SetLeafImage(Image);
  return item;
}

const std::string& PlainCaption(const TIWTreeViewItem* Item) {
  const TStringList* data = Item->Data();
  return data->Count() > 0 ? data->Strings(0) : kEmpty;
}

void Highlight(TIWTreeViewItem* Item) {
  Item->Font()->SetColor(clWhite);
  Item->SetCaption(kHighlightOpen + HTMLEscape(PlainCaption(Item)) + kHighlightClose);
}

void Unhighlight(TIWTreeViewItem* Item) {
  Item->Font()->SetColor(clBlue);
  Item->SetCaption(HTMLEscape(PlainCaption(Item)));
}

TIWTreeViewItem* TopLevelItem(TIWTreeViewItem* Item) {
  while (Item->Parent()) Item = Item->Parent();
  return Item;
}

}  // namespace vexadmin
