// SPDX-License-Identifier: Apache-2.0
#include <kalvo/policy/internal/uIWFormPolicyDesigner.h>

#include <kalvo/core-contract/FormPolicy.h>
#include <kalvo/core-contract/NameRule.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/db/DataSet.h>
#include <kalvo/policy/internal/PolicyTree.h>

using namespace kalvo::policy;
using kalvo::web::PlainCaption;

KALVO_PUBLISH(TIWFormPolicyDesigner) {
  using T = TIWFormPolicyDesigner;
  c.Field("IWRegion2", &T::IWRegion2);
  c.Field("IWImageFile1", &T::IWImageFile1);
  c.Field("lbFormPolicy", &T::lbFormPolicy);
  c.Field("IWRegion1", &T::IWRegion1);
  c.Field("lbAddPolicy", &T::lbAddPolicy);
  c.Field("edAddPolicy", &T::edAddPolicy);
  c.Field("btAddPolicy", &T::btAddPolicy);
  c.Field("btDelPolicy", &T::btDelPolicy);
  c.Field("lbWarning", &T::lbWarning);
  c.Field("lbPolicies", &T::lbPolicies);
  c.Field("tvPolicies", &T::tvPolicies);
  c.Field("rgPolicyType", &T::rgPolicyType);
  c.Field("btAddComp", &T::btAddComp);
  c.Field("btDelComp", &T::btDelComp);
  c.Field("lbComponents", &T::lbComponents);
  c.Field("tvComponents", &T::tvComponents);
  c.Field("btOK", &T::btOK);
  c.Field("btCancel", &T::btCancel);
  c.Method("IWAppFormCreate", &T::IWAppFormCreate);
  c.Method("IWAppFormRender", &T::IWAppFormRender);
  c.Method("tvPoliciesTreeItemClick", &T::tvPoliciesTreeItemClick);
  c.Method("tvComponentsTreeItemClick", &T::tvComponentsTreeItemClick);
  c.Method("edAddPolicyAsyncKeyUp", &T::edAddPolicyAsyncKeyUp);
  c.Method("btAddPolicyClick", &T::btAddPolicyClick);
  c.Method("btDelPolicyClick", &T::btDelPolicyClick);
  c.Method("rgPolicyTypeClick", &T::rgPolicyTypeClick);
  c.Method("btAddCompClick", &T::btAddCompClick);
  c.Method("btDelCompClick", &T::btDelCompClick);
  c.Method("btOKClick", &T::btOKClick);
  c.Method("btCancelClick", &T::btCancelClick);
}

namespace {

// Lowers A to Z only, so that names compare the same whatever the locale.
std::string AsciiLower(std::string text) {
  for (char& ch : text)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return text;
}

// The permission binding behind a policy collection: collection -> form policy -> manager.
TvexPermissionBindary* PermissionsOf(const TvexPolicy* Collection) {
  if (!Collection || !Collection->FormPolicy())
    throw Exception("The designer page has no form policy to save.");
  TvexSecurityManager* manager = Collection->FormPolicy()->GetSecurityManager();
  if (!manager) throw Exception("The form policy has no security manager.");
  return manager->PermissionBindary();
}

}  // namespace

TIWFormPolicyDesigner::TIWFormPolicyDesigner(TComponent* AOwner) : TIWAppForm(AOwner) {
  LoadForm();
}

void TIWFormPolicyDesigner::IWAppFormCreate(TObject*) {
  // The radio items carry the type images as markup.
  if (IsPublishedProp(rgPolicyType, "RawText")) SetBoolProp(rgPolicyType, "RawText", true);
  PoliciesIndex = -1;
  ComponentsIndex = -1;
  rgPolicyType->SetItemIndex(-1);
  lbWarning->SetCaption("");
  btAddPolicy->SetEnabled(false);
}

TIWTreeViewItem* TIWFormPolicyDesigner::IndexedItem(TIWTreeView* Tree, int& Index) {
  if (Index < 0) return nullptr;
  if (Index >= Tree->Count()) {
    Index = -1;
    return nullptr;
  }
  return Tree->Items(Index);
}

