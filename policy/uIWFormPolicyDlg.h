// SPDX-License-Identifier: Apache-2.0
// TvexIWFormPolicyDlg, the non-visual component an application places on a form, next to the
// form's TvexFormPolicy, so that an administrator can edit that form's policies: Execute opens the
// form policy designer page with the form's controls and the stored policies. Also the ignore
// list's collection (TControlCollection of TControlItem) and the filter event.
//
// Contracts:
// - FormPolicy is not owned; the component lets go of it when it is destroyed (same owner, or
//   the FreeNotification SetFormPolicy asks for). Ignore list items hold plain references to
//   components; an item whose component is destroyed empties, for the same reason.
// - Execute runs inside a request of the current web application (from a handler of its page).
//   Before any page exists it raises Exception kNoFormPolicyMessage without a form policy,
//   kNoFormPolicyOwnerMessage when the form policy has no owner and kNoOwnerMessage when this
//   component has none. An owner that is not a web page (TIWAppForm) raises EInvalidCast while
//   the page is filled; then, as for any error of the core while filling it, the page is
//   released unshown and the error reaches the caller. Every Execute creates and shows a new
//   page, which the web application owns; the component keeps no reference to it.
// - A component is offered when its class publishes "Enabled", "Visible" or "ReadOnly", it has a
//   name, it is not in IgnoreList and OnFilterComponent (when assigned) allows it.
// - Constructing the component registers the eight images that the designer page shows.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <kalvo/platform/classes/Collection.h>
#include <kalvo/platform/classes/Component.h>

class TvexFormPolicy;
class TvexPolicy;
class TIWAppForm;
class TIWFormPolicyDesigner;

// Raised for every component that qualifies; setting Allow to False keeps AComponent out.
using TvexFilterComponentEvent =
    std::function<void(TObject* Sender, TComponent* AComponent, bool& Allow)>;

// One entry of the ignore list: a reference to a component that is never offered.
class TControlItem : public TCollectionItem {
  KALVO_CLASS(TControlItem, TCollectionItem)

  explicit TControlItem(TCollection* Collection);
  ~TControlItem() override = default;

  TComponent* Component() const { return FComponent; }
  void SetComponent(TComponent* Value);

  // Takes Component from another TControlItem; any other source raises EInvalidCast.
  void Assign(const TPersistent* Source) override;
  // The component's Name, or "Item <index>" without a component.
  std::string DisplayName() const override;
  std::string GetDisplayName() const { return DisplayName(); }

 private:
  TComponent* FComponent = nullptr;
};

// The ignore list: TControlItem entries, owned by (and reporting as its owner) a component.
class TControlCollection : public TOwnedCollection<TControlItem> {
  KALVO_CLASS(TControlCollection, TCollection)

  explicit TControlCollection(TComponent* AOwner);

  TControlItem* Add() { return TOwnedCollection<TControlItem>::Add(); }
  TControlItem* Insert(int index) { return static_cast<TControlItem*>(TCollection::Insert(index)); }
  // EListError "List index out of bounds (<i>)" outside 0..Count()-1.
  TControlItem* GetItem(int Index) const { return Items(Index); }
  void SetItem(int Index, TControlItem* Value) { Items(Index)->Assign(Value); }
  TPersistent* GetOwner() const override { return FOwner; }
  TComponent* OwnerComponent() const { return FOwner; }

  // True when an item refers to exactly this component (the first match ends the scan).
  bool IsIgnored(const TComponent* Component) const;

 private:
  TComponent* FOwner;
};

class TvexIWFormPolicyDlg : public TComponent {
  KALVO_CLASS(TvexIWFormPolicyDlg, TComponent)

  static constexpr const char* kNoFormPolicyMessage = "You must specify a FormPolicy.";
  static constexpr const char* kNoFormPolicyOwnerMessage =
      "The FormPolicy must sit on the form whose policies it holds.";
  static constexpr const char* kNoOwnerMessage =
      "The form policy dialog must sit on the form whose policies it edits.";

  explicit TvexIWFormPolicyDlg(TComponent* AOwner);
  ~TvexIWFormPolicyDlg() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // Opens the designer page for the owner form; see the contract above.
  void Execute();

  TvexFormPolicy* FormPolicy() const { return FVexFormPolicy; }
  void SetFormPolicy(TvexFormPolicy* Value);
  // Stored with the component; no operation reads it.
  const std::string& FormName() const { return FFormName; }
  void SetFormName(const std::string& Value) { FFormName = Value; }
  TControlCollection* IgnoreList() const { return FIgnoreList.get(); }
  const TvexFilterComponentEvent& OnFilterComponent() const { return FVexFilterComponent; }
  void SetOnFilterComponent(TvexFilterComponentEvent Value) {
    FVexFilterComponent = std::move(Value);
  }

 protected:
  void AddComponents(TIWAppForm* Form, TIWFormPolicyDesigner* Page);
  void AddToList(TIWFormPolicyDesigner* Page, const std::string& ComponentName,
                 const std::string& ClassName);
  void AddPolicies(TIWAppForm* Form, TIWFormPolicyDesigner* Page, TvexPolicy* Collection);

 private:
  void Fill(TIWFormPolicyDesigner* Page);

  TvexFormPolicy* FVexFormPolicy = nullptr;
  std::unique_ptr<TControlCollection> FIgnoreList;
  std::string FFormName;
  TvexFilterComponentEvent FVexFilterComponent;
};
