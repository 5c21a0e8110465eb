// SPDX-License-Identifier: Apache-2.0
// The user binding (one record per user) and the binding of the permissions granted to users.
//
// Contract: TvexUserBindary owns its UserPermissions binding, which always exists. Field-name
// properties are published so that form files and design-time editors reach them by name; an
// empty field name means the schema has no such field (the core then skips what it would write).
#pragma once

#include <string>
#include <vector>

#include <kalvo/core-contract/Bindary.h>

class TvexUserAccessBindary : public TvexAccessBindary {
  KALVO_CLASS(TvexUserAccessBindary, TvexAccessBindary)

  explicit TvexUserAccessBindary(TComponent* AOwner);

  const std::string& UserNameField() const { return FUserNameField; }
  void SetUserNameField(const std::string& Value) { FUserNameField = Value; }

  const std::string& OwnerField() const override { return FUserNameField; }

 protected:
  TvexBindary* OwnerBindary() const override;

 private:
  std::string FUserNameField;
};

class TvexUserBindary : public TvexBindary {
  KALVO_CLASS(TvexUserBindary, TvexBindary)

  explicit TvexUserBindary(TComponent* AOwner);

  TvexUserAccessBindary* UserPermissions() const { return FUserPermissions; }

  const std::string& UserNameField() const { return FUserNameField; }
  void SetUserNameField(const std::string& Value) { FUserNameField = Value; }
  const std::string& GetUserNameField() const { return FUserNameField; }
  const std::string& FullNameField() const { return FFullNameField; }
  void SetFullNameField(const std::string& Value) { FFullNameField = Value; }
  // Holds the argon2id hash of the password, never the clear text.
  const std::string& PasswordField() const { return FPasswordField; }
  void SetPasswordField(const std::string& Value) { FPasswordField = Value; }
  const std::string& AccessCountField() const { return FAccessCountField; }
  void SetAccessCountField(const std::string& Value) { FAccessCountField = Value; }
  const std::string& CreatedDateField() const { return FCreatedDateField; }
  void SetCreatedDateField(const std::string& Value) { FCreatedDateField = Value; }
  const std::string& CreatedTimeField() const { return FCreatedTimeField; }
  void SetCreatedTimeField(const std::string& Value) { FCreatedTimeField = Value; }
  const std::string& EnabledField() const { return FEnabledField; }
  void SetEnabledField(const std::string& Value) { FEnabledField = Value; }
  // The date of the last sign-in (the name says "access", the field holds a date).
  const std::string& LastAccessField() const { return FLastAccessField; }
  void SetLastAccessField(const std::string& Value) { FLastAccessField = Value; }
  const std::string& LastAccessTimeField() const { return FLastAccessTimeField; }
  void SetLastAccessTimeField(const std::string& Value) { FLastAccessTimeField = Value; }
  // A flag: the user must change the password before doing anything else (MustChange.h).
  const std::string& MustChangePasswordField() const { return FMustChangePasswordField; }
  void SetMustChangePasswordField(const std::string& Value) { FMustChangePasswordField = Value; }

  std::vector<std::string> KeyFields() const override { return {FUserNameField}; }

  // The initial values of a user record that is being appended (the dataset in insert state):
  // an access count of 0, today's date and the time of day as creation date and time, and
  // enabled (a string or wide string field "T", an integer field 1, a Boolean true; other types,
  // a small integer too, stay unset). A field the
  // binding names that the dataset lacks raises EDatabaseError naming it.
  void SetNewUserValues() const;

 private:
  TvexUserAccessBindary* FUserPermissions;
  std::string FUserNameField, FFullNameField, FPasswordField, FAccessCountField, FCreatedDateField,
      FCreatedTimeField, FEnabledField, FLastAccessField, FLastAccessTimeField,
      FMustChangePasswordField;
};
