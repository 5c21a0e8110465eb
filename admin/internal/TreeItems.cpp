// SPDX-License-Identifier: Apache-2.0
#include <kalvo/admin/internal/TreeItems.h>

#include <charconv>
#include <system_error>

#include <kalvo/platform/web/Web.h>

namespace kalvo::admin {

namespace {

// Whether Name is Prefix followed by Number in decimal, without building the text.
bool IsNumberedName(const std::string& Name, const std::string& Prefix, int Number) {
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, Number);
  const std::size_t n = static_cast<std::size_t>(end - digits);
  return ec == std::errc() && Name.size() == Prefix.size() + n &&
         Name.compare(0, Prefix.size(), Prefix) == 0 &&
         Name.compare(Prefix.size(), n, digits, n) == 0;
}

}  // namespace

TIWTreeViewItem* BuildItem(TIWTreeView* Tree, TIWTreeViewItem* Parent, const std::string& Text,
                           const std::string& Image, bool CanHaveChildren,
                           const std::string& Note) {
  TIWTreeViewItem* item = Tree->Add(Parent);
  item->SetCaption(Note.empty() ? HTMLEscape(Text) : HTMLEscape(Text + " (" + Note + ")"));
  item->Data()->Add(Text);
  if (!Note.empty()) item->Data()->Add(Note);
  // Names are the tree's name and the item's position. The tree numbers items in the order they
  // were added since it was cleared, so while nothing was deleted the two agree. After a deletion
  // an appended item's position can equal a surviving item's number; the next free number keeps
  // ids unique, so that a click always reaches the item that was clicked.
  int number = item->Index();
  if (!IsNumberedName(item->Name(), Tree->Name(), number)) {
    std::string name = Tree->Name() + std::to_string(number);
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

TIWTreeViewItem* TopLevelItem(TIWTreeViewItem* Item) {
  while (Item->Parent()) Item = Item->Parent();
  return Item;
}

TItemKey KeyOf(const TIWTreeViewItem* Item) {
  TItemKey key;
  key.Index = Item->Index();
  key.Caption = PlainCaption(Item);
  if (const TIWTreeViewItem* parent = Item->Parent()) {
    key.HasParent = true;
    key.ParentCaption = PlainCaption(parent);
  }
  return key;
}

bool SameRecord(const TItemKey& Key, const TIWTreeViewItem* Item) {
  const TIWTreeViewItem* parent = Item->Parent();
  return Key.Index == Item->Index() && Key.HasParent == (parent != nullptr) &&
         Key.Caption == PlainCaption(Item) &&
         (!parent || Key.ParentCaption == PlainCaption(parent));
}

}  // namespace kalvo::admin
