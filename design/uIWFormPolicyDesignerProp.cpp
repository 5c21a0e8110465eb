// SPDX-License-Identifier: Apache-2.0
#include <kalvo/design/uIWFormPolicyDesignerProp.h>

#include <memory>
#include <set>
#include <vector>

#include <kalvo/core-contract/FormPolicy.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/desktop/FormPolicyDlg.h>
#include <kalvo/platform/classes/Component.h>
#include <kalvo/platform/db/DataSet.h>
#include <kalvo/platform/desktop/Desktop.h>
#include <kalvo/platform/ide/Designer.h>

namespace {

TvexPolicy* PoliciesOf(TPropertyEditor& Editor) {
  auto* policies =
      dynamic_cast<TvexPolicy*>(GetObjectProp(Editor.GetComponent(0), Editor.GetName()));
  if (!policies) throw Exception("Property " + Editor.GetName() + " holds no policies");
  return policies;
}

// The permission dataset of the collection's form policy, checked part by part with the messages
// the component editor uses.
TDataSet* PermissionDataSet(TvexFormPolicy* FormPolicy) {
  TvexSecurityManager* manager = FormPolicy ? FormPolicy->GetSecurityManager() : nullptr;
  if (!manager) throw Exception("You must specify a SecurityManager.");
  TDataSource* source = manager->PermissionBindary()->DataSource();
  if (!source)
    throw Exception("You must specify a DataSource for the SecurityManager's PermissionBindary.");
  if (!source->DataSet())
    throw Exception(
        "You must specify a DataSet for the DataSource of the SecurityManager's "
        "PermissionBindary.");
  return source->DataSet();
}

std::string UpperCase(std::string s) {
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return s;
}

}  // namespace

bool TvexIWFormPolicyProperty::AllEqual() { return true; }

TPropertyAttributes TvexIWFormPolicyProperty::GetAttributes() {
  TPropertyAttributes a = TPropertyEditor::GetAttributes();
  a.Include(paDialog);
  a.Include(paRevertable);
  a.Exclude(paSubProperties);
  return a;
}

std::string TvexIWFormPolicyProperty::GetValue() { return "(TvexPolicy)"; }

void TvexIWFormPolicyProperty::SetValue(const std::string&) {}

int TvexIWFormPolicyProperty::GetClassImage(const std::string& AClassName) {
  static const std::vector<std::pair<const char*, int>> table{
      {"TLABEL", 1},   {"TDBTEXT", 1},    {"TEDIT", 2},       {"TDBEDIT", 2},      {"TBUTTON", 3},
      {"TBITBTN", 3},  {"TCHECKBOX", 4},  {"TDBCHECKBOX", 4}, {"TRADIOBUTTON", 5}, {"TMENUITEM", 6},
      {"TLISTBOX", 7}, {"TDBLISTBOX", 7}, {"TMEMO", 8},       {"TDBMEMO", 8}};
  const std::string upper = UpperCase(AClassName);
  for (const auto& [name, index] : table)
    if (upper == name) return index;
  return 9;
}

void TvexIWFormPolicyProperty::Edit() {
  TvexPolicy* policies = PoliciesOf(*this);
  TvexFormPolicy* formPolicy = policies->FormPolicy();
  // Reached from the inspector or a double-click too, where nothing checked the manager yet.
  PermissionDataSet(formPolicy);
  std::unique_ptr<TfrmFormPolicy> form(new TfrmFormPolicy(nullptr));
  AddComponents(form.get());
  const std::string formName = formPolicy->Owner() ? formPolicy->Owner()->Name() : std::string();
  formPolicy->LoadPolicies(formName);
  FReadAtOpen = kalvo::core::BaselineOf(policies);
  AddPolicies(form.get(), policies);
  form->OnAccept = [this, policies](TfrmFormPolicy& f) { return Refusal(f, policies); };
  if (form->ShowModal() == mrOk) {
    SavePolicies(form.get(), policies);
    if (Designer()) Designer()->Modified();
  }
}

void TvexIWFormPolicyProperty::AddComponents(TfrmFormPolicy* AForm) {
  TComponent* root = Designer()->Root();
  for (int i = 0; i < root->ComponentCount(); ++i) {
    TComponent* c = root->Components(i);
    if (IsPublishedProp(c, "Enabled") || IsPublishedProp(c, "Visible") ||
        IsPublishedProp(c, "TabVisible"))
      AddToList(AForm, c->Name(), c->ClassName());
  }
  AForm->tvComponents->FullExpand();
  if (TTreeNode* first = AForm->tvComponents->Items()->GetFirstNode())
    AForm->tvComponents->Select(first);
  AForm->tvComponents->AlphaSort();
}

