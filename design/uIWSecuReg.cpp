// SPDX-License-Identifier: Apache-2.0
#include <kalvo/design/uIWSecuReg.h>

#include <memory>
#include <vector>

#include <kalvo/admin/uIWSecDlg.h>
#include <kalvo/core-contract/Bindary.h>
#include <kalvo/core-contract/FormPolicy.h>
#include <kalvo/core-contract/GroupBindary.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/core-contract/desktop/PermissionsDlg.h>
#include <kalvo/design/uIWAboutVEXSecurity.h>
#include <kalvo/design/uIWFormPolicyDesignerProp.h>
#include <kalvo/password/uIWChangePasswordDlg.h>
// The form policy dialog comes with the policy pages; a tree without them registers the other two.
#if __has_include(<kalvo/policy/uIWFormPolicyDlg.h>)
#include <kalvo/policy/uIWFormPolicyDlg.h>
#define KALVO_HAVE_POLICY_PAGES 1
#endif
#include <kalvo/platform/db/DataSet.h>
#include <kalvo/platform/ide/Designer.h>
#include <kalvo/platform/ide/Registry.h>

namespace {

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The manager's six bindings in the order they are checked, opened and closed, with the names the
// messages give them.
std::vector<std::pair<TvexBindary*, const char*>> Bindings(TvexSecurityManager* m) {
  return {{m->UserBindary(), "UserBindary"},
          {m->UserBindary()->UserPermissions(), "UserBindary.UserPermissions"},
          {m->GroupBindary(), "GroupBindary"},
          {m->GroupBindary()->GroupPermissions(), "GroupBindary.GroupPermissions"},
          {m->GroupBindary()->GroupMembershipBindary(), "GroupBindary.GroupMembershipBindary"},
          {m->PermissionBindary(), "PermissionBindary"}};
}

TvexSecurityManager* ManagerOf(TComponent* c) {
  auto* m = dynamic_cast<TvexSecurityManager*>(c);
  if (!m) throw Exception("The component is no security manager.");
  return m;
}

}  // namespace

// ---- TvexSecManEditor

void TvexSecManEditor::Validate() {
  for (const auto& [binding, name] : Bindings(ManagerOf(Component()))) {
    if (!binding->DataSource())
      throw Exception(std::string("You must specify a DataSource for the SecurityManager's ") +
                      name + ".");
    if (!binding->DataSource()->DataSet())
      throw Exception(
          std::string("You must specify a DataSet for the DataSource of the SecurityManager's ") +
          name + ".");
  }
}

