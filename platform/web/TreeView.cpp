#include "platform/web/TreeView.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/classes/Publish.h"
#include "platform/web/Html.h"
#include "platform/web/ImageText.h"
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
  const std::string* image = ImageText(url);
  if (FCollapsedImage == image && FExpandedImage == image && FLeafImage == image) return;
  FCollapsedImage = FExpandedImage = FLeafImage = image;
  Logged();
}

void TIWTreeViewItem::SetImage(const std::string*& slot, const std::string& url) {
  const std::string* image = ImageText(url);
  if (slot == image) return;
  slot = image;
  Logged();
}

TIWFont* TIWTreeViewItem::Font() const {
  if (!FFont) FFont = std::make_unique<TIWFont>();
  // Handed out for writing: whoever asks may change what the item shows.
  Logged();
  return FFont.get();
}

void TIWTreeViewItem::SetName(const std::string& v) {
  if (v == FName) return;
  // The browser knows a sent item by its old name only.
  if (FTree && FLog != kLogAdded) FTree->LogWhole();
  FName = v;
}

void TIWTreeViewItem::SetFilteredOut(bool v) {
  if (v == FFilteredOut) return;
  FFilteredOut = v;
  // Items appear and vanish in the middle of the order: a whole copy says it in one go.
  if (FTree) FTree->LogWhole();
}

void TIWTreeViewItem::Logged() const {
  if (FTree && !FTree->FLogAll && FLog == kLogNone)
    FTree->LogItem(const_cast<TIWTreeViewItem*>(this));
}

const std::string* TIWTreeViewItem::ImageText(const std::string& url) {
  if (url.empty()) return &kNoImage;
  if (FTree) {
    // Items are usually given the same image one after the other.
    if (FTree->FLastImage && *FTree->FLastImage == url) return FTree->FLastImage;
    auto [at, added] = FTree->FImages.insert(url);
    FTree->FLastImage = &*at;
    if (added) FTree->FImageOrder.push_back(FTree->FLastImage);
    return FTree->FLastImage;
  }
  // An item outside a tree (made by the class registry) keeps its URLs in one shared set.
  static std::mutex lock;
  static std::unordered_set<std::string> images;
  std::lock_guard guard(lock);
  return &*images.insert(url).first;
}

KALVO_PUBLISH(TIWTreeView) {
  c.Property("AutoIndent", &TIWTreeView::AutoIndent, &TIWTreeView::SetAutoIndent, true);
  c.Property("ItemIndent", &TIWTreeView::ItemIndent, &TIWTreeView::SetItemIndent, 16);
  c.Property("Frame", &TIWTreeView::Frame, &TIWTreeView::SetFrame);
  c.Property("OnTreeItemClick", &TIWTreeView::OnTreeItemClick, &TIWTreeView::SetOnTreeItemClick);
}

// Each item's children as a slice of one flat array, in list order: Items[First[i] .. First[i + 1])
// are the children of item i, and slot Count() holds the top-level items. Built once per render
// from the parents' positions, so that a large tree renders in linear time without an allocation
// per item.
struct TIWTreeView::TChildIndex {
  std::vector<std::size_t> First;
  std::vector<std::size_t> Items;
  std::string ListOpen;  // the nested list's opening tag, the same for every level
  bool HasChildren(std::size_t i) const { return First[i + 1] > First[i]; }
  // Item markup by what it depends on: the images (the tree keeps each URL once, so their
  // addresses tell them apart) and the shape (leaf, expanded or collapsed). Text runs up to the
  // item's own attributes, Image is the icon inside the item. A tree has few combinations; past
  // kMaxHeads the markup is built for each item.
  struct THead {
    const std::string* Expanded;
    const std::string* Collapsed;
    const std::string* Leaf;
    int Shape;
    std::string Text;
    std::string Image;
  };
  static constexpr std::size_t kMaxHeads = 16;
  std::vector<THead> Heads;
  THead Scratch;
  // The one item that is a Tab stop (the selected one, else the first): Count() when none.
  std::size_t TabStop = 0;
};

TIWTreeView::TIWTreeView(TComponent* AOwner) : TIWControl(AOwner) {}
TIWTreeView::~TIWTreeView() = default;

TIWTreeViewItem* TIWTreeView::Items(int index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FItems[index].get();
}

