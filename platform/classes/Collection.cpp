// SPDX-License-Identifier: Apache-2.0
// TCollection and TCollectionItem.
#include <kalvo/platform/classes/Collection.h>

#include <algorithm>

#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/Publish.h>

KALVO_PUBLISH(TCollectionItem) {}
KALVO_PUBLISH(TCollection) {}

namespace {
[[noreturn]] void OutOfBounds(int index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}
}  // namespace

TCollectionItem::TCollectionItem(TCollection* Collection) { SetCollection(Collection); }

TCollectionItem::~TCollectionItem() { SetCollection(nullptr); }

void TCollectionItem::SetCollection(TCollection* value) {
  if (value == FCollection) return;
  if (FCollection) FCollection->RemoveItem(this);
  if (value) value->InsertItem(this);
}

int TCollectionItem::Index() const {
  if (!FCollection) return -1;
  auto& items = FCollection->FItems;
  auto it = std::find(items.begin(), items.end(), this);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

void TCollectionItem::SetIndex(int value) {
  int current = Index();
  if (current < 0 || value == current) return;
  auto& items = FCollection->FItems;
  if (value < 0 || value >= static_cast<int>(items.size())) OutOfBounds(value);
  items.erase(items.begin() + current);
  items.insert(items.begin() + value, this);
  FCollection->Update(nullptr);
}

TPersistent* TCollectionItem::GetOwner() const { return FCollection; }

std::string TCollectionItem::DisplayName() const { return ClassName(); }

void TCollectionItem::Assign(const TPersistent* Source) {
  if (Source && (Source->InheritsFrom(ClassInfo()) || InheritsFrom(Source->ClassInfo()))) {
    AssignPublishedProperties(this, Source);
    return;
  }
  inherited::Assign(Source);
}

TCollection::TCollection(const TClassInfo& ItemClass, TItemFactory Factory, TPersistent* Owner)
    : FItemClass(&ItemClass), FFactory(std::move(Factory)), FOwner(Owner) {}

TCollection::~TCollection() {
  // Items leave one by one; Update is this class's by now, so nothing derived runs.
  while (!FItems.empty()) delete FItems.back();
}

TCollectionItem* TCollection::Items(int index) const {
  if (index < 0 || index >= Count()) OutOfBounds(index);
  return FItems[static_cast<std::size_t>(index)];
}

TCollectionItem* TCollection::Add() {
  TCollectionItem* item = FFactory(this);
  if (item->Collection() != this) item->SetCollection(this);
  return item;
}

TCollectionItem* TCollection::Insert(int index) {
  if (index < 0 || index > Count()) OutOfBounds(index);
  TCollectionItem* item = Add();
  item->SetIndex(index);
  return item;
}

void TCollection::Delete(int index) { delete Items(index); }

void TCollection::Clear() {
  while (!FItems.empty()) delete FItems.back();
}

void TCollection::Assign(const TPersistent* Source) {
  auto* other = dynamic_cast<const TCollection*>(Source);
  if (!other) {
    inherited::Assign(Source);
    return;
  }
  if (other == this) return;
  if (!other->FItemClass->InheritsFrom(*FItemClass) &&
      !FItemClass->InheritsFrom(*other->FItemClass))
    throw EConvertError("Cannot assign a collection of " + other->FItemClass->Name +
                        " to a collection of " + FItemClass->Name);
  Clear();
  for (TCollectionItem* source : other->FItems) Add()->Assign(source);
}

void TCollection::InsertItem(TCollectionItem* item) {
  FItems.push_back(item);
  item->FCollection = this;
  Update(nullptr);
}

void TCollection::RemoveItem(TCollectionItem* item) {
  FItems.erase(std::remove(FItems.begin(), FItems.end(), item), FItems.end());
  item->FCollection = nullptr;
  Update(nullptr);
}