void TvexSecManEditor::Edit() {
  // The double-click arrives here without the verb's check.
  Validate();
  TvexSecurityManager* manager = ManagerOf(Component());
  std::unique_ptr<TfrmPermissionsDlg> dialog(new TfrmPermissionsDlg(nullptr));
  std::vector<TDataSet*> datasets;
  std::vector<bool> wasActive;
  for (const auto& b : Bindings(manager)) {
    datasets.push_back(b.first->DataSource()->DataSet());
    wasActive.push_back(datasets.back()->Active());
  }
  auto restore = [&] {
    for (std::size_t i = 0; i < datasets.size(); ++i)
      if (!wasActive[i] && datasets[i]->Active()) datasets[i]->Close();
  };
  try {
    for (TDataSet* ds : datasets) ds->Open();
    dialog->SetSecurityManager(manager);
    dialog->ShowModal();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TvexSecManEditor::ExecuteVerb(int Index) {
  Validate();
  if (Index != 0) return;
  Edit();
  Designer()->Modified();
}

std::string TvexSecManEditor::GetVerb(int Index) {
  return Index == 0 ? "Edit Permissions..." : std::string();
}

int TvexSecManEditor::GetVerbCount() { return 1; }

void TvexSecManEditor::EditProperty(TPropertyEditor* Prop, bool& Continue) {
  if (!SameText(Prop->GetName(), "PERMISSIONBINDARY")) return;
  Prop->Edit();
  Continue = false;
}

// ---- TvexFormPolicyEditor

void TvexFormPolicyEditor::ExecuteVerb(int Index) {
  auto* formPolicy = dynamic_cast<TvexFormPolicy*>(Component());
  if (!formPolicy) throw Exception("The component is no form policy.");
  TvexSecurityManager* manager = formPolicy->GetSecurityManager();
  if (!manager) throw Exception("You must specify a SecurityManager.");
  TDataSource* source = manager->PermissionBindary()->DataSource();
  if (!source)
    throw Exception("You must specify a DataSource for the SecurityManager's PermissionBindary.");
  TDataSet* ds = source->DataSet();
  if (!ds)
    throw Exception(
        "You must specify a DataSet for the DataSource of the SecurityManager's "
        "PermissionBindary.");
  const bool wasActive = ds->Active();
  if (!wasActive) ds->Open();
  try {
    if (Index == 0) {
      Edit();
      Designer()->Modified();
    }
  } catch (...) {
    if (!wasActive) ds->Close();
    throw;
  }
  if (!wasActive) ds->Close();
}

std::string TvexFormPolicyEditor::GetVerb(int Index) {
  return Index == 0 ? "Edit Form Policy..." : std::string();
}

int TvexFormPolicyEditor::GetVerbCount() { return 1; }

void TvexFormPolicyEditor::EditProperty(TPropertyEditor* Prop, bool& Continue) {
  if (!SameText(Prop->GetName(), "POLICIES")) return;
  Prop->Edit();
  Continue = false;
}

// ---- TvexDataFieldProperty

TPropertyAttributes TvexDataFieldProperty::GetAttributes() {
  return {paValueList, paSortList, paMultiSelect};
}

void TvexDataFieldProperty::GetValues(const TGetStrProc& Proc) {
  auto list = std::make_unique<TStringList>();
  GetValueList(list.get());
  for (const std::string& name : list->Items()) Proc(name);
}

void TvexDataFieldProperty::SetValue(const std::string& Value) {
  std::size_t dot = Value.find('.');
  TStringProperty::SetValue(dot == std::string::npos ? Value : Value.substr(dot + 1));
}

void TvexDataFieldProperty::GetValueList(TStringList* List) {
  if (PropCount() == 0) return;
  auto* binding = dynamic_cast<TvexBindary*>(GetComponent(0));
  if (!binding || !binding->DataSource() || !binding->DataSource()->DataSet()) return;
  auto names = std::make_unique<TStringList>();
  binding->DataSource()->DataSet()->GetFieldNames(names.get());
  List->Assign(names.get());
}

// ---- registration

void Register() {
  const auto version = PropertyEditorClass<TVersionEditor>("TVersionEditor");
  const auto field = PropertyEditorClass<TvexDataFieldProperty>("TvexDataFieldProperty");
  RegisterComponentEditor(TvexFormPolicy::StaticClassInfo(),
                          ComponentEditorClass<TvexFormPolicyEditor>("TvexFormPolicyEditor"));
  RegisterComponentEditor(TvexSecurityManager::StaticClassInfo(),
                          ComponentEditorClass<TvexSecManEditor>("TvexSecManEditor"));
  RegisterPropertyEditor("TvexPolicy", &TvexFormPolicy::StaticClassInfo(), "Policies",
                         PropertyEditorClass<TvexIWFormPolicyProperty>("TvexIWFormPolicyProperty"));
  RegisterPropertyEditor("string", &TvexSecurityManager::StaticClassInfo(), "Version", version);
  RegisterPropertyEditor("string", &TvexFormPolicy::StaticClassInfo(), "Version", version);
  RegisterPropertyEditor("string", &TvexAccessBindary::StaticClassInfo(), "PermissionField", field);
  RegisterPropertyEditor("string", &TvexPermissionBindary::StaticClassInfo(), "ItemField", field);
  RegisterPropertyEditor("string", &TvexPermissionBindary::StaticClassInfo(), "ActionField", field);
  RegisterPropertyEditor("string", &TvexPermissionBindary::StaticClassInfo(), "FormNameField",
                         field);
  RegisterPropertyEditor("string", &TvexUserAccessBindary::StaticClassInfo(), "UserNameField",
                         field);
  RegisterPropertyEditor("string", &TvexGroupAccessBindary::StaticClassInfo(), "GroupNameField",
                         field);
  RegisterPropertyEditor("string", &TvexGroupMembershipBindary::StaticClassInfo(), "UserNameField",
                         field);
  RegisterPropertyEditor("string", &TvexGroupMembershipBindary::StaticClassInfo(), "GroupNameField",
                         field);
  RegisterPropertyEditor("string", &TvexUserBindary::StaticClassInfo(), "UserNameField", field);
  RegisterPropertyEditor("string", &TvexUserBindary::StaticClassInfo(), "FullNameField", field);
  RegisterPropertyEditor("string", &TvexUserBindary::StaticClassInfo(), "PasswordField", field);
  RegisterPropertyEditor("string", &TvexUserBindary::StaticClassInfo(), "AccessCountField", field);
  RegisterPropertyEditor("string", &TvexUserBindary::StaticClassInfo(), "CreatedDateField", field);
  RegisterPropertyEditor("string", &TvexUserBindary::StaticClassInfo(), "EnabledField", field);
  RegisterPropertyEditor("string", &TvexUserBindary::StaticClassInfo(), "LastAccessField", field);
  RegisterPropertyEditor("string", &TvexUserBindary::StaticClassInfo(), "LastAccessTimeField",
                         field);
  RegisterPropertyEditor("string", &TvexUserBindary::StaticClassInfo(), "CreatedTimeField", field);
  RegisterPropertyEditor("string", &TvexGroupBindary::StaticClassInfo(), "GroupNameField", field);
  RegisterPropertyEditor("string", &TvexGroupBindary::StaticClassInfo(), "GroupDescriptionField",
                         field);
  // One call per component, so that the page shows them in this order.
  RegisterComponents("Kalvo IW Security", {&TvexIWSecurityDlg::StaticClassInfo()});
#ifdef KALVO_HAVE_POLICY_PAGES
  RegisterComponents("Kalvo IW Security", {&TvexIWFormPolicyDlg::StaticClassInfo()});
#endif
  RegisterComponents("Kalvo IW Security", {&TvexIWChangePasswordDlg::StaticClassInfo()});
}