TIWTreeViewItem* TIWTreeView::Add(TIWTreeViewItem* Parent) {
  if (Parent && Parent->FTree != this) throw EListError("Tree item belongs to another tree");
  // Default-initialised rather than value-initialised: the members initialise themselves, and
  // zeroing the whole object first would touch its memory twice.
  std::unique_ptr<TIWTreeViewItem> item(new TIWTreeViewItem);
  item->FTree = this;
  item->FParent = Parent;
  // Built in place: the tree name and the number, without the temporaries of operator+.
  char number[16];
  auto end = std::to_chars(number, number + sizeof number, FNextNumber++).ptr;
  item->FName.reserve(Name().size() + static_cast<std::size_t>(end - number));
  item->FName += Name();
  item->FName.append(number, end);
  item->FIndexHint = Count();
  if (!FLogAll) {
    item->FLog = TIWTreeViewItem::kLogAdded;
    FLogItems.push_back(item.get());
  }
  FLogDirty = true;
  FItems.push_back(std::move(item));
  ++FVersion;  // Changed(), without a call per item
  if (FPendingIndex) FPendingIndex.reset();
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
  if (!FLogAll) {
    // Items added since sent the browser never saw; the root of what it saw goes with a name.
    // (A filtered-out one the browser doesn't have either.)
    bool shown = true;
    for (const TIWTreeViewItem* p = root; p; p = p->FParent) shown = shown && !p->FFilteredOut;
    if (root->FLog != TIWTreeViewItem::kLogAdded && shown) FLogDeleted.push_back(root->FName);
    FLogItems.erase(std::remove_if(FLogItems.begin(), FLogItems.end(),
                                   [&](TIWTreeViewItem* it) { return doomed.count(it) > 0; }),
                    FLogItems.end());
  }
  FLogDirty = true;
  std::vector<std::unique_ptr<TIWTreeViewItem>> kept;
  kept.reserve(FItems.size() - doomed.size());
  for (auto& it : FItems)
    if (!doomed.count(it.get())) kept.push_back(std::move(it));
  FItems = std::move(kept);
  ++FGeneration;
  Changed();
}

void TIWTreeView::Clear() {
  // While the logged items still exist: the log is reset through them.
  LogWhole();
  FSelected = nullptr;
  FSelectedName.clear();
  FItems.clear();
  FNextNumber = 0;
  ++FGeneration;
  Changed();
  FImages.clear();
  FImageOrder.clear();
  FLastImage = nullptr;
}

void TIWTreeView::LogItem(TIWTreeViewItem* item) {
  item->FLog = TIWTreeViewItem::kLogSet;
  FLogItems.push_back(item);
  FLogDirty = true;
}

void TIWTreeView::LogWhole() {
  for (TIWTreeViewItem* it : FLogItems) it->FLog = TIWTreeViewItem::kLogNone;
  FLogItems.clear();
  FLogDeleted.clear();
  FLogAll = true;
  FLogDirty = true;
}

void TIWTreeView::ItemsSent() {
  for (TIWTreeViewItem* it : FLogItems) it->FLog = TIWTreeViewItem::kLogNone;
  FLogItems.clear();
  FLogDeleted.clear();
  FLogAll = false;
  FLogDirty = false;
}

void TIWTreeView::SetAutoIndent(bool v) {
  if (v == FAutoIndent) return;
  FAutoIndent = v;
  LogWhole();
}

void TIWTreeView::SetItemIndent(int v) {
  if (v == FItemIndent) return;
  FItemIndent = v;
  LogWhole();
}

int TIWTreeView::ImageIndex(const std::string* url) const {
  if (!url || url->empty()) return -1;
  for (std::size_t i = 0; i < FImageOrder.size(); ++i)
    if (FImageOrder[i] == url) return static_cast<int>(i);
  return -1;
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
  if (Item != FSelected) {
    if (FSelected) FSelected->Logged();
    if (Item) Item->Logged();
  }
  FSelected = Item;
  FSelectedName = Item ? Item->FName : std::string();
}

bool TIWTreeView::HandlesEvent(const std::string& type) const {
  return type == "itemclick" && static_cast<bool>(FOnTreeItemClick);
}

void TIWTreeView::DispatchEvent(const std::string& type, TIWTreeViewItem* item, TStringList*) {
  if (type == "itemclick" && item && FOnTreeItemClick) FOnTreeItemClick(this, item);
}

