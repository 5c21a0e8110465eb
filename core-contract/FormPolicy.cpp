// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/FormPolicy.h>

#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/db/DataSet.h>

KALVO_PUBLISH(TvexPolicyItem) {
  c.Property("Name", &TvexPolicyItem::Name, &TvexPolicyItem::SetName);
  c.Property("PolicyType", &TvexPolicyItem::PolicyType, &TvexPolicyItem::SetPolicyType);
  c.Property("Components", &TvexPolicyItem::Components);
}

KALVO_PUBLISH(TvexPolicy) {}

KALVO_PUBLISH(TvexFormPolicy) {
  c.Property("Policies", &TvexFormPolicy::Policies);
  c.Property("SecurityManager", &TvexFormPolicy::SecurityManager,
             &TvexFormPolicy::SetSecurityManager);
  c.Property("Version", &TvexFormPolicy::Version, &TvexFormPolicy::SetVersion,
             std::string(TvexSecurityManager::kVersion));
  c.Property("OnCustomPolicy", &TvexFormPolicy::OnCustomPolicy, &TvexFormPolicy::SetOnCustomPolicy);
}

// --- TvexPolicyItem ----------------------------------------------------------------------------

TvexPolicyItem::TvexPolicyItem(TCollection* Collection)
    : TCollectionItem(nullptr), FComponents(std::make_unique<TStringList>()) {
  // Joined only once the item is complete, so that the collection never sees a half-built item.
  if (Collection) SetCollection(Collection);
}

TvexPolicyItem::~TvexPolicyItem() = default;

std::string TvexPolicyItem::JoinedText() const { return FComponents->DelimitedText(","); }

void TvexPolicyItem::Assign(const TPersistent* Source) {
  if (auto* other = dynamic_cast<const TvexPolicyItem*>(Source)) {
    FName = other->FName;
    FPolicyType = other->FPolicyType;
    FComponents->Assign(other->FComponents.get());
    return;
  }
  inherited::Assign(Source);
}

// --- TvexPolicy --------------------------------------------------------------------------------

TvexPolicy::TvexPolicy(TvexFormPolicy* AOwner)
    : TOwnedCollection<TvexPolicyItem>(AOwner), FFormPolicy(AOwner) {}

TvexPolicyItem* TvexPolicy::Find(const std::string& Name) const {
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->Name() == Name) return GetItem(i);
  return nullptr;
}

// --- TvexFormPolicy ----------------------------------------------------------------------------

TvexFormPolicy::TvexFormPolicy(TComponent* AOwner)
    : TComponent(AOwner),
      FPolicies(std::make_unique<TvexPolicy>(this)),
      FVersion(TvexSecurityManager::kVersion) {}

TvexFormPolicy::~TvexFormPolicy() {
  SetSecurityManager(nullptr);
  FPolicies.reset();  // its items before the rest of the component goes
}

void TvexFormPolicy::SetSecurityManager(TvexSecurityManager* Value) {
  if (Value == FSecurityManager) return;
  if (FSecurityManager) FSecurityManager->RemoveFreeNotification(this);
  FSecurityManager = Value;
  if (FSecurityManager) FSecurityManager->FreeNotification(this);
}

void TvexFormPolicy::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FSecurityManager) FSecurityManager = nullptr;
}

namespace {

TvexPermissionBindary* PermissionsOf(TvexSecurityManager* manager) {
  return manager ? manager->PermissionBindary() : nullptr;
}

}  // namespace

