// SPDX-License-Identifier: Apache-2.0
#include <kalvo/admin/internal/TreeFilter.h>

#include <algorithm>
#include <vector>

#include <kalvo/admin/internal/TreeItems.h>
#include <kalvo/platform/web/TreeView.h>

namespace kalvo::admin {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool CaptionMatches(const std::string& Caption, const std::string& Text) {
  if (Text.empty()) return true;
  return std::search(Caption.begin(), Caption.end(), Text.begin(), Text.end(),
                     [](char a, char b) { return Lower(a) == Lower(b); }) != Caption.end();
}

void FilterTree(TIWTreeView* Tree, const std::string& Text, const std::vector<TKeptItem>& Kept) {
  const int n = Tree->Count();
  if (Text.empty()) {
    for (int i = 0; i < n; ++i) Tree->Items(i)->SetFilteredOut(false);
    return;
  }
  std::string needle;
  needle.reserve(Text.size());
  for (char c : Text) needle += Lower(c);
  auto at = [&](const TIWTreeViewItem* item) {
    return static_cast<std::size_t>(Tree->IndexOf(item));
  };
  // Whether an item or one of its ancestors matches: 0 not known yet, 1 yes, 2 no. Each item is
  // decided once, from the nearest ancestor already decided.
  std::vector<char> within(static_cast<std::size_t>(n), 0);
  std::vector<TIWTreeViewItem*> path;
  for (int i = 0; i < n; ++i) {
    if (within[static_cast<std::size_t>(i)]) continue;
    char state = 2;
    for (TIWTreeViewItem* item = Tree->Items(i); item; item = item->Parent()) {
      if (char known = within[at(item)]) {
        state = known;
        break;
      }
      if (CaptionMatches(PlainCaption(item), needle)) {
        within[at(item)] = 1;
        state = 1;
        break;
      }
      path.push_back(item);
    }
    for (TIWTreeViewItem* item : path) within[at(item)] = state;
    path.clear();
  }
  std::vector<char> shown(static_cast<std::size_t>(n), 0);
  auto show = [&](TIWTreeViewItem* item) {
    // Ancestors stay, so a match is found where it sits; an ancestor already shown has its own.
    for (TIWTreeViewItem* p = item; p; p = p->Parent()) {
      char& mark = shown[at(p)];
      if (mark) break;
      mark = 1;
    }
  };
  for (int i = 0; i < n; ++i)
    if (within[static_cast<std::size_t>(i)] == 1) show(Tree->Items(i));
  if (!Kept.empty())
    for (int i = 0; i < n; ++i) {
      TIWTreeViewItem* item = Tree->Items(i);
      const TKeptItem key{item->Parent() ? PlainCaption(item->Parent()) : std::string(),
                          PlainCaption(item)};
      if (std::find(Kept.begin(), Kept.end(), key) != Kept.end()) show(item);
    }
  for (int i = 0; i < n; ++i) Tree->Items(i)->SetFilteredOut(!shown[static_cast<std::size_t>(i)]);
}

bool TTreeFilterState::Apply(TIWTreeView* Tree, const std::string& Text) {
  if (Text == FText && Tree->Generation() == FGeneration && Tree->Count() == FCount) return false;
  // Items are added shown and only a filter hides them: after an empty text (or none yet) every
  // item is shown, however many came or went since, so another empty text need not visit them.
  const bool ran = !(Text.empty() && FText.empty());
  // What was kept in view belongs to the filter it was changed under.
  if (Text != FText) FKept.clear();
  if (ran) FilterTree(Tree, Text, FKept);
  FText = Text;
  FGeneration = Tree->Generation();
  FCount = Tree->Count();
  return ran;
}

void TTreeFilterState::Keep(TIWTreeView* Tree, TKeptItem Item) {
  if (FText.empty()) return;  // nothing is hidden
  // Each check of an item looks through the list: a long session under one filter keeps the
  // latest changes in view, not all of them.
  constexpr std::size_t kMaxKept = 64;
  if (FKept.size() >= kMaxKept) FKept.erase(FKept.begin());
  FKept.push_back(std::move(Item));
  FilterTree(Tree, FText, FKept);
  FGeneration = Tree->Generation();
  FCount = Tree->Count();
}

}  // namespace kalvo::admin
