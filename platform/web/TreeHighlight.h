// SPDX-License-Identifier: Apache-2.0
// How a page shows the selection in a tree: the selected item white on a blue background, every
// other item in blue, both captions built from the item's plain text (line 0 of its data). Shared
// by every page that keeps one highlighted item per tree, so that they all look and escape alike.
//
// Contract: captions are HTML; the plain text is escaped where it enters the caption, so a stored
// name can't inject markup. The highlight never wraps twice, because it is always rebuilt from
// the plain text rather than from the current caption.
#pragma once

#include <string>

class TIWTreeViewItem;

namespace kalvo::web {

// The plain text of an item: line 0 of its data ("" for an item without data).
const std::string& PlainCaption(const TIWTreeViewItem* Item);

// Shows Item highlighted (white on blue) or plain (blue); a second line of the item's data is
// shown after the caption in brackets (a note such as an end time).
void Highlight(TIWTreeViewItem* Item);
void Unhighlight(TIWTreeViewItem* Item);
// Whether Item shows highlighted (a rebuilt item does not, whatever index still names it).
bool IsHighlighted(const TIWTreeViewItem* Item);

}  // namespace kalvo::web
