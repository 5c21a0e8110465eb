// SPDX-License-Identifier: Apache-2.0
// TIWTreeView and TIWTreeViewItem: a tree whose items live in one flat list in the order they
// were added; an item's index is its position in that list.
//
// Contracts:
// - The tree owns its items; an item owns its Font and its Data list (line 0 by convention holds
//   the plain caption, the text without highlight markup).
// - Rendered as the tree's element holding one data block (a JSON script, AppendItemsData) from
//   which the browser builds the rows itself, only those its viewport shows. The rows are an
//   ARIA tree: each item is a treeitem with its level, expanded state (an item with children) and
//   selected state (Selected); the icon's text alternative is the image's description
//   (ImageDescription), so that a screen reader hears what the icon shows. One item is a Tab stop
//   (Selected, else the first); the browser moves it with the arrow keys.
// - Caption is rendered as HTML exactly as given (raw): whoever puts text from data or from a user
//   into a caption escapes it first (HTMLEscape in platform/web/Html.h).
// - Item names: the tree's Name followed by a number that counts the items added since the last
//   Clear ("tvUsers0", "tvUsers1", ...); the number of a deleted item is not reused until Clear.
//   The item's element id in the page is its Name.
// - The selected item never refers to a discarded item: Clear and Delete reset the selection
//   (and its name) when they remove the selected item.
// - Event "itemclick" (with the item's Name) runs OnTreeItemClick with the clicked item; the gate
//   refuses it for an unknown item or when OnTreeItemClick is empty. Expanding and collapsing
//   happen in the browser only. The browser keeps what was expanded or collapsed by element id
//   only within one generation of the tree (data-iw-gen, counted up by Clear and Delete): once
//   items went, an id may stand for another item, so the remembered states are dropped.
// - Change log (framework use): every change to what an item shows (caption, images, font,
//   expanded, filtered out, the selection, its name) and every Add, Delete and Clear since the
//   items were last sent (ItemsSent) is remembered, so that an answer can carry just those items.
//   Asking an item for its Font counts as a change (the font is handed out for writing). While
//   nothing has been sent since the tree was made or cleared, nothing is logged per item.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <kalvo/platform/web/Control.h>

class TIWTreeView;

class TIWTreeViewItem : public TPersistent {
  KALVO_CLASS(TIWTreeViewItem, TPersistent)

  TIWTreeViewItem() = default;  // for the class registry only; trees create items with Add
  ~TIWTreeViewItem() override;

