// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/TreeHighlight.h>

#include <kalvo/platform/web/Html.h>
#include <kalvo/platform/web/TreeView.h>

namespace kalvo::web {

namespace {
const std::string kHighlightOpen = "<span style=\"background-color:blue\">";
const std::string kHighlightClose = "</span>";
const std::string kEmpty;
}  // namespace

const std::string& PlainCaption(const TIWTreeViewItem* Item) {
  const TStringList* data = Item->Data();
  return data->Count() > 0 ? data->Strings(0) : kEmpty;
}

// The plain caption and, where the item's data has a second line, that note after it.
std::string ShownText(const TIWTreeViewItem* Item) {
  const TStringList* data = Item->Data();
  if (data->Count() < 2) return PlainCaption(Item);
  return PlainCaption(Item) + " (" + data->Strings(1) + ")";
}

void Highlight(TIWTreeViewItem* Item) {
  Item->Font()->SetColor(clWhite);
  Item->SetCaption(kHighlightOpen + HTMLEscape(ShownText(Item)) + kHighlightClose);
}

void Unhighlight(TIWTreeViewItem* Item) {
  Item->Font()->SetColor(clBlue);
  Item->SetCaption(HTMLEscape(ShownText(Item)));
}

bool IsHighlighted(const TIWTreeViewItem* Item) {
  return Item->Caption().compare(0, kHighlightOpen.size(), kHighlightOpen) == 0;
}

}  // namespace kalvo::web