void TvexIWFormPolicyProperty::AddToList(TfrmFormPolicy* AForm, const std::string& CompName,
                                         const std::string& ClassName) {
  if (CompName.empty() || ClassName.empty()) return;
  TTreeNodes* nodes = AForm->tvComponents->Items();
  for (TTreeNode* n = nodes->GetFirstNode(); n; n = n->getNextSibling())
    if (n->Text() == ClassName) {
      nodes->AddChild(n, CompName);
      return;
    }
  TTreeNode* cls = nodes->Add(nullptr, ClassName);
  cls->SetImageIndex(GetClassImage(ClassName));
  cls->SetSelectedIndex(GetClassImage(ClassName));
  nodes->AddChild(cls, CompName);
}

void TvexIWFormPolicyProperty::AddPolicies(TfrmFormPolicy* AForm, TvexPolicy* APolicy) {
  TComponent* root = Designer()->Root();
  TTreeNodes* nodes = AForm->tvPolicies->Items();
  for (int i = 0; i < APolicy->Count(); ++i) {
    TvexPolicyItem* item = APolicy->GetItem(i);
    TTreeNode* node = nodes->Add(nullptr, item->Name());
    node->SetImageIndex(item->PolicyType());
    node->SetSelectedIndex(item->PolicyType());
    for (const std::string& name : item->Components()->Items()) {
      if (!root->FindComponent(name)) continue;
      TTreeNode* child = nodes->AddChild(node, name);
      child->SetImageIndex(TfrmFormPolicy::kComponentImage);
      child->SetSelectedIndex(TfrmFormPolicy::kComponentImage);
    }
  }
  AForm->tvPolicies->FullExpand();
}

std::vector<kalvo::core::TPolicyChange> TvexIWFormPolicyProperty::TreePolicies(
    TfrmFormPolicy& AForm) const {
  std::vector<kalvo::core::TPolicyChange> out;
  for (TTreeNode* n = AForm.tvPolicies->Items()->Item(0); n; n = n->getNextSibling()) {
    kalvo::core::TPolicyChange change;
    change.Name = n->Text();
    change.PolicyType = n->ImageIndex();
    // A renamed node names a stored policy only when it was loaded: the designer keeps the text
    // of a node added and renamed in one sitting too.
    if (!n->Data.empty() && n->Data != n->Text() && FReadAtOpen.count(n->Data))
      change.RenamedFrom = n->Data;
    for (TTreeNode* c = n->getFirstChild(); c; c = c->getNextSibling())
      change.Components += change.Components.empty() ? c->Text() : "," + c->Text();
    out.push_back(std::move(change));
  }
  return out;
}

std::string TvexIWFormPolicyProperty::Refusal(TfrmFormPolicy& AForm, TvexPolicy* Policies) {
  PermissionDataSet(Policies->FormPolicy());
  TvexSecurityManager* manager = Policies->FormPolicy()->GetSecurityManager();
  TvexPermissionBindary* perms = manager->PermissionBindary();
  const std::string formName = Designer()->Root()->Name();
  const std::vector<kalvo::core::TPolicyChange> changes = TreePolicies(AForm);
  if (std::string why = kalvo::core::CheckPolicies(perms, formName, changes, FReadAtOpen);
      !why.empty())
    return why;
  // The core's judgement of each policy as it would be stored: no policy may take the
  // administration controls from every administrator.
  for (const kalvo::core::TPolicyChange& c : changes)
    if (std::string why =
            manager->PolicyChangeRefusal(formName, c.Name, c.PolicyType, c.Components);
        !why.empty())
      return why;
  return {};
}

void TvexIWFormPolicyProperty::SavePolicies(TfrmFormPolicy* AForm, TvexPolicy* Policies) {
  TvexFormPolicy* formPolicy = Policies->FormPolicy();
  PermissionDataSet(formPolicy);
  TvexPermissionBindary* perms = formPolicy->GetSecurityManager()->PermissionBindary();
  // A rename below writes before StorePolicy would install the core's rules.
  formPolicy->GetSecurityManager()->EnsureGuarded();
  const std::string formName = Designer()->Root()->Name();
  const std::vector<kalvo::core::TPolicyChange> changes = TreePolicies(*AForm);
  // Loaded policies that the designer no longer holds would come back at the next load and keep
  // governing the form.
  std::set<std::string> kept;
  for (const kalvo::core::TPolicyChange& c : changes) {
    kept.insert(c.Name);
    kept.insert(c.RenamedFrom);
  }
  std::vector<std::string> removed;
  for (const auto& [name, stored] : FReadAtOpen)
    if (!kept.count(name)) removed.push_back(name);
  // A modal hook may answer OK without the designer's own check having run: SavePolicies checks
  // again and raises the refusal.
  const std::vector<std::string> names =
      kalvo::core::SavePolicies(perms, formName, changes, removed, FReadAtOpen);
  Policies->Clear();
  for (std::size_t i = 0; i < changes.size(); ++i) {
    TvexPolicyItem* item = Policies->Add();
    item->SetName(names[i]);
    item->SetPolicyType(static_cast<std::uint8_t>(changes[i].PolicyType & 0xFF));
    const std::string& joined = changes[i].Components;
    for (std::size_t start = 0; !joined.empty();) {
      const std::size_t comma = joined.find(',', start);
      item->Components()->Add(joined.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
}