std::unique_ptr<TIWTreeView::TChildIndex> TIWTreeView::BuildChildIndex(std::size_t& bytes) const {
  // One walk over the items (each is a cache miss in a large tree) gives both the children lists
  // and the size estimate. The fixed markup of a leaf is about 236 bytes with its roles and level
  // (8 more are left for its icon's description), an item with children about 140 more; the
  // names go into the page twice (id and data attribute). Parents are counted
  // once per run of their children: exact for trees built parent by parent, an overestimate
  // otherwise.
  const std::size_t n = FItems.size();
  auto children = std::make_unique<TChildIndex>();
  std::vector<std::size_t> parentOf(n);
  children->First.assign(n + 2, 0);
  bytes = 512;
  const TIWTreeViewItem* lastParent = nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    const TIWTreeViewItem& it = *FItems[i];
    // A parent comes before its children, so its position is already refreshed here.
    it.FIndexHint = static_cast<int>(i);
    const TIWTreeViewItem* p = it.FParent;
    parentOf[i] = p ? static_cast<std::size_t>(p->FIndexHint) : n;
    ++children->First[parentOf[i] + 1];
    bytes += 244 + it.FCaption.size() + 2 * it.FName.size() + it.FLeafImage->size();
    if (it.FFont) bytes += 64 + it.FFont->Name().size();
    if (p && p != lastParent) {
      bytes += 140 + p->FExpandedImage->size() + p->FCollapsedImage->size();
      lastParent = p;
    }
  }
  for (std::size_t k = 1; k < n + 2; ++k) children->First[k] += children->First[k - 1];
  children->Items.resize(n);
  std::vector<std::size_t> next(children->First.begin(), children->First.end() - 1);
  for (std::size_t i = 0; i < n; ++i) children->Items[next[parentOf[i]]++] = i;
  return children;
}

std::size_t TIWTreeView::RenderSizeHint() const {
  // The index is kept for the Render that follows, unless the items change in between.
  std::size_t bytes = 0;
  FPendingIndex = BuildChildIndex(bytes);
  FPendingVersion = FVersion;
  return bytes;
}

void TIWTreeView::Changed() {
  ++FVersion;
  FPendingIndex.reset();
}

void TIWTreeView::Render(TIWRenderContext& ctx, std::string& out) {
  std::string extra = "overflow:auto;box-sizing:border-box;";
  if (FFrame) extra += "border:1px solid #808080;";
  out += "<div";
  RenderOpenAttributes(ctx, out, "iw-tree", extra, false);
  out += " role=\"tree\"";
  out += LabelledByAttribute(ctx);
  if (HandlesEvent("itemclick")) out += " data-iw-events=\"itemclick\"";
  if (!IsEnabledOnPage()) out += " data-iw-disabled=\"1\" aria-disabled=\"true\"";
  if (FGeneration > 0) out += " data-iw-gen=\"" + std::to_string(FGeneration) + "\"";
  out += ">";
  ctx.AppendTreeData(*this, out);
  out += "</div>";
}

void TIWTreeView::AppendItemsHtml(std::string& out) const {
  const std::size_t n = FItems.size();
  std::unique_ptr<TChildIndex> index = std::move(FPendingIndex);
  if (!index || FPendingVersion != FVersion) {
    std::size_t bytes = 0;
    index = BuildChildIndex(bytes);
  }
  TChildIndex& children = *index;
  children.ListOpen = "<ul class=\"iw-tree-list\" role=\"group\" style=\"padding-left:" +
                      std::to_string(FAutoIndent ? FItemIndent : 0) + "px\">";
  // The browser moves the Tab stop with the arrow keys from here on.
  children.TabStop = FSelected && FSelected->FTree == this
                         ? static_cast<std::size_t>(FSelected->Index())
                     : children.First[n + 1] > children.First[n] ? children.Items[children.First[n]]
                                                                 : n;
  // The lists are only the layout: the tree's structure is in the items' levels.
  out += "<ul class=\"iw-tree-list iw-tree-root\" role=\"none\">";
  for (std::size_t k = children.First[n]; k < children.First[n + 1]; ++k)
    if (!FItems[children.Items[k]]->FFilteredOut) RenderItem(out, children.Items[k], children, 0);
  out += "</ul>";
}

