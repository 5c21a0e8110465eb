#include "platform/web/TreeView.h"

#include <unordered_map>

#include "platform/classes/Publish.h"
#include "platform/web/Html.h"
#include "platform/web/RenderContext.h"

KALVO_PUBLISH(TIWTreeViewItem) {
  c.Property("Caption", &TIWTreeViewItem::Caption, &TIWTreeViewItem::SetCaption);
  c.Property("Font", &TIWTreeViewItem::Font);
  c.Property("CollapsedImage", &TIWTreeViewItem::CollapsedImage,
             &TIWTreeViewItem::SetCollapsedImage);
  c.Property("ExpandedImage", &TIWTreeViewItem::ExpandedImage, &TIWTreeViewItem::SetExpandedImage);
  c.Property("LeafImage", &TIWTreeViewItem::LeafImage, &TIWTreeViewItem::SetLeafImage);
  c.Property("Tag", &TIWTreeViewItem::Tag, &TIWTreeViewItem::SetTag);
  c.Property("Expanded", &TIWTreeViewItem::Expanded, &TIWTreeViewItem::SetExpanded, true);
}

TIWTreeViewItem::~TIWTreeViewItem() = default;

int TIWTreeViewItem::Index() const {
  if (!FTree) return -1;
  const auto& items = FTree->FItems;
  if (FIndexHint >= 0 && FIndexHint < static_cast<int>(items.size()) &&
      items[FIndexHint].get() == this)
    return FIndexHint;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].get() == this) {
      FIndexHint = static_cast<int>(i);
      return FIndexHint;
    }
  return -1;
}

bool TIWTreeViewItem::HasChildren() const {
  if (!FTree) return false;
  for (const auto& it : FTree->FItems)
    if (it->FParent == this) return true;
  return false;
}

void TIWTreeViewItem::SetImages(const std::string& url) {
  FCollapsedImage = FExpandedImage = FLeafImage = url;
}

KALVO_PUBLISH(TIWTreeView) {
  c.Property("AutoIndent", &TIWTreeView::AutoIndent, &TIWTreeView::SetAutoIndent, true);
  c.Property("ItemIndent", &TIWTreeView::ItemIndent, &TIWTreeView::SetItemIndent, 16);
  c.Property("Frame", &TIWTreeView::Frame, &TIWTreeView::SetFrame);
  c.Property("OnTreeItemClick", &TIWTreeView::OnTreeItemClick, &TIWTreeView::SetOnTreeItemClick);
}

TIWTreeView::TIWTreeView(TComponent* AOwner) : TIWControl(AOwner) {}
TIWTreeView::~TIWTreeView() = default;

TIWTreeViewItem* TIWTreeView::Items(int index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FItems[index].get();
}

TIWTreeViewItem* TIWTreeView::Add(TIWTreeViewItem* Parent) {
  if (Parent && Parent->FTree != this) throw EListError("Tree item belongs to another tree");
  auto item = std::make_unique<TIWTreeViewItem>();
  item->FTree = this;
  item->FParent = Parent;
  item->FName = Name() + std::to_string(FNextNumber++);
  item->FIndexHint = Count();
  FItems.push_back(std::move(item));
  return FItems.back().get();
}

void TIWTreeView::Delete(int index) {
  TIWTreeViewItem* root = Items(index);
  // Mark the item and its descendants in one pass: a descendant always comes after its parent in
  // the list, because an item can only be added under an existing one.
  std::unordered_map<const TIWTreeViewItem*, bool> doomed{{root, true}};
  for (std::size_t i = static_cast<std::size_t>(index) + 1; i < FItems.size(); ++i)
    if (FItems[i]->FParent && doomed.count(FItems[i]->FParent)) doomed[FItems[i].get()] = true;
  if (FSelected && doomed.count(FSelected)) SetSelected(nullptr);
  std::vector<std::unique_ptr<TIWTreeViewItem>> kept;
  kept.reserve(FItems.size() - doomed.size());
  for (auto& it : FItems)
    if (!doomed.count(it.get())) kept.push_back(std::move(it));
  FItems = std::move(kept);
}

void TIWTreeView::Clear() {
  FSelected = nullptr;
  FSelectedName.clear();
  FItems.clear();
  FNextNumber = 0;
}