  TIWTreeView* Tree() const { return FTree; }
  int Index() const;  // position in the tree's flat list
  TIWTreeViewItem* Parent() const { return FParent; }
  bool HasChildren() const;
  const std::string& Name() const { return FName; }
  // Pages that name items themselves ("tree name + index") set it; the element id follows.
  void SetName(const std::string& v);
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v) {
    if (v == FCaption) return;
    FCaption = v;
    Logged();
  }
  TIWFont* Font() const;
  // Image URLs; "" shows no image. The collapsed/expanded images show for an item with
  // children, the leaf image for one without.
  const std::string& CollapsedImage() const { return *FCollapsedImage; }
  void SetCollapsedImage(const std::string& v) { SetImage(FCollapsedImage, v); }
  const std::string& ExpandedImage() const { return *FExpandedImage; }
  void SetExpandedImage(const std::string& v) { SetImage(FExpandedImage, v); }
  const std::string& LeafImage() const { return *FLeafImage; }
  void SetLeafImage(const std::string& v) { SetImage(FLeafImage, v); }
  void SetImages(const std::string& url);  // all three
  int Tag() const { return FTag; }
  void SetTag(int v) { FTag = v; }
  TStringList* Data() const { return const_cast<TStringList*>(&FData); }
  // Whether the item's children show when the page is rendered (the browser toggles it itself).
  bool Expanded() const { return FExpanded; }  // default True
  void SetExpanded(bool v) {
    if (v == FExpanded) return;
    FExpanded = v;
    Logged();
  }
  // A filtered-out item is not rendered, nor are its children; it keeps its place, index, name
  // and data, so that whatever refers to items by index still finds the same ones. Default False.
  bool FilteredOut() const { return FFilteredOut; }
  void SetFilteredOut(bool v);

  // Change log state (framework use): kLogNone unchanged since sent, kLogSet changed, kLogAdded
  // added since sent.
  enum : unsigned char { kLogNone, kLogSet, kLogAdded };
  unsigned char LogState() const { return FLog; }

 private:
  friend class TIWTreeView;
  TIWTreeView* FTree = nullptr;
  TIWTreeViewItem* FParent = nullptr;
  std::string FName;
  std::string FCaption;
  // Items are many and small, so what most of them share is not held by each: the font is made
  // when first asked for (until then the item has the default font), and image URLs, which are
  // the same for most items of a tree, are kept once by the tree.
  mutable std::unique_ptr<TIWFont> FFont;
  static inline const std::string kNoImage;
  const std::string* FCollapsedImage = &kNoImage;
  const std::string* FExpandedImage = &kNoImage;
  const std::string* FLeafImage = &kNoImage;
  int FTag = 0;
  TStringList FData;
  bool FExpanded = true;
  bool FFilteredOut = false;
  mutable int FIndexHint = 0;
  unsigned char FLog = kLogNone;
  const std::string* ImageText(const std::string& url);
  void SetImage(const std::string*& slot, const std::string& url);
  // Records that this item shows differently now (a no-op while the tree logs nothing).
  void Logged() const;
};

class TIWTreeView : public TIWControl {
  KALVO_CLASS(TIWTreeView, TIWControl)
  friend class TIWTreeViewItem;

  explicit TIWTreeView(TComponent* AOwner);
  ~TIWTreeView() override;

  void Render(TIWRenderContext& ctx, std::string& out) override;
  std::size_t RenderSizeHint() const override;

  // The tree's data as the browser reads it, one JSON object without spaces, `<` written as
  // \u003c so that it can stand inside a script element:
  //   {"gen":G,"indent":PX,"img":[[url,alt],...],"items":[REC,...]}
  // with the rendered items (neither filtered out nor under a filtered-out item) depth first, and
  //   REC = [name, level, caption, css, leaf, expanded, collapsed, flags]
  // (images as indexes into img, -1 for none; flags 1 = Expanded, 2 = the Selected item).
  void AppendItemsData(std::string& out) const;
  // One REC; `level` is 0 for a top-level item.
  void AppendItemRecord(std::string& out, const TIWTreeViewItem& item, int level) const;
  // The image table: every image URL the items were given since the last Clear, in the order
  // first given, with its description; an index into it stays valid until Clear.
  void AppendImageTable(std::string& out) const;
  bool HandlesEvent(const std::string& type) const override;
  void DispatchEvent(const std::string& type, TIWTreeViewItem* item, TStringList* params) override;

  int Count() const { return static_cast<int>(FItems.size()); }
  // EListError "List index out of bounds (<i>)" outside 0..Count()-1.
  TIWTreeViewItem* Items(int index) const;
  // Appends an item at top level (Parent nullptr) or under Parent, which must be an item of this
  // tree (EListError "Tree item belongs to another tree" otherwise).
  TIWTreeViewItem* Add(TIWTreeViewItem* Parent);
  // Deletes the item at index together with all its descendants; later items move up.
  void Delete(int index);
  void Clear();
  // The item of that Name, nullptr when none.
  TIWTreeViewItem* FindItem(const std::string& name) const;
  // Position of an item in the list, -1 when it is not one of this tree's.
  int IndexOf(const TIWTreeViewItem* item) const;
  // How often items were removed (Clear, Delete); rendered for the browser's expand states.
  unsigned Generation() const { return FGeneration; }

