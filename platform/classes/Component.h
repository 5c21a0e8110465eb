// SPDX-License-Identifier: Apache-2.0
// TComponent: ownership, names, owned components, notification of removal, and loading.
//
// Ownership contract: a component created with an owner is destroyed by that owner (raw pointers
// never own anything else). Destroying a component (delete, or its owner's destruction):
//   1. marks it csDestroying;
//   2. sends Notification(this, opRemove) to every component that asked for FreeNotification;
//   3. destroys its owned components, last owned first;
//   4. leaves its owner, whose Notification(this, opRemove) then runs and is passed on to every
//      component the owner still owns (so a sibling's references can be cleared).
// Inserting a component into an owner sends Notification(child, opInsert) the same way.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <kalvo/platform/classes/Object.h>
#include <kalvo/platform/classes/Rtti.h>

enum TOperation { opInsert, opRemove };
KALVO_ENUM(TOperation, "opInsert", "opRemove");

enum TComponentStateItem { csLoading, csReading, csWriting, csDestroying, csDesigning };
KALVO_ENUM(TComponentStateItem, "csLoading", "csReading", "csWriting", "csDestroying",
           "csDesigning");
using TComponentState = TSet<TComponentStateItem>;

class TComponent : public TPersistent {
  KALVO_CLASS(TComponent, TPersistent)

  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  TComponent* Owner() const { return FOwner; }
  TPersistent* GetOwner() const override { return FOwner; }

  const std::string& Name() const { return FName; }
  // A valid identifier (or empty), unique among the owner's components without regard to case;
  // otherwise EComponentError "A component named <name> already exists." or
  // "'<name>' is not a valid component name.".
  void SetName(const std::string& value);
  int Tag() const { return FTag; }
  void SetTag(int value) { FTag = value; }

  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  // EListError "List index out of bounds (<i>)" outside 0..ComponentCount()-1.
  TComponent* Components(int index) const;
  int ComponentIndex() const;  // position in the owner's list, -1 without owner
  // The owned component of that name (without regard to case), nullptr when none.
  TComponent* FindComponent(std::string_view name) const;

  // Moves AComponent under this owner (taken out of its previous owner's list first).
  void InsertComponent(TComponent* AComponent);
  // Takes AComponent out of this owner's list without destroying it; the caller then owns it.
  void RemoveComponent(TComponent* AComponent);

  // AComponent is told (Notification opRemove) when this component is destroyed, even when the two
  // have different owners. Mutual: each is told of the other's destruction.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  TComponentState ComponentState() const { return FComponentState; }
  void SetDesigning(bool value);  // marks this component and what it owns as being designed

  // Destroys the owned components now, last owned first, each notified while still whole. A
  // derived destructor that wants its own Notification override to see them go calls this first
  // (by the time ~TComponent runs, the derived part is gone).
  void DestroyComponents();

  // Called after a form file was read into the component (and every component it owns). The base
  // ends csLoading.
  virtual void Loaded();

  // Visual containment, independent of ownership: a control's parent is the enclosing control of
  // its form file. The form reader calls SetParentComponent with the enclosing object; the writer
  // asks GetChildren which objects to nest inside this one.
  virtual TComponent* GetParentComponent() const { return nullptr; }
  virtual bool HasParent() const { return false; }
  virtual void SetParentComponent(TComponent* /*Value*/) {}
  // The base lists, for Root == this, every owned component without a parent component.
  virtual void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root);

  // Names of the published methods bound to this component's events by name (form files, design
  // host), so that a writer can write them back. Kept by SetMethodProp.
  const std::map<std::string, std::string>& MethodNames() const { return FMethodNames; }
  void SetMethodName(const std::string& eventName, const std::string& methodName);

  // Default: on opRemove, forget AComponent's free notification; then pass the notification on to
  // every owned component. Overrides call the base first.
  virtual void Notification(TComponent* AComponent, TOperation Operation);

 protected:
  void SetLoading(bool value);

  friend class TFormReader;

 private:
  TComponent* FOwner = nullptr;
  std::string FName;
  int FTag = 0;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  TComponentState FComponentState;
  std::map<std::string, std::string> FMethodNames;
};
