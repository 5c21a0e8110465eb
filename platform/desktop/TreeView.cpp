// SPDX-License-Identifier: Apache-2.0
// The tree keeps its own node structure (the one the callers walk) and mirrors it into a
// QTreeWidget, item for item.
#include <kalvo/platform/desktop/TreeView.h>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QIcon>
#include <QPixmap>
#include <QTreeWidget>
#include <algorithm>

#include <kalvo/platform/classes/Publish.h>

namespace {

class TTreeWidget : public QTreeWidget {
 public:
  explicit TTreeWidget(TTreeView* tree) : FTree(tree) {}

 protected:
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    QTreeWidget::mouseDoubleClickEvent(e);
    FTree->DblClick();
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    if (QTreeWidgetItem* item = itemAt(e->pos())) setCurrentItem(item);
    if (FTree->PopupMenu()) FTree->PopupMenu()->Popup(e->globalPos().x(), e->globalPos().y());
  }

 private:
  TTreeView* FTree;
};

QIcon IconFor(TImageList* images, int index, int selectedIndex) {
  QIcon icon;
  if (!images) return icon;
  auto add = [&](int i, QIcon::Mode mode) {
    if (i < 0 || i >= images->Count()) return;
    const std::string& b = images->ImageBytes(i);
    QPixmap pix;
    pix.loadFromData(reinterpret_cast<const uchar*>(b.data()), static_cast<uint>(b.size()));
    icon.addPixmap(pix.scaled(images->Width(), images->Height()), mode);
  };
  add(index, QIcon::Normal);
  add(selectedIndex >= 0 ? selectedIndex : index, QIcon::Selected);
  return icon;
}

}  // namespace

// ---- TTreeNode

TTreeNode::TTreeNode(TTreeView* tree, TTreeNode* parent, std::string text)
    : FTree(tree), FParent(parent), FText(std::move(text)) {
  FItem = new QTreeWidgetItem();
  FItem->setText(0, QString::fromStdString(FText));
}

TTreeNode::~TTreeNode() {
  FTree->Detached(this);
  FChildren.clear();
  delete FItem;  // takes itself out of its parent item or the widget
}

void TTreeNode::SetText(const std::string& v) {
  FText = v;
  FItem->setText(0, QString::fromStdString(v));
}
void TTreeNode::SetImageIndex(int v) {
  FImageIndex = v;
  UpdateIcon();
}
void TTreeNode::SetSelectedIndex(int v) {
  FSelectedIndex = v;
  UpdateIcon();
}
void TTreeNode::UpdateIcon() {
  FItem->setIcon(0, IconFor(FTree->Images(), FImageIndex, FSelectedIndex));
}

std::vector<std::unique_ptr<TTreeNode>>* TTreeNode::Siblings() const {
  return FParent ? &FParent->FChildren : &FTree->FNodes.FRoots;
}

TTreeNode* TTreeNode::getNextSibling() const {
  auto* s = Siblings();
  for (std::size_t i = 0; i + 1 < s->size(); ++i)
    if ((*s)[i].get() == this) return (*s)[i + 1].get();
  return nullptr;
}
TTreeNode* TTreeNode::Item(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return FChildren[static_cast<std::size_t>(index)].get();
}
int TTreeNode::Level() const { return FParent ? FParent->Level() + 1 : 0; }
int TTreeNode::AbsoluteIndex() const {
  int i = 0;
  for (TTreeNode* n = FTree->FNodes.GetFirstNode(); n; ++i) {
    if (n == this) return i;
    if (n->getFirstChild()) {
      n = n->getFirstChild();
      continue;
    }
    while (n && !n->getNextSibling()) n = n->FParent;
    if (n) n = n->getNextSibling();
  }
  return -1;
}
bool TTreeNode::Selected() const { return FTree->Selected() == this; }
void TTreeNode::Expand(bool Recurse) {
  FItem->setExpanded(true);
  if (Recurse)
    for (auto& c : FChildren) c->Expand(true);
}

// ---- TTreeNodes

int TTreeNodes::Count() const {
  int n = 0;
  std::function<void(const std::vector<std::unique_ptr<TTreeNode>>&)> count =
      [&](const std::vector<std::unique_ptr<TTreeNode>>& v) {
        for (auto& c : v) {
          ++n;
          count(c->FChildren);
        }
      };
  count(FRoots);
  return n;
}

TTreeNode* TTreeNodes::Item(int absoluteIndex) const {
  if (absoluteIndex < 0) return nullptr;
  int i = 0;
  for (TTreeNode* n = GetFirstNode(); n; ++i) {
    if (i == absoluteIndex) return n;
    if (n->getFirstChild()) {
      n = n->getFirstChild();
      continue;
    }
    while (n && !n->getNextSibling()) n = n->Parent();
    if (n) n = n->getNextSibling();
  }
  return nullptr;
}

