#include "core-contract/UserBindary.h"

#include "core-contract/SecurityManager.h"
#include "platform/classes/Publish.h"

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
}

TvexUserAccessBindary::TvexUserAccessBindary(TComponent* AOwner) : TvexAccessBindary(AOwner) {}

TvexBindary* TvexUserAccessBindary::OwnerBindary() const {
  return dynamic_cast<TvexUserBindary*>(Owner());
}

TvexUserBindary::TvexUserBindary(TComponent* AOwner)
    : TvexBindary(AOwner), FUserPermissions(new TvexUserAccessBindary(this)) {
  FUserPermissions->SetName("UserPermissions");
}