  TIWTreeViewItem* Selected() const { return FSelected; }
  // Selects Item (nullptr clears) and records its name; an item of another tree raises EListError.
  void SetSelected(TIWTreeViewItem* Item);
  const std::string& SelectedName() const { return FSelectedName; }

  bool AutoIndent() const { return FAutoIndent; }  // default True: children indented per level
  void SetAutoIndent(bool v);
  int ItemIndent() const { return FItemIndent; }  // pixels per level, default 16
  void SetItemIndent(int v);
  bool Frame() const { return FFrame; }  // draw a border, default False
  void SetFrame(bool v) { FFrame = v; }
  const TIWTreeItemClickEvent& OnTreeItemClick() const { return FOnTreeItemClick; }
  void SetOnTreeItemClick(TIWTreeItemClickEvent v) { FOnTreeItemClick = std::move(v); }

  // --- the change log since the items were last sent (framework use)
  // Whether anything about the items changed since ItemsSent.
  bool ItemsChanged() const {
    return FLogAll ? FLogDirty : !FLogItems.empty() || !FLogDeleted.empty();
  }
  // Whether only a whole new copy of the items describes the change (Clear, a filter change, a
  // renamed item, the indent, or nothing sent yet).
  bool ItemsChangedWhole() const { return FLogAll; }
  // Items changed or added since sent (in the order they were first logged) and the names of
  // the sent items deleted since (their descendants went with them).
  const std::vector<TIWTreeViewItem*>& LoggedItems() const { return FLogItems; }
  const std::vector<std::string>& DeletedNames() const { return FLogDeleted; }
  // The items as they are now are what the browser has: the log starts afresh.
  void ItemsSent();

 private:
  struct TChildIndex;
  void AppendItems(std::string& out, std::size_t index, const TChildIndex& children,
                   int level) const;
  std::unique_ptr<TChildIndex> BuildChildIndex(std::size_t& bytes) const;
  void Changed();  // the items were added or removed
  int ImageIndex(const std::string* url, int slot) const;
  std::vector<std::unique_ptr<TIWTreeViewItem>> FItems;
  int FNextNumber = 0;
  unsigned FGeneration = 0;  // counts Clear and Delete
  TIWTreeViewItem* FSelected = nullptr;
  std::string FSelectedName;
  bool FAutoIndent = true;
  int FItemIndent = 16;
  bool FFrame = false;
  TIWTreeItemClickEvent FOnTreeItemClick;
  // The image URLs the items show, each once, with its place in the image table; emptied by
  // Clear. Map nodes keep their address, which is what the items hold.
  std::unordered_map<std::string, int> FImages;
  std::vector<const std::string*> FImageList;  // the image table's order
  const std::string* FLastImage = nullptr;
  // The last image found per record slot (leaf, expanded, collapsed): most items share them.
  mutable const std::string* FFoundImage[3] = {nullptr, nullptr, nullptr};
  mutable int FFoundIndex[3] = {-1, -1, -1};
  // The CSS (as JSON text) of the last font a record wrote, and the font it is of.
  struct TFontCSS {
    bool Valid = false;
    std::string Name;
    int Size = 0;
    TFontStyles Style;
    TColor Color = clNone;
    std::string Json;
  };
  mutable TFontCSS FLastFont;
  // Counts additions and removals, so that the children index RenderSizeHint built is used by
  // the Render that follows only while it still fits.
  unsigned long long FVersion = 0;
  mutable std::unique_ptr<TChildIndex> FPendingIndex;
  mutable unsigned long long FPendingVersion = 0;
  // The change log (see the contract at the top). FLogAll: the next sending is a whole copy, so
  // nothing is logged per item; FLogDirty: something changed since then.
  bool FLogAll = true;
  bool FLogDirty = true;
  std::vector<TIWTreeViewItem*> FLogItems;
  std::vector<std::string> FLogDeleted;
  void LogItem(TIWTreeViewItem* item);
  void LogWhole();
};