TIWTreeViewItem* TIWTreeView::FindItem(const std::string& name) const {
  for (const auto& it : FItems)
    if (it->FName == name) return it.get();
  return nullptr;
}

int TIWTreeView::IndexOf(const TIWTreeViewItem* item) const {
  if (!item || item->FTree != this) return -1;
  return item->Index();
}

void TIWTreeView::SetSelected(TIWTreeViewItem* Item) {
  if (Item && Item->FTree != this) throw EListError("Tree item belongs to another tree");
  FSelected = Item;
  FSelectedName = Item ? Item->FName : std::string();
}

bool TIWTreeView::HandlesEvent(const std::string& type) const {
  return type == "itemclick" && static_cast<bool>(FOnTreeItemClick);
}

void TIWTreeView::DispatchEvent(const std::string& type, TIWTreeViewItem* item, TStringList*) {
  if (type == "itemclick" && item && FOnTreeItemClick) FOnTreeItemClick(this, item);
}

void TIWTreeView::Render(TIWRenderContext& ctx, std::string& out) {
  std::string extra = "overflow:auto;box-sizing:border-box;";
  if (FFrame) extra += "border:1px solid #808080;";
  out += "<div";
  RenderOpenAttributes(ctx, out, "iw-tree", extra, false);
  if (HandlesEvent("itemclick")) out += " data-iw-events=\"itemclick\"";
  if (!IsEnabledOnPage()) out += " data-iw-disabled=\"1\"";
  out += ">";
  // Children lists by position, built once so a large tree renders in linear time.
  std::unordered_map<const TIWTreeViewItem*, std::size_t> pos;
  pos.reserve(FItems.size());
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    pos[FItems[i].get()] = i;
    FItems[i]->FIndexHint = static_cast<int>(i);
  }
  std::vector<std::vector<std::size_t>> children(FItems.size() + 1);
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    const TIWTreeViewItem* p = FItems[i]->FParent;
    children[p ? pos[p] : FItems.size()].push_back(i);
  }
  out += "<ul class=\"iw-tree-list iw-tree-root\">";
  for (std::size_t i : children[FItems.size()]) RenderItem(ctx, out, i, children, 0);
  out += "</ul></div>";
}

void TIWTreeView::RenderItem(TIWRenderContext& ctx, std::string& out, std::size_t index,
                             const std::vector<std::vector<std::size_t>>& children,
                             int level) const {
  const TIWTreeViewItem& it = *FItems[index];
  const auto& kids = children[index];
  bool hasKids = !kids.empty();
  out += "<li class=\"iw-tree-node";
  if (hasKids && !it.FExpanded) out += " iw-collapsed";
  out += "\">";
  if (hasKids) {
    out += "<span class=\"iw-tree-toggle\" data-img-expanded=\"";
    AppendHTMLEscaped(out, it.FExpandedImage);
    out += "\" data-img-collapsed=\"";
    AppendHTMLEscaped(out, it.FCollapsedImage);
    out += "\"></span>";
  } else {
    out += "<span class=\"iw-tree-spacer\"></span>";
  }
  const std::string& img =
      hasKids ? (it.FExpanded ? it.FExpandedImage : it.FCollapsedImage) : it.FLeafImage;
  if (!img.empty()) {
    out += "<img class=\"iw-tree-img\" width=\"16\" height=\"16\" alt=\"\" src=\"";
    AppendHTMLEscaped(out, img);
    out += "\">";
  }
  out += "<a href=\"#\" class=\"iw-tree-item\" id=\"";
  AppendHTMLEscaped(out, it.FName);
  out += "\" data-iw-item=\"";
  AppendHTMLEscaped(out, it.FName);
  out += "\"";
  std::string css = it.FFont.CSS();
  if (!css.empty()) {
    out += " style=\"";
    AppendHTMLEscaped(out, css);
    out += "\"";
  }
  out += ">";
  out += it.FCaption;  // HTML by contract: the caller escaped what came from data
  out += "</a>";
  if (hasKids) {
    out += "<ul class=\"iw-tree-list\" style=\"padding-left:" +
           std::to_string(FAutoIndent ? FItemIndent : 0) + "px\">";
    for (std::size_t k : kids) RenderItem(ctx, out, k, children, level + 1);
    out += "</ul>";
  }
  out += "</li>";
}
