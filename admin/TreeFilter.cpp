#include "admin/TreeFilter.h"

#include <algorithm>
#include <vector>

#include "admin/TreeItems.h"
#include "platform/web/TreeView.h"

namespace vexadmin {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool CaptionMatches(const std::string& Caption, const std::string& Text) {
  if (Text.empty()) return true;
  return std::search(Caption.begin(), Caption.end(), Text.begin(), Text.end(),
                     [](char a, char b) { return Lower(a) == Lower(b); }) != Caption.end();
}

void FilterTree(TIWTreeView* Tree, const std::string& Text) {
  const int n = Tree->Count();
  if (Text.empty()) {
    for (int i = 0; i < n; ++i) Tree->Items(i)->SetFilteredOut(false);
    return;
  }
  std::vector<char> shown(static_cast<std::size_t>(n), 0);
  std::string needle;
  needle.reserve(Text.size());
  for (char c : Text) needle += Lower(c);
  for (int i = 0; i < n; ++i) {
    TIWTreeViewItem* item = Tree->Items(i);
    if (shown[static_cast<std::size_t>(i)] || !CaptionMatches(PlainCaption(item), needle)) continue;
    shown[static_cast<std::size_t>(i)] = 1;
    // Ancestors stay, so a match is found where it sits; an ancestor already shown has its own.
    for (TIWTreeViewItem* p = item->Parent(); p; p = p->Parent()) {
      char& mark = shown[static_cast<std::size_t>(Tree->IndexOf(p))];
      if (mark) break;
      mark = 1;
    }
  }
  for (int i = 0; i < n; ++i) Tree->Items(i)->SetFilteredOut(!shown[static_cast<std::size_t>(i)]);
}

bool TTreeFilterState::Apply(TIWTreeView* Tree, const std::string& Text) {
  if (Text == FText && Tree->Generation() == FGeneration && Tree->Count() == FCount) return false;
  // Items are added shown and only a filter hides them: after an empty text (or none yet) every
  // item is shown, however many came or went since, so another empty text need not visit them.
  const bool ran = !(Text.empty() && FText.empty());
  if (ran) FilterTree(Tree, Text);
  FText = Text;
  FGeneration = Tree->Generation();
  FCount = Tree->Count();
  return ran;
}

}  // namespace vexadmin
