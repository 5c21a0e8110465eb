// SPDX-License-Identifier: Apache-2.0
// The filter boxes of the administration page's trees: narrowing a tree to the items whose plain
// caption contains a text, with their parents and their children, by marking the others filtered
// out (the tree
// renders only what is left). Items keep their indices, names and data, so the page's handlers and
// index fields refer to the same items with or without a filter.
#pragma once

#include <string>
#include <utility>
#include <vector>

class TIWTreeView;

namespace kalvo::admin {

// An item that stays shown whatever the filter: the plain captions of its parent ("" for a
// top-level item) and of itself. The page keeps what it just changed in view this way.
using TKeptItem = std::pair<std::string, std::string>;

// Marks every item of Tree whose plain caption (data line 0) contains Text, every ancestor of one
// and every descendant of one (a user's or group's permissions and members come with it), and
// every Kept item with its ancestors, as shown, and the rest as filtered out; ASCII letters compare
// without regard to case, other bytes exactly. An empty Text shows every item. Runs in time linear
// in the items and their depth (and the Kept items).
void FilterTree(TIWTreeView* Tree, const std::string& Text,
                const std::vector<TKeptItem>& Kept = {});

// Whether Caption contains Text (as FilterTree compares).
bool CaptionMatches(const std::string& Caption, const std::string& Text);

// Remembers what a tree was last filtered with, so that the filter is applied again only when
// the text or the tree's items changed (a rebuild, an added item). Only the tree's one state
// filters its items: an empty text after an empty one (or as the first) leaves them untouched.
class TTreeFilterState {
 public:
  // Applies Text to Tree unless it is already applied to the same items; answers whether it ran.
  bool Apply(TIWTreeView* Tree, const std::string& Text);
  // Keeps an item shown (see TKeptItem) until the filter's text changes (the latest 64 of them);
  // applied at once.
  void Keep(TIWTreeView* Tree, TKeptItem Item);

 private:
  std::vector<TKeptItem> FKept;
  std::string FText;
  unsigned FGeneration = 0;
  int FCount = -1;
};

}  // namespace kalvo::admin
