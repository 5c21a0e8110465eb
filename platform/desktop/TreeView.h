// SPDX-License-Identifier: Apache-2.0
// TTreeView and its nodes: a desktop tree whose nodes carry a text, an image index and a
// selected-image index into the tree's image list.
//
// Contracts:
// - The tree owns its nodes (TTreeNodes); a node lives until the tree is cleared or destroyed.
// - A node's absolute index is its position in the depth-first order of the whole tree (each
//   node before its children, children before the next sibling); Item(i) answers the node at that
//   position, nullptr outside 0..Count()-1.
// - AlphaSort orders every level by text (byte order of the UTF-8 text, stable), so absolute
//   indexes change with it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <kalvo/platform/desktop/Forms.h>

class TTreeView;
class QTreeWidgetItem;

class TTreeNode {
 public:
  TTreeNode(const TTreeNode&) = delete;
  TTreeNode& operator=(const TTreeNode&) = delete;
  ~TTreeNode();

  const std::string& Text() const { return FText; }
  void SetText(const std::string& v);
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int v);
  int SelectedIndex() const { return FSelectedIndex; }
  void SetSelectedIndex(int v);
  // Free for the caller (the design tool keeps what a node stands for).
  std::string Data;

  TTreeNode* Parent() const { return FParent; }
  TTreeNode* getFirstChild() const { return FChildren.empty() ? nullptr : FChildren[0].get(); }
  TTreeNode* getNextSibling() const;
  int Count() const { return static_cast<int>(FChildren.size()); }
  TTreeNode* Item(int index) const;  // nullptr outside 0..Count()-1
  int Level() const;
  int AbsoluteIndex() const;
  bool Selected() const;
  void Expand(bool Recurse);
  TTreeView* TreeView() const { return FTree; }

 private:
  friend class TTreeNodes;
  friend class TTreeView;
  TTreeNode(TTreeView* tree, TTreeNode* parent, std::string text);
  void UpdateIcon();
  TTreeView* FTree;
  TTreeNode* FParent;
  std::vector<std::unique_ptr<TTreeNode>>* Siblings() const;
  std::vector<std::unique_ptr<TTreeNode>> FChildren;
  std::string FText;
  int FImageIndex = -1;
  int FSelectedIndex = -1;
  QTreeWidgetItem* FItem = nullptr;
};

class TTreeNodes {
 public:
  explicit TTreeNodes(TTreeView* tree) : FTree(tree) {}
  TTreeNodes(const TTreeNodes&) = delete;
  TTreeNodes& operator=(const TTreeNodes&) = delete;

  int Count() const;
  TTreeNode* GetFirstNode() const { return FRoots.empty() ? nullptr : FRoots[0].get(); }
  TTreeNode* Item(int absoluteIndex) const;
  // Adds a node at the end of Sibling's level (the top level when Sibling is nullptr).
  TTreeNode* Add(TTreeNode* Sibling, const std::string& Text);
  // Adds a node as the last child of Parent (at the top level when Parent is nullptr).
  TTreeNode* AddChild(TTreeNode* Parent, const std::string& Text);
  // Removes Node with its children (a node of another tree is left alone); Node is gone after.
  void Delete(TTreeNode* Node);
  void Clear();

 private:
  friend class TTreeView;
  friend class TTreeNode;
  TTreeView* FTree;
  std::vector<std::unique_ptr<TTreeNode>> FRoots;
};

class TTreeView : public TControl {
  KALVO_CLASS(TTreeView, TControl)

  explicit TTreeView(TComponent* AOwner);
  ~TTreeView() override;

  TTreeNodes* Items() { return &FNodes; }
  const TTreeNodes* Items() const { return &FNodes; }
  TImageList* Images() const { return FImages; }
  void SetImages(TImageList* v);
  TTreeNode* Selected() const { return FSelected; }
  void Select(TTreeNode* Node);
  void FullExpand();
  void AlphaSort();
  // Fires after the selection changed.
  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent v) { FOnChange = std::move(v); }

  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TTreeNode;
  friend class TTreeNodes;
  TTreeNode* NodeOf(QTreeWidgetItem* item) const;
  void Detached(TTreeNode* node);
  TTreeNodes FNodes{this};
  TImageList* FImages = nullptr;
  TTreeNode* FSelected = nullptr;
  bool FSyncing = false;
  TNotifyEvent FOnChange;
};
