// SPDX-License-Identifier: Apache-2.0
// The permission binding: one record per permission. A form policy is stored as a permission
// record too (name = policy name, item = the joined component names, action = the policy type
// code, form name = the form), so a policy can be granted to users and groups like any permission.
//
// Contract: field-name properties are published; ActionField holds an integer code (0 to 3).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <kalvo/core-contract/Bindary.h>

class TvexPermissionBindary : public TvexBindary {
  KALVO_CLASS(TvexPermissionBindary, TvexBindary)

  explicit TvexPermissionBindary(TComponent* AOwner);

  // The field holding the permission's name.
  const std::string& PermissionField() const { return FPermissionField; }
  void SetPermissionField(const std::string& Value) { FPermissionField = Value; }
  const std::string& GetPermissionField() const { return FPermissionField; }
  const std::string& ItemField() const { return FItemField; }
  void SetItemField(const std::string& Value) { FItemField = Value; }
  const std::string& ActionField() const { return FActionField; }
  void SetActionField(const std::string& Value) { FActionField = Value; }
  const std::string& FormNameField() const { return FFormNameField; }
  void SetFormNameField(const std::string& Value) { FFormNameField = Value; }

  std::vector<std::string> KeyFields() const override { return {FPermissionField}; }

  // Stores one policy: the permission named PolicyName gets JoinedText (component names separated
  // by ",", empty for none), FormName and PolicyType; a new record when there is none of that
  // name. The name is checked and trimmed by the name rule (NameRule.h, its messages naming the
  // "policy name") whatever guards the dataset has. Raises Exception "Policy '<name>' has no valid
  // type (<code>)." for a code above 3 and "A policy needs a name." for an empty name;
  // EDatabaseError when the binding has no dataset.
  void StorePolicy(const std::string& PolicyName, const std::string& JoinedText,
                   const std::string& FormName, std::uint8_t PolicyType);

  // Why a designer must not store policy PolicyName of type PolicyType for FormName, or empty when
  // it may: "Policy '<name>' has no type. Choose one; nothing was saved." for a code outside 0..3,
  // and "Policy '<name>' belongs to the form '<other>'. Nothing was saved." when a permission of
  // that name is stored for another form (storing would move it and strip that form's
  // protection). A permission of no form may become a policy. A name that only the letter case
  // tells from a stored permission that is not this form's policy is refused too: "Policy
  // '<name>' differs only in letter case from the stored '<stored>'. Nothing was saved." Moves
  // the dataset like Locate.
  std::string PolicyRefusal(const std::string& PolicyName, int PolicyType,
                            const std::string& FormName);

 private:
  std::string FPermissionField, FItemField, FActionField, FFormNameField;
};
