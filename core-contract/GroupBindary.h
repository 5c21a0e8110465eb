// SPDX-License-Identifier: Apache-2.0
// The group binding (one record per group), the binding of the permissions granted to groups, and
// the binding of group memberships (user name, group name).
//
// Contract: TvexGroupBindary owns GroupPermissions and GroupMembershipBindary, which always exist.
// Field-name properties are published. Names compare exactly.
#pragma once

#include <string>
#include <vector>

#include <kalvo/core-contract/Bindary.h>

class TvexGroupAccessBindary : public TvexAccessBindary {
  KALVO_CLASS(TvexGroupAccessBindary, TvexAccessBindary)

  explicit TvexGroupAccessBindary(TComponent* AOwner);

  const std::string& GroupNameField() const { return FGroupNameField; }
  void SetGroupNameField(const std::string& Value) { FGroupNameField = Value; }

  const std::string& OwnerField() const override { return FGroupNameField; }

 protected:
  TvexBindary* OwnerBindary() const override;

 private:
  std::string FGroupNameField;
};

class TvexGroupMembershipBindary : public TvexBindary {
  KALVO_CLASS(TvexGroupMembershipBindary, TvexBindary)

  explicit TvexGroupMembershipBindary(TComponent* AOwner);

  const std::string& UserNameField() const { return FUserNameField; }
  void SetUserNameField(const std::string& Value) { FUserNameField = Value; }
  const std::string& GroupNameField() const { return FGroupNameField; }
  void SetGroupNameField(const std::string& Value) { FGroupNameField = Value; }

  // Key order: user name, then group name.
  std::vector<std::string> KeyFields() const override { return {FUserNameField, FGroupNameField}; }

  // Makes UserName a member of GroupName. True: the membership now exists and was added by this
  // call. False, nothing changed: an empty name, already a member, an unknown user (the manager's
  // user binding) or an unknown group (the owning group binding), each checked where that dataset
  // is set.
  bool AddMember(const std::string& UserName, const std::string& GroupName) {
    return AddMember(UserName, GroupName, "");
  }
  // The same with an end time (Expiry.h; "" none), raising as TvexAccessBindary::AddPermission.
  bool AddMember(const std::string& UserName, const std::string& GroupName,
                 const std::string& EndTime);
  // Gives a stored membership another end time ("" none); false when it is not stored.
  bool SetEndTime(const std::string& UserName, const std::string& GroupName,
                  const std::string& EndTime);
  // The field holding a membership's end time (UTC); empty: memberships never end.
  const std::string& ValidUntilField() const { return FValidUntilField; }
  void SetValidUntilField(const std::string& Value) { FValidUntilField = Value; }
  // True: the membership was stored and is gone. False: it was not stored; nothing changes.
  bool RemoveMember(const std::string& UserName, const std::string& GroupName);

 private:
  std::string FUserNameField, FGroupNameField;
  std::string FValidUntilField;
};

class TvexGroupBindary : public TvexBindary {
  KALVO_CLASS(TvexGroupBindary, TvexBindary)

  explicit TvexGroupBindary(TComponent* AOwner);

  TvexGroupAccessBindary* GroupPermissions() const { return FGroupPermissions; }
  TvexGroupMembershipBindary* GroupMembershipBindary() const { return FGroupMembershipBindary; }

  const std::string& GroupNameField() const { return FGroupNameField; }
  void SetGroupNameField(const std::string& Value) { FGroupNameField = Value; }
  const std::string& GetGroupNameField() const { return FGroupNameField; }
  const std::string& GroupDescriptionField() const { return FGroupDescriptionField; }
  void SetGroupDescriptionField(const std::string& Value) { FGroupDescriptionField = Value; }

  std::vector<std::string> KeyFields() const override { return {FGroupNameField}; }

 private:
  TvexGroupAccessBindary* FGroupPermissions;
  TvexGroupMembershipBindary* FGroupMembershipBindary;
  std::string FGroupNameField, FGroupDescriptionField;
};