void TIWTreeView::AppendItemHead(std::string& out, std::string& image, const TIWTreeViewItem& it,
                                 int shape) {
  // The toggle is what the mouse uses; the keyboard and assistive technology expand and collapse
  // the item itself (aria-expanded), so the toggle is hidden from them.
  if (shape != 0) {
    out += shape == 1 ? "<li class=\"iw-tree-node\" role=\"none\"><span class=\"iw-tree-toggle\" "
                        "aria-hidden=\"true\" data-img-expanded=\""
                      : "<li class=\"iw-tree-node iw-collapsed\" role=\"none\"><span "
                        "class=\"iw-tree-toggle\" aria-hidden=\"true\" data-img-expanded=\"";
    AppendHTMLEscaped(out, *it.FExpandedImage);
    out += "\" data-img-collapsed=\"";
    AppendHTMLEscaped(out, *it.FCollapsedImage);
    out += "\"></span>";
  } else {
    out += "<li class=\"iw-tree-node\" role=\"none\"><span class=\"iw-tree-spacer\"></span>";
  }
  out += "<a class=\"iw-tree-item\" role=\"treeitem\"";
  if (shape != 0) out += shape == 1 ? " aria-expanded=\"true\"" : " aria-expanded=\"false\"";
  const std::string& img = shape == 0   ? *it.FLeafImage
                           : shape == 1 ? *it.FExpandedImage
                                        : *it.FCollapsedImage;
  if (!img.empty()) {
    // Inside the item, so that what the icon tells (a user, a group, ...) is part of its name.
    image += "<img class=\"iw-tree-img\" width=\"16\" height=\"16\" alt=\"";
    AppendHTMLEscaped(image, ImageDescription(img));
    image += "\" src=\"";
    AppendHTMLEscaped(image, img);
    image += "\">";
  }
}

void TIWTreeView::RenderItem(std::string& out, std::size_t index, TChildIndex& children,
                             int level) const {
  // This runs once per item, and a large tree has a hundred thousand: the markup before the id
  // is built once per combination of images and shape, and the rest goes out in few appends.
  const TIWTreeViewItem& it = *FItems[index];
  bool hasKids = false;
  for (std::size_t k = children.First[index]; k < children.First[index + 1] && !hasKids; ++k)
    hasKids = !FItems[children.Items[k]]->FFilteredOut;
  int shape = !hasKids ? 0 : it.FExpanded ? 1 : 2;
  const std::string* expanded = shape ? it.FExpandedImage : nullptr;
  const std::string* collapsed = shape ? it.FCollapsedImage : nullptr;
  const std::string* leaf = shape ? nullptr : it.FLeafImage;
  const TChildIndex::THead* head = nullptr;
  for (const auto& h : children.Heads)
    if (h.Shape == shape && h.Expanded == expanded && h.Collapsed == collapsed && h.Leaf == leaf) {
      head = &h;
      break;
    }
  if (!head) {
    if (children.Heads.size() < TChildIndex::kMaxHeads) {
      children.Heads.push_back({expanded, collapsed, leaf, shape, std::string(), std::string()});
      AppendItemHead(children.Heads.back().Text, children.Heads.back().Image, it, shape);
      head = &children.Heads.back();
    } else {
      children.Scratch.Text.clear();
      children.Scratch.Image.clear();
      AppendItemHead(children.Scratch.Text, children.Scratch.Image, it, shape);
      head = &children.Scratch;
    }
  }
  out += head->Text;
  if (&it == FSelected) out += " aria-selected=\"true\"";
  if (index == children.TabStop) out += " tabindex=\"0\"";
  char digits[16];
  auto end = std::to_chars(digits, digits + sizeof digits, level + 1).ptr;
  out += " aria-level=\"";
  out.append(digits, end);
  out += "\" id=\"";
  // The name is escaped once and its escaped form copied for the second attribute.
  std::size_t nameAt = out.size();
  AppendHTMLEscaped(out, it.FName);
  std::size_t nameLength = out.size() - nameAt;
  out += "\" data-iw-item=\"";
  out.append(out, nameAt, nameLength);
  std::string css = it.FFont ? it.FFont->CSS() : std::string();
  if (!css.empty()) {
    out += "\" style=\"";
    AppendHTMLEscaped(out, css);
  }
  out += "\">";
  out += head->Image;
  out += it.FCaption;  // HTML by contract: the caller escaped what came from data
  if (hasKids) {
    out += "</a>";
    out += children.ListOpen;
    for (std::size_t k = children.First[index]; k < children.First[index + 1]; ++k)
      if (!FItems[children.Items[k]]->FFilteredOut)
        RenderItem(out, children.Items[k], children, level + 1);
    out += "</ul></li>";
  } else {
    out += "</a></li>";
  }
}