void TvexFormPolicy::LoadPolicies(const std::string& FormName) {
  FPolicies->Clear();
  TvexPermissionBindary* perms = PermissionsOf(FSecurityManager);
  TDataSet* ds = perms ? perms->DataSet() : nullptr;
  if (!ds) return;
  kalvo::core::TOpenGuard open(ds);
  TField* name = ds->FieldByName(perms->PermissionField());
  TField* form = ds->FieldByName(perms->FormNameField());
  TField* item = perms->ItemField().empty() ? nullptr : ds->FieldByName(perms->ItemField());
  TField* action = perms->ActionField().empty() ? nullptr : ds->FieldByName(perms->ActionField());
  for (ds->First(); !ds->Eof(); ds->Next()) {
    if (form->IsNull() || form->AsString() != FormName) continue;
    TvexPolicyItem* p = FPolicies->Add();
    p->SetName(name->AsString());
    if (action && !action->IsNull())
      p->SetPolicyType(static_cast<std::uint8_t>(action->AsInteger()));
    if (item && !item->AsString().empty()) {
      const std::string text = item->AsString();
      std::size_t start = 0;
      while (true) {
        std::size_t comma = text.find(',', start);
        p->Components()->Add(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
  }
}

bool TvexFormPolicy::DeletePolicy(const std::string& FormName, const std::string& PolicyName) {
  if (TvexPolicyItem* p = FPolicies->Find(PolicyName)) delete p;
  TvexPermissionBindary* perms = PermissionsOf(FSecurityManager);
  TDataSet* ds = perms ? perms->DataSet() : nullptr;
  if (!ds || PolicyName.empty()) return false;
  // A tool that never showed the administration page still keeps the core's rules.
  FSecurityManager->EnsureGuarded();
  kalvo::core::TOpenGuard open(ds);
  if (!perms->Locate(PolicyName)) return false;
  TField* form = ds->FieldByName(perms->FormNameField());
  if (form->IsNull() || form->AsString() != FormName) return false;
  ds->Delete();
  return true;
}

void TvexFormPolicy::UndoEnforcement() {
  if (FEnforcedRoot) {
    for (auto it = FChanged.rbegin(); it != FChanged.rend(); ++it) {
      TComponent* component = FEnforcedRoot->FindComponent(it->Component);
      if (!component || !GetPropInfo(component, it->Property)) continue;
      // Still what the enforcement set: put back the application's own value.
      if (GetBoolProp(component, it->Property) != it->Original)
        SetBoolProp(component, it->Property, it->Original);
    }
  }
  FChanged.clear();
  FEnforcedRoot = nullptr;
  FEnforcedCurrent = false;
}

namespace {
// Policies as one text, to tell whether a reload changed anything.
std::string Signature(const TvexPolicy* policies) {
  std::string out;
  for (int i = 0; i < policies->Count(); ++i) {
    const TvexPolicyItem* p = policies->GetItem(i);
    out += p->Name();
    out += '\x1f';
    out += std::to_string(p->PolicyType());
    out += '\x1f';
    out += p->JoinedText();
    out += '\x1e';
  }
  return out;
}
}  // namespace

bool TvexFormPolicy::EnforceCurrent(const std::string& FormName, TComponent* Root) {
  TComponent* root = Root ? Root : Owner();
  TvexPermissionBindary* perms = PermissionsOf(FSecurityManager);
  TDataSet* ds = perms ? perms->DataSet() : nullptr;
  bool changed = !FFollowing || !FEnforcedCurrent || root != FEnforcedRoot;
  // A permission dataset that a page is editing is left alone: moving it would post the edit.
  const bool readable = !ds || ds->State() == dsBrowse || ds->State() == dsInactive;
  if (readable &&
      (!FFollowing || FormName != FFollowedForm || ds != FFollowedDataSet ||
       (ds && (ds->ContentGeneration() != FFollowedGeneration || ds->StoreChanged())))) {
    LoadPolicies(FormName);
    // Compared with what was enforced, not with the collection before the load: a designer of
    // this session writes the collection and the store together, and its save must count as a
    // change here as any other session's does.
    if (Signature(FPolicies.get()) != FEnforcedSignature || FormName != FFollowedForm)
      changed = true;
    FFollowing = true;
    FFollowedForm = FormName;
    FFollowedDataSet = ds;
    FFollowedGeneration = ds ? ds->ContentGeneration() : 0;
  }
  if (FSecurityManager) {
    FSecurityManager->RefreshRights();
    if (FSecurityManager->RightsGeneration() != FEnforcedRights) changed = true;
  }
  if (!changed) return false;
  if (FSecurityManager)
    TvexSecurityManager::ApplyPolicies(this, root, [this](const std::string& name) {
      return FSecurityManager->HeldAtLastRefresh(name);
    });
  else
    TvexSecurityManager::ApplyPolicies(this, root, [](const std::string&) { return false; });
  FEnforcedRights = FSecurityManager ? FSecurityManager->RightsGeneration() : 0;
  FEnforcedSignature = Signature(FPolicies.get());
  FEnforcedCurrent = true;
  return true;
}

void TvexFormPolicy::FormRequest(TComponent* Form) {
  if (Form && Form == Owner()) EnforceCurrent(Form->Name(), Form);
}

void TvexFormPolicy::Enforce(TComponent* Root) {
  if (FSecurityManager) {
    FSecurityManager->EnforcePolicies(this, Root);
    return;
  }
  // Without a manager nobody can be shown to hold a permission: every policy applies.
  TvexSecurityManager::ApplyPolicies(this, Root ? Root : Owner(),
                                     [](const std::string&) { return false; });
}
