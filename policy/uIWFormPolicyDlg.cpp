// SPDX-License-Identifier: Apache-2.0
#include <kalvo/policy/uIWFormPolicyDlg.h>

#include <kalvo/core-contract/FormPolicy.h>
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/web/Web.h>
#include <kalvo/policy/internal/PolicyTree.h>
#include <kalvo/policy/internal/uIWFormPolicyDesigner.h>

using namespace kalvo::policy;

// --- TControlItem ------------------------------------------------------------------------------

KALVO_PUBLISH(TControlItem) {
  c.Property("Component", &TControlItem::Component, &TControlItem::SetComponent);
}

TControlItem::TControlItem(TCollection* Collection) : TCollectionItem(Collection) {}

void TControlItem::SetComponent(TComponent* Value) {
  FComponent = Value;
  // The list's owner hears of the component's destruction and empties this item then.
  auto* list = dynamic_cast<TControlCollection*>(Collection());
  if (Value && list && list->OwnerComponent()) Value->FreeNotification(list->OwnerComponent());
}

void TControlItem::Assign(const TPersistent* Source) {
  auto* other = dynamic_cast<const TControlItem*>(Source);
  if (!other)
    throw EInvalidCast(
        "Invalid type conversion: " + (Source ? Source->ClassName() : std::string("nil")) +
        " is not a TControlItem");
  SetComponent(other->FComponent);
}

std::string TControlItem::DisplayName() const {
  if (FComponent) return FComponent->Name();
  return "Item " + std::to_string(Index());
}

// --- TControlCollection ------------------------------------------------------------------------

KALVO_PUBLISH(TControlCollection) {}

TControlCollection::TControlCollection(TComponent* AOwner)
    : TOwnedCollection<TControlItem>(AOwner), FOwner(AOwner) {}

bool TControlCollection::IsIgnored(const TComponent* Component) const {
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->Component() == Component) return true;
  return false;
}

// --- TvexIWFormPolicyDlg -----------------------------------------------------------------------

KALVO_PUBLISH(TvexIWFormPolicyDlg) {
  using T = TvexIWFormPolicyDlg;
  c.Property("FormPolicy", &T::FormPolicy, &T::SetFormPolicy);
  c.Property("FormName", &T::FormName, &T::SetFormName);
  c.Property("IgnoreList", &T::IgnoreList);
  c.Property("OnFilterComponent", &T::OnFilterComponent, &T::SetOnFilterComponent);
}

TvexIWFormPolicyDlg::TvexIWFormPolicyDlg(TComponent* AOwner)
    : TComponent(AOwner), FIgnoreList(std::make_unique<TControlCollection>(this)) {
  for (const char* image :
       {"IW_GFX_user", "IW_GFX_disable", "IW_GFX_hide", "IW_GFX_custom", "IW_GFX_readonly",
        "IW_GFX_component", "IW_GFX_comptype", "IW_GFX_policy"})
    TIWServerController::AddImageResource(image);
}

TvexIWFormPolicyDlg::~TvexIWFormPolicyDlg() { SetFormPolicy(nullptr); }

void TvexIWFormPolicyDlg::SetFormPolicy(TvexFormPolicy* Value) {
  if (Value == FVexFormPolicy) return;
  if (FVexFormPolicy) FVexFormPolicy->RemoveFreeNotification(this);
  FVexFormPolicy = Value;
  if (FVexFormPolicy) FVexFormPolicy->FreeNotification(this);
}

void TvexIWFormPolicyDlg::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FVexFormPolicy) FVexFormPolicy = nullptr;
  for (int i = 0; i < FIgnoreList->Count(); ++i)
    if (FIgnoreList->GetItem(i)->Component() == AComponent)
      FIgnoreList->GetItem(i)->SetComponent(nullptr);
}