void TIWFormPolicyDesigner::SelectTVItem(TIWTreeViewItem* Item, TIWTreeView* Tree, int OldIndex) {
  if (TIWTreeViewItem* previous = IndexedItem(Tree, OldIndex)) kalvo::web::Unhighlight(previous);
  kalvo::web::Highlight(Item);
}

void TIWFormPolicyDesigner::tvPoliciesTreeItemClick(TObject*, TIWTreeViewItem* ATreeViewItem) {
  SelectTVItem(ATreeViewItem, tvPolicies, PoliciesIndex);
  PoliciesIndex = ATreeViewItem->Index();
  if (!ATreeViewItem->Parent()) {
    rgPolicyType->SetEnabled(true);
    rgPolicyType->SetItemIndex(ATreeViewItem->Tag());
  } else {
    rgPolicyType->SetEnabled(false);
    rgPolicyType->SetItemIndex(-1);
  }
}

void TIWFormPolicyDesigner::tvComponentsTreeItemClick(TObject*, TIWTreeViewItem* ATreeViewItem) {
  SelectTVItem(ATreeViewItem, tvComponents, ComponentsIndex);
  ComponentsIndex = ATreeViewItem->Index();
  if (ComponentsIndex >= 0) tvComponents->SetSelected(tvComponents->Items(ComponentsIndex));
}

void TIWFormPolicyDesigner::IWAppFormRender(TObject*) {
  if (TIWTreeViewItem* item = IndexedItem(tvPolicies, PoliciesIndex)) {
    tvPolicies->SetSelected(item);
    const bool policy = !item->Parent();
    btDelPolicy->SetEnabled(policy);
    btDelComp->SetEnabled(!policy);
    // The type can be picked only for a policy; the enabled state stays the click's business.
    rgPolicyType->SetEditable(policy);
  } else {
    btDelPolicy->SetEnabled(false);
    rgPolicyType->SetEnabled(false);
    btDelComp->SetEnabled(false);
  }
  IndexedItem(tvComponents, ComponentsIndex);
  const TIWTreeViewItem* policy = tvPolicies->Selected();
  const TIWTreeViewItem* component = tvComponents->Selected();
  btAddComp->SetEnabled(PoliciesIndex >= 0 && ComponentsIndex >= 0 && policy && !policy->Parent() &&
                        component && component->Parent());
}

void TIWFormPolicyDesigner::edAddPolicyAsyncKeyUp(TObject*, TStringList*) {
  btAddPolicy->SetEnabled(!edAddPolicy->Text().empty());
}

void TIWFormPolicyDesigner::btAddPolicyClick(TObject*) {
  if (edAddPolicy->Text().empty()) return;
  std::string text;
  try {
    text = kalvo::core::CheckedName(edAddPolicy->Text(), "policy name");
  } catch (const Exception& e) {
    lbWarning->SetCaption(e.Message());
    return;
  }
  const std::string lowered = AsciiLower(text);
  bool exists = false;
  for (int i = 0; i < tvPolicies->Count(); ++i) {
    const TIWTreeViewItem* item = tvPolicies->Items(i);
    if (!item->Parent() && AsciiLower(PlainCaption(item)) == lowered) exists = true;
  }
  if (exists) {
    lbWarning->SetCaption(kDuplicateNameMessage);
    return;
  }
  TIWTreeViewItem* item = AddTextItem(tvPolicies, nullptr, text);
  item->SetTag(-1);
  SelectTVItem(item, tvPolicies, PoliciesIndex);
  PoliciesIndex = item->Index();
  tvPolicies->SetSelected(item);
  lbWarning->SetCaption("");
}

void TIWFormPolicyDesigner::rgPolicyTypeClick(TObject*) {
  TIWTreeViewItem* item = IndexedItem(tvPolicies, PoliciesIndex);
  if (!item) return;
  const int code = rgPolicyType->ItemIndex();
  item->SetTag(code);
  if (code >= 0 && code < 4) item->SetImages(PolicyTypeImage(code));
}