TTreeNode* TTreeNodes::Add(TTreeNode* Sibling, const std::string& Text) {
  return AddChild(Sibling ? Sibling->Parent() : nullptr, Text);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* Parent, const std::string& Text) {
  auto node = std::unique_ptr<TTreeNode>(new TTreeNode(FTree, Parent, Text));
  TTreeNode* raw = node.get();
  auto* w = static_cast<QTreeWidget*>(FTree->Widget());
  FTree->FSyncing = true;
  if (Parent) {
    Parent->FItem->addChild(raw->FItem);
    Parent->FChildren.push_back(std::move(node));
  } else {
    w->addTopLevelItem(raw->FItem);
    FRoots.push_back(std::move(node));
  }
  FTree->FSyncing = false;
  return raw;
}

void TTreeNodes::Delete(TTreeNode* Node) {
  if (!Node || Node->FTree != FTree) return;
  auto* siblings = Node->Siblings();
  auto it = std::find_if(siblings->begin(), siblings->end(),
                         [Node](const std::unique_ptr<TTreeNode>& n) { return n.get() == Node; });
  if (it == siblings->end()) return;
  FTree->FSyncing = true;
  siblings->erase(it);
  FTree->FSyncing = false;
}

void TTreeNodes::Clear() {
  FTree->FSyncing = true;
  FRoots.clear();
  FTree->FSyncing = false;
}

// ---- TTreeView

KALVO_PUBLISH(TTreeView) {
  c.Property("Images", &TTreeView::Images, &TTreeView::SetImages);
  c.Property("OnChange", &TTreeView::OnChange, &TTreeView::SetOnChange);
}

TTreeView::TTreeView(TComponent* AOwner) : TControl(AOwner) {
  auto* w = new TTreeWidget(this);
  w->setHeaderHidden(true);
  w->setColumnCount(1);
  // A long text scrolls sideways instead of being cut off at the tree's edge.
  w->header()->setStretchLastSection(false);
  w->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  w->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QObject::connect(w, &QTreeWidget::currentItemChanged,
                   [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
                     if (FSyncing) return;
                     FSelected = NodeOf(item);
                     if (FOnChange) FOnChange(this);
                   });
  InitWidget(w);
}

TTreeView::~TTreeView() {
  Widget()->blockSignals(true);
  FSyncing = true;
  FNodes.FRoots.clear();
  SetImages(nullptr);
}

void TTreeView::SetImages(TImageList* v) {
  if (FImages) FImages->RemoveFreeNotification(this);
  FImages = v;
  if (FImages) FImages->FreeNotification(this);
  for (int i = 0, n = FNodes.Count(); i < n; ++i) FNodes.Item(i)->UpdateIcon();
  if (FImages)
    static_cast<QTreeWidget*>(Widget())->setIconSize(QSize(FImages->Width(), FImages->Height()));
}

void TTreeView::Notification(TComponent* AComponent, TOperation Operation) {
  TControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FImages) FImages = nullptr;
}

TTreeNode* TTreeView::NodeOf(QTreeWidgetItem* item) const {
  if (!item) return nullptr;
  for (int i = 0, n = FNodes.Count(); i < n; ++i)
    if (FNodes.Item(i)->FItem == item) return FNodes.Item(i);
  return nullptr;
}

void TTreeView::Detached(TTreeNode* node) {
  if (FSelected == node) FSelected = nullptr;
}

void TTreeView::Select(TTreeNode* Node) {
  FSelected = Node;
  static_cast<QTreeWidget*>(Widget())->setCurrentItem(Node ? Node->FItem : nullptr);
  FSelected = Node;
}

void TTreeView::FullExpand() {
  for (auto& n : FNodes.FRoots) n->Expand(true);
}

void TTreeView::AlphaSort() {
  FSyncing = true;
  auto* w = static_cast<QTreeWidget*>(Widget());
  std::function<void(std::vector<std::unique_ptr<TTreeNode>>&, TTreeNode*)> sortLevel =
      [&](std::vector<std::unique_ptr<TTreeNode>>& v, TTreeNode* parent) {
        std::stable_sort(v.begin(), v.end(),
                         [](const auto& a, const auto& b) { return a->Text() < b->Text(); });
        // Re-order the widget's items the same way, keeping each item's own children.
        for (auto& n : v) {
          bool expanded = n->FItem->isExpanded();
          if (parent)
            parent->FItem->removeChild(n->FItem);
          else
            w->takeTopLevelItem(w->indexOfTopLevelItem(n->FItem));
          if (parent)
            parent->FItem->addChild(n->FItem);
          else
            w->addTopLevelItem(n->FItem);
          n->FItem->setExpanded(expanded);
        }
        for (auto& n : v) sortLevel(n->FChildren, n.get());
      };
  sortLevel(FNodes.FRoots, nullptr);
  if (FSelected) w->setCurrentItem(FSelected->FItem);
  FSyncing = false;
}
