// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/UserBindary.h>

#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/platform/classes/DateTime.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/db/DataSet.h>

KALVO_PUBLISH(TvexUserAccessBindary) {
  c.Property("UserNameField", &TvexUserAccessBindary::UserNameField,
             &TvexUserAccessBindary::SetUserNameField);
}

KALVO_PUBLISH(TvexUserBindary) {
  c.Property("UserPermissions", &TvexUserBindary::UserPermissions);
  c.Property("UserNameField", &TvexUserBindary::UserNameField, &TvexUserBindary::SetUserNameField);
  c.Property("FullNameField", &TvexUserBindary::FullNameField, &TvexUserBindary::SetFullNameField);
  c.Property("PasswordField", &TvexUserBindary::PasswordField, &TvexUserBindary::SetPasswordField);
  c.Property("AccessCountField", &TvexUserBindary::AccessCountField,
             &TvexUserBindary::SetAccessCountField);
  c.Property("CreatedDateField", &TvexUserBindary::CreatedDateField,
             &TvexUserBindary::SetCreatedDateField);
  c.Property("CreatedTimeField", &TvexUserBindary::CreatedTimeField,
             &TvexUserBindary::SetCreatedTimeField);
  c.Property("EnabledField", &TvexUserBindary::EnabledField, &TvexUserBindary::SetEnabledField);
  c.Property("LastAccessField", &TvexUserBindary::LastAccessField,
             &TvexUserBindary::SetLastAccessField);
  c.Property("LastAccessTimeField", &TvexUserBindary::LastAccessTimeField,
             &TvexUserBindary::SetLastAccessTimeField);
  c.Property("MustChangePasswordField", &TvexUserBindary::MustChangePasswordField,
             &TvexUserBindary::SetMustChangePasswordField);
}

TvexUserAccessBindary::TvexUserAccessBindary(TComponent* AOwner) : TvexAccessBindary(AOwner) {}

TvexBindary* TvexUserAccessBindary::OwnerBindary() const {
  return dynamic_cast<TvexUserBindary*>(Owner());
}

TvexUserBindary::TvexUserBindary(TComponent* AOwner)
    : TvexBindary(AOwner), FUserPermissions(new TvexUserAccessBindary(this)) {
  FUserPermissions->SetName("UserPermissions");
}

void TvexUserBindary::SetNewUserValues() const {
  TDataSet* ds = DataSet();
  if (!FAccessCountField.empty()) ds->FieldByName(FAccessCountField)->SetAsInteger(0);
  if (!FCreatedDateField.empty()) ds->FieldByName(FCreatedDateField)->SetAsDateTime(Date());
  if (!FCreatedTimeField.empty()) ds->FieldByName(FCreatedTimeField)->SetAsDateTime(Time());
  if (FEnabledField.empty()) return;
  TField* enabled = ds->FieldByName(FEnabledField);
  switch (enabled->DataType()) {
    case ftString:
    case ftWideString:
      enabled->SetAsString("T");
      break;
    case ftInteger:
      enabled->SetAsInteger(1);
      break;
    case ftBoolean:
      enabled->SetAsBoolean(true);
      break;
    default:
      break;  // no agreed spelling of "enabled" for other types
  }
}
