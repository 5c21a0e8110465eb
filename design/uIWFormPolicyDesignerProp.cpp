#include "design/uIWFormPolicyDesignerProp.h"

#include <memory>
#include <set>
#include <vector>

#include "core-contract/FormPolicy.h"
#include "core-contract/FormPolicyDlg.h"
#include "core-contract/PermissionBindary.h"
#include "core-contract/SecurityManager.h"
#include "platform/classes/Component.h"
#include "platform/db/DataSet.h"
#include "platform/desktop/Desktop.h"
#include "platform/ide/Designer.h"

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

std::string TvexIWFormPolicyProperty::Refusal(TfrmFormPolicy& AForm, TvexPolicy* Policies) {
  TDataSet* ds = PermissionDataSet(Policies->FormPolicy());
  TvexPermissionBindary* perms = Policies->FormPolicy()->GetSecurityManager()->PermissionBindary();
  vexcore::TOpenGuard open(ds);
  TvexSecurityManager* manager = Policies->FormPolicy()->GetSecurityManager();
  const std::string formName = Designer()->Root()->Name();
  for (TTreeNode* n = AForm.tvPolicies->Items()->Item(0); n; n = n->getNextSibling()) {
    std::string why = perms->PolicyRefusal(n->Text(), n->ImageIndex(), formName);
    if (!why.empty()) return why;
    // The core's judgement of the policy as it would be stored: no policy may take the
    // administration controls from every administrator.
    std::string joined;
    for (TTreeNode* c = n->getFirstChild(); c; c = c->getNextSibling())
      joined += joined.empty() ? c->Text() : "," + c->Text();
    why = manager->PolicyChangeRefusal(formName, n->Text(), n->ImageIndex(), joined);
    if (!why.empty()) return why;
  }
  return {};
}

namespace {

// Renames the stored policy From to To, so that its grants follow it (the default schema cascades
// the rename); nothing when To is stored already or From is not.
void RenameStored(TvexPermissionBindary* Perms, const std::string& From, const std::string& To) {
  TDataSet* ds = Perms->DataSet();
  if (Perms->Locate(To) || !Perms->Locate(From)) return;
  ds->Edit();
  try {
    ds->FieldByName(Perms->PermissionField())->SetAsString(To);
    ds->Post();
  } catch (...) {
    ds->Cancel();
    throw;
  }
}

}  // namespace

void TvexIWFormPolicyProperty::SavePolicies(TfrmFormPolicy* AForm, TvexPolicy* Policies) {
  TvexFormPolicy* formPolicy = Policies->FormPolicy();
  TDataSet* ds = PermissionDataSet(formPolicy);
  TvexPermissionBindary* perms = formPolicy->GetSecurityManager()->PermissionBindary();
  // A rename below writes before StorePolicy would install the core's rules.
  formPolicy->GetSecurityManager()->EnsureGuarded();
  const std::string formName = Designer()->Root()->Name();
  const bool wasActive = ds->Active();
  if (!wasActive) ds->Open();
  try {
    // A modal hook may answer OK without the designer's own check having run.
    if (std::string why = Refusal(*AForm, Policies); !why.empty()) throw Exception(why);
    std::set<std::string> before;
    for (int i = 0; i < Policies->Count(); ++i) before.insert(Policies->GetItem(i)->Name());
    Policies->Clear();
    std::set<std::string> kept;
    for (TTreeNode* n = AForm->tvPolicies->Items()->Item(0); n; n = n->getNextSibling()) {
      if (!n->Data.empty() && n->Data != n->Text() && before.count(n->Data))
        RenameStored(perms, n->Data, n->Text());
      TvexPolicyItem* item = Policies->Add();
      item->SetName(n->Text());
      item->SetPolicyType(static_cast<std::uint8_t>(n->ImageIndex() & 0xFF));
      std::string joined;
      for (TTreeNode* c = n->getFirstChild(); c; c = c->getNextSibling()) {
        item->Components()->Add(c->Text());
        joined += joined.empty() ? c->Text() : "," + c->Text();
      }
      perms->StorePolicy(item->Name(), joined, formName, item->PolicyType());
      kept.insert(item->Name());
    }
    // Loaded policies that the designer no longer holds would come back at the next load and
    // keep governing the form.
    for (const std::string& name : before)
      if (!kept.count(name)) formPolicy->DeletePolicy(formName, name);
  } catch (...) {
    if (!wasActive) ds->Close();
    throw;
  }
  if (!wasActive) ds->Close();
}
