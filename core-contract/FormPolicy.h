// SPDX-License-Identifier: Apache-2.0
// TvexFormPolicy, the security core's component on a form: the form's policies (TvexPolicy, a
// collection of TvexPolicyItem), loaded from and deleted in the permission dataset through the
// security manager, and enforced on the form's components.
//
// Policy type codes (one byte): 0 enable/disable, 1 show/hide, 2 custom action, 3 read-only.
//
// Contract: the form policy owns its collection; the security manager is a reference, cleared when
// the manager is destroyed. Without a manager (or without a permission dataset) loading leaves the
// collection empty and deleting answers false. Form names compare exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <kalvo/platform/classes/Collection.h>
#include <kalvo/platform/classes/Component.h>
#include <kalvo/platform/classes/FormGuard.h>
#include <kalvo/platform/classes/StringList.h>

class TvexSecurityManager;
class TvexFormPolicy;
class TDataSet;

enum TvexPolicyType : std::uint8_t {
  ptEnable = 0,
  ptVisible = 1,
  ptCustom = 2,
  ptReadOnly = 3,
};

class TvexPolicyItem : public TCollectionItem {
  KALVO_CLASS(TvexPolicyItem, TCollectionItem)

  explicit TvexPolicyItem(TCollection* Collection);
  ~TvexPolicyItem() override;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  std::uint8_t PolicyType() const { return FPolicyType; }
  void SetPolicyType(std::uint8_t Value) { FPolicyType = Value; }
  // The names of the components the policy governs, in order.
  TStringList* Components() const { return FComponents.get(); }

  // The names joined by "," without spaces; empty for none.
  std::string JoinedText() const;
  std::string DisplayName() const override { return FName; }
  void Assign(const TPersistent* Source) override;

 private:
  std::string FName;
  std::uint8_t FPolicyType = ptEnable;
  std::unique_ptr<TStringList> FComponents;
};

class TvexPolicy : public TOwnedCollection<TvexPolicyItem> {
  KALVO_CLASS(TvexPolicy, TCollection)

  explicit TvexPolicy(TvexFormPolicy* AOwner);

  TvexPolicyItem* GetItem(int Index) const { return Items(Index); }
  TvexFormPolicy* FormPolicy() const { return FFormPolicy; }
  // The item of that name (exact), nullptr when none.
  TvexPolicyItem* Find(const std::string& Name) const;

 private:
  TvexFormPolicy* FFormPolicy;
};

// Raised for a policy of type 2 (custom action) for each of its components.
using TvexPolicyEvent = std::function<void(TObject* Sender, TvexPolicyItem* Policy,
                                           TComponent* Component, bool Allowed)>;

// A form policy owned by a web page is enforced by the framework at the start of every request of
// the session showing the page, before any handler (IFormRequestGuard: EnforceCurrent with the
// owner's name on the owner); the application needs no call of its own.
class TvexFormPolicy : public TComponent, public IFormRequestGuard {
  KALVO_CLASS(TvexFormPolicy, TComponent)

  explicit TvexFormPolicy(TComponent* AOwner);
  ~TvexFormPolicy() override;

  TvexPolicy* Policies() const { return FPolicies.get(); }
  TvexSecurityManager* SecurityManager() const { return FSecurityManager; }
  void SetSecurityManager(TvexSecurityManager* Value);
  TvexSecurityManager* GetSecurityManager() const { return FSecurityManager; }

  // Stored as a form file holds it; the core's version unless a file says otherwise.
  const std::string& Version() const { return FVersion; }
  void SetVersion(const std::string& Value) { FVersion = Value; }

  const TvexPolicyEvent& OnCustomPolicy() const { return FOnCustomPolicy; }
  void SetOnCustomPolicy(const TvexPolicyEvent& Value) { FOnCustomPolicy = Value; }

  // Afterwards Policies holds exactly the stored policies of FormName (permission records whose
  // form name field equals it), in dataset order: name, type code from the action field, component
  // names split from the item field.
  void LoadPolicies(const std::string& FormName);
  // Deletes the stored policy PolicyName of FormName (the permission record, and with the default
  // schema every grant of it) and the collection's item of that name. True when a stored record
  // was deleted; false, nothing stored changed, when none of that name belongs to FormName.
  bool DeletePolicy(const std::string& FormName, const std::string& PolicyName);
  // Enforces the policies for the manager's signed-in user on Root (default: the owner form);
  // see TvexSecurityManager::EnforcePolicies. Without a manager every policy applies (nobody can
  // be shown to hold a permission).
  void Enforce(TComponent* Root = nullptr);
  // What a page calls at every request: loads the stored policies of FormName again when the
  // permission dataset changed since they were loaded (or FormName differs), refreshes the
  // manager's view of the signed-in user, and enforces again on Root (default: the owner) when
  // the policies, the rights or Root changed since the last time. Cheap when nothing changed.
  // True when it enforced.
  bool EnforceCurrent(const std::string& FormName, TComponent* Root = nullptr);
  // Puts back what the last enforcement changed: each Enabled, Visible or ReadOnly it set is
  // restored to the value it had before, unless the application changed it since. Every
  // enforcement calls it first. Root (as given to the enforcement) must still exist.
  void UndoEnforcement();

  void Notification(TComponent* AComponent, TOperation Operation) override;
  // EnforceCurrent(Form->Name(), Form) for the form that owns this form policy; nothing for any
  // other. Errors of the dataset layer propagate (the framework then refuses the request).
  void FormRequest(TComponent* Form) override;

 private:
  friend class TvexSecurityManager;
  // One property an enforcement changed: on Root's component of that name, from Original.
  struct TChanged {
    std::string Component;
    const char* Property;
    bool Original;
  };
  std::unique_ptr<TvexPolicy> FPolicies;
  TvexSecurityManager* FSecurityManager = nullptr;
  std::string FVersion;
  TvexPolicyEvent FOnCustomPolicy;
  TComponent* FEnforcedRoot = nullptr;
  std::vector<TChanged> FChanged;
  // EnforceCurrent's memory: what the policies were loaded from and what was enforced.
  bool FFollowing = false;
  std::string FFollowedForm;
  TDataSet* FFollowedDataSet = nullptr;
  unsigned long long FFollowedGeneration = 0;
  unsigned long long FEnforcedRights = 0;
  std::string FEnforcedSignature;  // the policies as last enforced
  bool FEnforcedCurrent = false;
};
