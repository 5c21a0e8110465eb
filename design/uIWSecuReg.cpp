#include "design/uIWSecuReg.h"

#include <memory>

#include "core-contract/Bindary.h"
#include "core-contract/FormPolicy.h"
#include "core-contract/GroupBindary.h"
#include "core-contract/PermissionBindary.h"
#include "core-contract/SecurityManager.h"
#include "core-contract/UserBindary.h"
#include "design/uIWAboutVEXSecurity.h"
#include "platform/db/DataSet.h"
#include "platform/ide/Registry.h"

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
}
