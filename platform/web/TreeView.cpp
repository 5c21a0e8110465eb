// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/TreeView.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>

#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/web/Html.h>
#include <kalvo/platform/web/ImageText.h>
#include <kalvo/platform/web/server/PageWriter.h>
#include <kalvo/platform/web/server/RenderContext.h>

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
    auto [at, added] = FTree->FImages.try_emplace(url, static_cast<int>(FTree->FImageList.size()));
    if (added) FTree->FImageList.push_back(&at->first);
    FTree->FLastImage = &at->first;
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
  FImageList.clear();
  FLastImage = nullptr;
  for (int slot = 0; slot < 3; ++slot) {
    FFoundImage[slot] = nullptr;
    FFoundIndex[slot] = -1;
  }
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
  // and the size estimate: a record's fixed part (brackets, quotes, commas, level, image indexes,
  // flags) is about 24 bytes, a font's CSS about 40.
  const std::size_t n = FItems.size();
  auto children = std::make_unique<TChildIndex>();
  std::vector<std::size_t> parentOf(n);
  children->First.assign(n + 2, 0);
  bytes = 640 + 24 * FImageList.size();
  for (const std::string* url : FImageList) bytes += url->size();
  for (std::size_t i = 0; i < n; ++i) {
    const TIWTreeViewItem& it = *FItems[i];
    // A parent comes before its children, so its position is already refreshed here.
    it.FIndexHint = static_cast<int>(i);
    const TIWTreeViewItem* p = it.FParent;
    parentOf[i] = p ? static_cast<std::size_t>(p->FIndexHint) : n;
    ++children->First[parentOf[i] + 1];
    bytes += 24 + it.FCaption.size() + it.FName.size();
    if (it.FFont) bytes += 40 + it.FFont->Name().size();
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

namespace {

// Writes a number and a comma after it; at most 12 bytes.
char* WriteNumber(char* to, int value) {
  to = std::to_chars(to, to + 11, value).ptr;
  *to++ = ',';
  return to;
}

void AppendNumber(std::string& out, int value) {
  char digits[16];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

int TIWTreeView::ImageIndex(const std::string* url, int slot) const {
  if (url->empty()) return -1;
  if (FFoundImage[slot] == url) return FFoundIndex[slot];
  auto at = FImages.find(*url);
  // An item keeps only URLs of its own tree; one that is not in the table shows no image.
  const int index = at != FImages.end() && &at->first == url ? at->second : -1;
  FFoundImage[slot] = url;
  FFoundIndex[slot] = index;
  return index;
}

void TIWTreeView::AppendImageTable(std::string& out) const {
  out += '[';
  for (std::size_t i = 0; i < FImageList.size(); ++i) {
    if (i) out += ',';
    out += '[';
    TIWPageWriter::AppendJsonString(out, *FImageList[i], true);
    out += ',';
    TIWPageWriter::AppendJsonString(out, ImageDescription(*FImageList[i]), true);
    out += ']';
  }
  out += ']';
}

void TIWTreeView::AppendItemRecord(std::string& out, const TIWTreeViewItem& item, int level) const {
  // A large tree has a hundred thousand records: each is written into room made for it at once
  // (the most its texts can grow to when escaped), then the string is cut to what was written.
  std::string_view css;
  if (item.FFont) {
    // Items of one tree mostly share one font; its CSS is made once for a run of equal fonts.
    const TIWFont& f = *item.FFont;
    if (!FLastFont.Valid || f.Name() != FLastFont.Name || f.Size() != FLastFont.Size ||
        f.Style() != FLastFont.Style || f.Color() != FLastFont.Color) {
      FLastFont = {true, f.Name(), f.Size(), f.Style(), f.Color(), std::string()};
      TIWPageWriter::AppendJsonString(FLastFont.Json, f.CSS(), true);
    }
    css = FLastFont.Json;
  }
  const std::size_t at = out.size();
  out.resize(at + TIWPageWriter::JsonStringBound(item.FName) +
             TIWPageWriter::JsonStringBound(item.FCaption) + css.size() + 72);
  char* to = out.data() + at;
  *to++ = '[';
  to = TIWPageWriter::WriteJsonString(to, item.FName, true);
  *to++ = ',';
  to = WriteNumber(to, level);
  // HTML by contract: the caller escaped what came from data.
  to = TIWPageWriter::WriteJsonString(to, item.FCaption, true);
  *to++ = ',';
  if (css.empty()) {
    *to++ = '"';
    *to++ = '"';
  } else {
    std::memcpy(to, css.data(), css.size());
    to += css.size();
  }
  *to++ = ',';
  to = WriteNumber(to, ImageIndex(item.FLeafImage, 0));
  to = WriteNumber(to, ImageIndex(item.FExpandedImage, 1));
  to = WriteNumber(to, ImageIndex(item.FCollapsedImage, 2));
  *to++ = static_cast<char>('0' + ((item.FExpanded ? 1 : 0) | (&item == FSelected ? 2 : 0)));
  *to++ = ']';
  out.resize(static_cast<std::size_t>(to - out.data()));
}

void TIWTreeView::AppendItems(std::string& out, std::size_t index, const TChildIndex& children,
                              int level) const {
  // Depth first, children in list order; a filtered-out item takes its descendants with it.
  for (std::size_t k = children.First[index]; k < children.First[index + 1]; ++k) {
    const std::size_t child = children.Items[k];
    const TIWTreeViewItem& it = *FItems[child];
    if (it.FFilteredOut) continue;
    if (out.back() != '[') out += ',';
    AppendItemRecord(out, it, level);
    if (children.First[child + 1] > children.First[child])
      AppendItems(out, child, children, level + 1);
  }
}

void TIWTreeView::AppendItemsData(std::string& out) const {
  std::unique_ptr<TChildIndex> index = std::move(FPendingIndex);
  if (!index || FPendingVersion != FVersion) {
    std::size_t bytes = 0;
    index = BuildChildIndex(bytes);
  }
  out += "{\"gen\":";
  out += std::to_string(FGeneration);
  out += ",\"indent\":";
  AppendNumber(out, FAutoIndent ? FItemIndent : 0);
  out += ",\"img\":";
  AppendImageTable(out);
  out += ",\"items\":[";
  FLastFont.Valid = false;
  AppendItems(out, FItems.size(), *index, 0);
  out += "]}";
}
