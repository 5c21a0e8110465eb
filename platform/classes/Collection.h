// SPDX-License-Identifier: Apache-2.0
// TCollection and TCollectionItem: an owned, ordered list of items of one class.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <kalvo/platform/classes/Object.h>
#include <kalvo/platform/classes/Rtti.h>

class TCollection;

class TCollectionItem : public TPersistent {
  KALVO_CLASS(TCollectionItem, TPersistent)

  explicit TCollectionItem(TCollection* Collection);  // adds itself to Collection when given
  ~TCollectionItem() override;                        // leaves its collection

  TCollection* Collection() const { return FCollection; }
  void SetCollection(TCollection* value);
  int Index() const;         // position in the collection, -1 without one
  void SetIndex(int value);  // moves the item within its collection
  TPersistent* GetOwner() const override;
  // Shown in editors; the base answers ClassName().
  virtual std::string DisplayName() const;
  // From an item of this class, a base or a derived one: the published properties both have.
  void Assign(const TPersistent* Source) override;

 private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
};

class TCollection : public TPersistent {
  KALVO_CLASS(TCollection, TPersistent)

  using TItemFactory = std::function<TCollectionItem*(TCollection*)>;
  // ItemClass names the class of the items (form files and editors read it); Factory creates one
  // and must add it to the collection (the TCollectionItem constructor does).
  TCollection(const TClassInfo& ItemClass, TItemFactory Factory, TPersistent* Owner = nullptr);
  ~TCollection() override;  // destroys the items

  const TClassInfo& ItemClass() const { return *FItemClass; }
  TPersistent* GetOwner() const override { return FOwner; }
  int Count() const { return static_cast<int>(FItems.size()); }
  // EListError "List index out of bounds (<i>)" outside 0..Count()-1.
  TCollectionItem* Items(int index) const;
  TCollectionItem* Add();
  TCollectionItem* Insert(int index);
  void Delete(int index);
  void Clear();
  // Copies the items of another collection of the same item class, property by property.
  void Assign(const TPersistent* Source) override;

  // Called after items were added, removed or moved; the base does nothing.
  virtual void Update(TCollectionItem* /*Item*/) {}

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);
  const TClassInfo* FItemClass;
  TItemFactory FFactory;
  TPersistent* FOwner;
  std::vector<TCollectionItem*> FItems;
};

// A collection of items of class Item (constructible from TCollection*), with typed access.
template <class Item>
class TOwnedCollection : public TCollection {
 public:
  explicit TOwnedCollection(TPersistent* Owner = nullptr)
      : TCollection(
            Item::StaticClassInfo(), [](TCollection* c) { return new Item(c); }, Owner) {}
  Item* Items(int index) const { return static_cast<Item*>(TCollection::Items(index)); }
  Item* Add() { return static_cast<Item*>(TCollection::Add()); }
};