void TIWFormPolicyDesigner::btAddCompClick(TObject*) {
  TIWTreeViewItem* policy = IndexedItem(tvPolicies, PoliciesIndex);
  TIWTreeViewItem* component = IndexedItem(tvComponents, ComponentsIndex);
  if (!policy || !component) return;
  // The highlight stays on the policy, which stays the selection: more components can follow.
  AddPolicyComponent(tvPolicies, policy, PlainCaption(component));
}

void TIWFormPolicyDesigner::btDelPolicyClick(TObject*) {
  TIWTreeViewItem* item = IndexedItem(tvPolicies, PoliciesIndex);
  if (!item) return;
  const std::string name = PlainCaption(item);
  TvexSecurityManager* manager = FVexPolicy && FVexPolicy->FormPolicy()
                                     ? FVexPolicy->FormPolicy()->GetSecurityManager()
                                     : nullptr;
  if (manager && manager->PermissionBindary()->Locate(name) && FVEXFormPolicy &&
      FVEXFormPolicy->DeletePolicy(FFormName, name))
    ReadAtOpen.erase(name);  // its absence is this page's own doing
  // The tree takes the policy's component items with it, so OK cannot store them.
  tvPolicies->Delete(PoliciesIndex);
  PoliciesIndex = -1;
}

void TIWFormPolicyDesigner::btDelCompClick(TObject*) {
  if (!IndexedItem(tvPolicies, PoliciesIndex)) return;
  tvPolicies->Delete(PoliciesIndex);
  PoliciesIndex = -1;
}

std::vector<kalvo::core::TPolicyChange> TIWFormPolicyDesigner::TreePolicies() const {
  std::vector<kalvo::core::TPolicyChange> out;
  for (int i = 0; i < tvPolicies->Count(); ++i) {
    const TIWTreeViewItem* policy = tvPolicies->Items(i);
    if (policy->Parent()) continue;
    kalvo::core::TPolicyChange change;
    change.Name = PlainCaption(policy);
    change.PolicyType = policy->Tag();
    // Children always come after their parent in the flat list.
    for (int k = i; k < tvPolicies->Count(); ++k) {
      const TIWTreeViewItem* child = tvPolicies->Items(k);
      if (child->Parent() != policy) continue;
      if (!change.Components.empty()) change.Components += ",";
      change.Components += PlainCaption(child);
    }
    out.push_back(std::move(change));
  }
  return out;
}

bool TIWFormPolicyDesigner::SavePolicies() {
  TvexPermissionBindary* perms = PermissionsOf(FVexPolicy);
  TDataSet* ds = perms->DataSet();
  if (!ds)
    throw Exception("The security manager's PermissionBindary has no data source or dataset.");
  const std::vector<kalvo::core::TPolicyChange> policies = TreePolicies();
  // The core's refusal is the one the desktop designer gives too, so both designers refuse the
  // same policies with the same words. It checks again inside its transaction.
  kalvo::core::TOpenGuard open(ds);
  if (std::string why = kalvo::core::CheckPolicies(perms, ParentFormName, policies, ReadAtOpen);
      !why.empty()) {
    lbWarning->SetCaption(why);
    return false;
  }
  const std::vector<std::string> stored =
      kalvo::core::SavePolicies(perms, ParentFormName, policies, {}, ReadAtOpen);
  FVexPolicy->Clear();
  for (std::size_t i = 0; i < policies.size(); ++i) {
    TvexPolicyItem* item = FVexPolicy->Add();
    item->SetName(stored[i]);
    item->SetPolicyType(static_cast<std::uint8_t>(policies[i].PolicyType));
    const std::string& joined = policies[i].Components;
    for (std::size_t start = 0; !joined.empty();) {
      const std::size_t comma = joined.find(',', start);
      item->Components()->Add(joined.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return true;
}

void TIWFormPolicyDesigner::btOKClick(TObject*) {
  if (!SavePolicies()) return;
  WebApplication()->ActiveForm()->Release();
}

void TIWFormPolicyDesigner::btCancelClick(TObject*) { WebApplication()->ActiveForm()->Release(); }