void TvexIWFormPolicyDlg::Execute() {
  // Checked before the page exists, so that a misconfiguration leaves nothing behind.
  if (!FVexFormPolicy) throw Exception(kNoFormPolicyMessage);
  if (!FVexFormPolicy->Owner()) throw Exception(kNoFormPolicyOwnerMessage);
  if (!Owner()) throw Exception(kNoOwnerMessage);

  auto* page = new TIWFormPolicyDesigner(nullptr);
  try {
    Fill(page);
  } catch (...) {
    // A half-filled page must not linger in the session (nor ever be shown).
    page->Release();
    throw;
  }
  page->Show();
}

void TvexIWFormPolicyDlg::Fill(TIWFormPolicyDesigner* Page) {
  const std::string formName = FVexFormPolicy->Owner()->Name();
  Page->SetFormPolicy(FVexFormPolicy);
  Page->SetFormName(formName);
  TvexPolicy* collection = FVexFormPolicy->Policies();
  auto* form = dynamic_cast<TIWAppForm*>(Owner());
  if (!form)
    throw EInvalidCast("Invalid type conversion: " + Owner()->ClassName() + " is not a TIWAppForm");
  AddComponents(form, Page);
  FVexFormPolicy->LoadPolicies(formName);
  Page->ReadAtOpen = kalvo::core::BaselineOf(collection);
  AddPolicies(form, Page, collection);
  Page->FVexPolicy = collection;
  Page->ParentFormName = Owner()->Name();
}

void TvexIWFormPolicyDlg::AddComponents(TIWAppForm* Form, TIWFormPolicyDesigner* Page) {
  for (int i = 0; i < Form->ComponentCount(); ++i) {
    TComponent* component = Form->Components(i);
    if (FIgnoreList->IsIgnored(component)) continue;
    if (!IsPublishedProp(component, "Enabled") && !IsPublishedProp(component, "Visible") &&
        !IsPublishedProp(component, "ReadOnly"))
      continue;
    bool allow = true;
    if (FVexFilterComponent) FVexFilterComponent(this, component, allow);
    if (allow) AddToList(Page, component->Name(), component->ClassName());
  }
}

void TvexIWFormPolicyDlg::AddToList(TIWFormPolicyDesigner* Page, const std::string& ComponentName,
                                    const std::string& ClassName) {
  if (ComponentName.empty() || ClassName.empty()) return;
  TIWTreeView* tree = Page->tvComponents;
  const auto addClass = [&] {
    TIWTreeViewItem* classItem = AddTextItem(tree, nullptr, ClassName);
    classItem->SetImages(kClassImage);
    AddTextItem(tree, classItem, ComponentName)->SetLeafImage(kComponentImage);
  };
  if (tree->Count() == 0) {
    addClass();
  } else {
    // Only the items that were there before this call are looked at.
    const int count = tree->Count();
    bool matched = false;
    for (int i = 0; i < count; ++i) {
      TIWTreeViewItem* item = tree->Items(i);
      if (kalvo::web::PlainCaption(item) != ClassName) continue;
      AddTextItem(tree, item, ComponentName)->SetLeafImage(kComponentImage);
      matched = true;
    }
    if (!matched) addClass();
  }
  for (int i = 0; i < tree->Count(); ++i) tree->Items(i)->SetName("li" + std::to_string(i));
}

void TvexIWFormPolicyDlg::AddPolicies(TIWAppForm*, TIWFormPolicyDesigner* Page,
                                      TvexPolicy* Collection) {
  TIWTreeView* tree = Page->tvPolicies;
  for (int i = 0; i < Collection->Count(); ++i) {
    TvexPolicyItem* policy = Collection->GetItem(i);
    TIWTreeViewItem* item = AddTextItem(tree, nullptr, policy->Name());
    item->SetTag(policy->PolicyType());
    item->SetImages(PolicyTypeImage(policy->PolicyType()));
    const TStringList* names = policy->Components();
    for (int n = 0; n < names->Count(); ++n) AddPolicyComponent(tree, item, names->Strings(n));
  }
}
