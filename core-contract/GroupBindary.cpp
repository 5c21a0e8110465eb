// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/GroupBindary.h>

#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/db/DataSet.h>

KALVO_PUBLISH(TvexGroupAccessBindary) {
  c.Property("GroupNameField", &TvexGroupAccessBindary::GroupNameField,
             &TvexGroupAccessBindary::SetGroupNameField);
}

KALVO_PUBLISH(TvexGroupMembershipBindary) {
  c.Property("UserNameField", &TvexGroupMembershipBindary::UserNameField,
             &TvexGroupMembershipBindary::SetUserNameField);
  c.Property("GroupNameField", &TvexGroupMembershipBindary::GroupNameField,
             &TvexGroupMembershipBindary::SetGroupNameField);
  c.Property("ValidUntilField", &TvexGroupMembershipBindary::ValidUntilField,
             &TvexGroupMembershipBindary::SetValidUntilField);
}

KALVO_PUBLISH(TvexGroupBindary) {
  c.Property("GroupPermissions", &TvexGroupBindary::GroupPermissions);
  c.Property("GroupMembershipBindary", &TvexGroupBindary::GroupMembershipBindary);
  c.Property("GroupNameField", &TvexGroupBindary::GroupNameField,
             &TvexGroupBindary::SetGroupNameField);
  c.Property("GroupDescriptionField", &TvexGroupBindary::GroupDescriptionField,
             &TvexGroupBindary::SetGroupDescriptionField);
}

TvexGroupAccessBindary::TvexGroupAccessBindary(TComponent* AOwner) : TvexAccessBindary(AOwner) {}

TvexBindary* TvexGroupAccessBindary::OwnerBindary() const {
  return dynamic_cast<TvexGroupBindary*>(Owner());
}

TvexGroupMembershipBindary::TvexGroupMembershipBindary(TComponent* AOwner) : TvexBindary(AOwner) {}

bool TvexGroupMembershipBindary::AddMember(const std::string& UserName,
                                           const std::string& GroupName,
                                           const std::string& EndTime) {
  kalvo::core::CheckEndTime(FValidUntilField, EndTime);
  if (UserName.empty() || GroupName.empty() || !DataSet()) return false;
  kalvo::core::TOpenGuard open(DataSet());
  if (!kalvo::core::KnownOrUnchecked(dynamic_cast<TvexGroupBindary*>(Owner()), GroupName))
    return false;
  TvexSecurityManager* manager = SecurityManager();
  if (manager && !kalvo::core::KnownOrUnchecked(manager->UserBindary(), UserName)) return false;
  if (Locate({UserName, GroupName})) return false;
  try {
    std::vector<std::pair<std::string, std::string>> values{{FUserNameField, UserName},
                                                            {FGroupNameField, GroupName}};
    if (!EndTime.empty()) values.emplace_back(FValidUntilField, EndTime);
    kalvo::core::AppendRecord(DataSet(), values);
  } catch (const EDbKeyViolation&) {
    // Another session added the membership between the look-up and the insert.
    throw Exception(UserName + " is already a member of " + GroupName + ".");
  }
  if (manager)
    manager->Audit(manager->Actor() + " added '" + UserName + "' to group '" + GroupName + "'" +
                   (EndTime.empty() ? "" : " until " + EndTime));
  return true;
}

bool TvexGroupMembershipBindary::SetEndTime(const std::string& UserName,
                                            const std::string& GroupName,
                                            const std::string& EndTime) {
  if (FValidUntilField.empty()) throw Exception("The binding names no end time field.");
  kalvo::core::CheckEndTime(FValidUntilField, EndTime);
  if (UserName.empty() || GroupName.empty() || !DataSet()) return false;
  kalvo::core::TOpenGuard open(DataSet());
  if (!Locate({UserName, GroupName})) return false;
  kalvo::core::StoreEndTime(DataSet(), FValidUntilField, EndTime);
  if (TvexSecurityManager* manager = SecurityManager())
    manager->Audit(manager->Actor() + " set the end of '" + UserName + "' in group '" + GroupName +
                   "' to " + (EndTime.empty() ? "none" : EndTime));
  return true;
}

bool TvexGroupMembershipBindary::RemoveMember(const std::string& UserName,
                                              const std::string& GroupName) {
  if (UserName.empty() || GroupName.empty() || !DataSet()) return false;
  kalvo::core::TOpenGuard open(DataSet());
  if (!Locate({UserName, GroupName})) return false;
  DataSet()->Delete();
  if (TvexSecurityManager* manager = SecurityManager())
    manager->Audit(manager->Actor() + " removed '" + UserName + "' from group '" + GroupName + "'");
  return true;
}

TvexGroupBindary::TvexGroupBindary(TComponent* AOwner)
    : TvexBindary(AOwner),
      FGroupPermissions(new TvexGroupAccessBindary(this)),
      FGroupMembershipBindary(new TvexGroupMembershipBindary(this)) {
  FGroupPermissions->SetName("GroupPermissions");
  FGroupMembershipBindary->SetName("GroupMembershipBindary");
}
