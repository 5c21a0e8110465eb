// SPDX-License-Identifier: Apache-2.0
// TvexSecurityManager's delegated administration: group managers who administer the members and
// grants of their groups within rules that no page, dialog or tool can step around.
#include <algorithm>

#include <kalvo/core-contract/Bindary.h>
#include <kalvo/core-contract/GroupBindary.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/platform/db/DataSet.h>
#include <kalvo/platform/db/Guards.h>
#include <kalvo/platform/db/SqlConnection.h>

namespace {

std::string Named(const char* Format, const std::string& Name) {
  std::string text = Format;
  text.replace(text.find("%s"), 2, Name);
  return text;
}

std::string Text(const TValue& v) { return v.IsString() ? v.String() : v.ToString(); }

}  // namespace

const TvexSecurityManager::TDelegationView& TvexSecurityManager::DelegationView(
    const std::string& Actor, const std::string& Admin) {
  TvexGroupMembershipBindary* members = FGroupBindary->GroupMembershipBindary();
  TvexGroupAccessBindary* grants = FGroupBindary->GroupPermissions();
  TvexUserAccessBindary* own = FUserBindary->UserPermissions();
  std::vector<std::optional<std::pair<unsigned long long, long long>>> stamps;
  bool stamped = true;
  for (TDataSet* ds : {FUserBindary->DataSet(), own->DataSet(), members->DataSet(),
                       grants->DataSet(), FGroupManagers}) {
    stamps.push_back(ds ? ds->StoreStamp() : std::nullopt);
    stamped = stamped && stamps.back();
  }
  TDelegationView& v = FDelegationView;
  if (FDelegationViewValid && stamped && v.Actor == Actor && v.Admin == Admin && v.Stamps == stamps)
    return v;
  FDelegationViewValid = false;
  v = {};
  v.Actor = Actor;
  v.Admin = Admin;
  bool enabled = false;
  v.ActorHeld = ModelHeld(Actor, enabled);
  v.ActorFull = enabled && v.ActorHeld.count(Admin) > 0;
  for (auto& row :
       ModelRows(members->DataSet(), members->UserNameField(), Actor, {members->GroupNameField()}))
    v.ActorGroups.insert(std::move(row[0]));
  if (FGroupManagers)
    for (auto& row : ModelRows(FGroupManagers, FManagersUserField, Actor, {FManagersGroupField}))
      v.Managed.push_back(std::move(row[0]));
  std::sort(v.Managed.begin(), v.Managed.end());
  v.Managed.erase(std::unique(v.Managed.begin(), v.Managed.end()), v.Managed.end());
  for (auto& row : ModelRows(own->DataSet(), own->PermissionField(), Admin, {own->UserNameField()}))
    v.AdminHolders.insert(std::move(row[0]));
  for (auto& row :
       ModelRows(grants->DataSet(), grants->PermissionField(), Admin, {grants->GroupNameField()}))
    v.AdminGroups.insert(std::move(row[0]));
  for (const std::string& group : v.AdminGroups)
    for (auto& row : ModelRows(members->DataSet(), members->GroupNameField(), group,
                               {members->UserNameField()}))
      v.AdminHolders.insert(std::move(row[0]));
  v.Stamps = std::move(stamps);
  FDelegationViewValid = stamped;
  return v;
}

bool TvexSecurityManager::IsFullAdministrator(const std::string& UserName) {
  const std::string admin = AdministrationPermissionInForce();
  return admin.empty() || ModelHolds(UserName, admin);
}

std::vector<std::string> TvexSecurityManager::ManagedGroups(const std::string& UserName) {
  if (!FGroupManagers || UserName.empty()) return {};
  if (UserName == ActingUser()) {
    const std::string admin = AdministrationPermissionInForce();
    return DelegationView(UserName, admin).Managed;
  }
  std::vector<std::string> out;
  for (auto& row : ModelRows(FGroupManagers, FManagersUserField, UserName, {FManagersGroupField}))
    out.push_back(std::move(row[0]));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool TvexSecurityManager::ManagesGroup(const std::string& UserName, const std::string& GroupName) {
  const std::vector<std::string> groups = ManagedGroups(UserName);
  return std::binary_search(groups.begin(), groups.end(), GroupName);
}

const TvexSecurityManager::TDelegationView* TvexSecurityManager::Restricted(
    const std::string& Actor, const std::string& Admin) {
  if (Actor.empty() || Admin.empty()) return nullptr;
  const TDelegationView& v = DelegationView(Actor, Admin);
  if (v.ActorFull) return nullptr;
  if (!FActingUser.empty()) return &v;
  // A manager who was removed as one stays within the (now empty) scope: what they still have
  // open was opened in it.
  if (FScopeSeenFor == Actor) return &v;
  if (v.Managed.empty()) return nullptr;
  FScopeSeenFor = Actor;
  return &v;
}

bool TvexSecurityManager::DelegatedScope() {
  const std::string actor = ActingUser();
  return Restricted(actor, actor.empty() ? std::string() : AdministrationPermissionInForce()) !=
         nullptr;
}

std::string TvexSecurityManager::MemberChangeRefusal(const std::string& GroupName,
                                                     const std::string& UserName) {
  const std::string actor = ActingUser();
  if (actor.empty()) return {};
  const std::string admin = AdministrationPermissionInForce();
  const TDelegationView* view = Restricted(actor, admin);
  if (!view) return {};
  const TDelegationView& v = *view;
  if (!std::binary_search(v.Managed.begin(), v.Managed.end(), GroupName))
    return Named(kNotManagerMessage, GroupName);
  if (UserName == actor) return kOwnMembershipMessage;
  // Held at all, enabled or not: a disabled administrator enabled again would be one.
  if (v.AdminHolders.count(UserName)) return kFullAdministratorMemberMessage;
  if (v.AdminGroups.count(GroupName)) return kAdministrationGroupMessage;
  return {};
}

std::string TvexSecurityManager::GroupGrantRefusal(const std::string& GroupName,
                                                   const std::string& Permission) {
  const std::string actor = ActingUser();
  if (actor.empty()) return {};
  const std::string admin = AdministrationPermissionInForce();
  const TDelegationView* view = Restricted(actor, admin);
  if (!view) return {};
  const TDelegationView& v = *view;
  if (!std::binary_search(v.Managed.begin(), v.Managed.end(), GroupName))
    return Named(kNotManagerMessage, GroupName);
  if (Permission == admin) return Named(kAdministrationGrantMessage, Permission);
  if (v.ActorGroups.count(GroupName)) return kOwnRightsMessage;
  if (!v.ActorHeld.count(Permission)) return kNotHeldMessage;
  return {};
}

void TvexSecurityManager::CheckDelegatedWrite(TDataSet* DataSet, bool Deleting) {
  const std::string actor = ActingUser();
  if (actor.empty()) return;
  if (DataSet->WritesInTransaction())
    if (auto* table = dynamic_cast<TSQLTable*>(DataSet))
      kalvo::core::TakeAdministrationLock(table->Connection());
  const std::string admin = AdministrationPermissionInForce();
  if (!Restricted(actor, admin)) return;
  const int at = DataSet->CurrentRecordIndex();
  const bool inserting = !Deleting && DataSet->State() == dsInsert;
  // The record as stored (what an edit or a removal takes away) and as it will be written.
  auto before = [&](const std::string& field) {
    const TField* f = DataSet->FindField(field);
    return f && at >= 0 && !inserting ? Text(DataSet->StoredValue(at, f->Index())) : std::string();
  };
  auto after = [&](const std::string& field) {
    const TField* f = DataSet->FindField(field);
    return f ? Text(f->Value()) : std::string();
  };
  // A change of a link row is the removal of the old one and the addition of the new one.
  auto judge = [&](const std::string& ownerField, const std::string& otherField, auto refusal) {
    std::string why;
    if (!inserting) why = refusal(before(ownerField), before(otherField));
    if (why.empty() && !Deleting) why = refusal(after(ownerField), after(otherField));
    if (!why.empty()) throw Exception(why);
  };
  TvexGroupMembershipBindary* members = FGroupBindary->GroupMembershipBindary();
  TvexGroupAccessBindary* grants = FGroupBindary->GroupPermissions();
  if (DataSet == members->DataSet()) {
    judge(members->GroupNameField(), members->UserNameField(),
          [&](const std::string& g, const std::string& u) { return MemberChangeRefusal(g, u); });
    return;
  }
  if (DataSet == grants->DataSet()) {
    judge(grants->GroupNameField(), grants->PermissionField(),
          [&](const std::string& g, const std::string& p) { return GroupGrantRefusal(g, p); });
    return;
  }
  // Their own password, and the sign-in's bookkeeping, on their own record.
  TvexUserBindary* users = FUserBindary;
  if (DataSet == users->DataSet() && !Deleting && !inserting) {
    const std::string name = users->UserNameField();
    const std::string enabled = users->EnabledField();
    if (before(name) == actor && after(name) == actor &&
        (enabled.empty() || before(enabled) == after(enabled)))
      return;
  }
  throw Exception(kFullAdministratorOnlyMessage);
}

void TvexSecurityManager::GuardDelegation() {
  FGuarded |= kGuardedDelegation;
  if (!FGuardState) FGuardState = std::make_shared<TGuardState>(TGuardState{this});
  std::weak_ptr<TGuardState> state = FGuardState;
  auto chain = [&](TDataSet* ds) {
    if (!ds) return;
    TDataSetNotifyEvent beforeDelete = ds->BeforeDelete(), beforePost = ds->BeforePost();
    // SQL tables are judged inside the write's transaction, the others just before the write.
    // Judged before the handlers chained earlier: who may not make a change at all hears that,
    // rather than what the change would have done to the model.
    ds->SetBeforeDelete([beforeDelete, state](TDataSet* d) {
      if (auto s = state.lock(); s && s->Manager && !d->WritesInTransaction())
        s->Manager->CheckDelegatedWrite(d, true);
      if (beforeDelete) beforeDelete(d);
    });
    ds->SetBeforePost([beforePost, state](TDataSet* d) {
      if (auto s = state.lock(); s && s->Manager && !d->WritesInTransaction())
        s->Manager->CheckDelegatedWrite(d, false);
      if (beforePost) beforePost(d);
    });
    TDataSet::TWriteCheck inWrite = ds->OnWriteCheck();
    ds->SetOnWriteCheck([inWrite, state](TDataSet* d, bool after) {
      // A removal runs with the dataset browsing; a post with it inserting or editing.
      if (auto s = state.lock(); s && s->Manager && !after)
        s->Manager->CheckDelegatedWrite(d, d->State() != dsInsert && d->State() != dsEdit);
      if (inWrite) inWrite(d, after);
    });
  };
  chain(FUserBindary->DataSet());
  chain(FUserBindary->UserPermissions()->DataSet());
  chain(FGroupBindary->DataSet());
  chain(FGroupBindary->GroupPermissions()->DataSet());
  chain(FGroupBindary->GroupMembershipBindary()->DataSet());
  chain(FPermissionBindary->DataSet());
  chain(FGroupManagers);
}

bool TvexSecurityManager::AddGroupManager(const std::string& GroupName,
                                          const std::string& UserName) {
  if (!FGroupManagers) throw Exception(kNoManagersMessage);
  // Naming managers hands out administration: a full administrator's alone, whoever else asks.
  if (!ActingUser().empty() && !IsFullAdministrator(ActingUser()))
    throw Exception(kFullAdministratorOnlyMessage);
  if (ModelRows(FUserBindary->DataSet(), FUserBindary->UserNameField(), UserName,
                {FUserBindary->UserNameField()})
          .empty())
    throw Exception("The user \"" + UserName + "\" does not exist.");
  if (ModelRows(FGroupBindary->DataSet(), FGroupBindary->GroupNameField(), GroupName,
                {FGroupBindary->GroupNameField()})
          .empty())
    throw Exception("The group \"" + GroupName + "\" does not exist.");
  if (ManagesGroup(UserName, GroupName)) return false;
  kalvo::core::AppendRecord(FGroupManagers,
                            {{FManagersGroupField, GroupName}, {FManagersUserField, UserName}});
  Audit(Actor() + " made '" + UserName + "' a manager of group '" + GroupName + "'");
  return true;
}

bool TvexSecurityManager::RemoveGroupManager(const std::string& GroupName,
                                             const std::string& UserName) {
  if (!FGroupManagers) throw Exception(kNoManagersMessage);
  // Naming managers hands out administration: a full administrator's alone, whoever else asks.
  if (!ActingUser().empty() && !IsFullAdministrator(ActingUser()))
    throw Exception(kFullAdministratorOnlyMessage);
  kalvo::core::TOpenGuard open(FGroupManagers);
  if (!FGroupManagers->Locate(FManagersGroupField + ";" + FManagersUserField,
                              std::vector<TValue>{TValue(GroupName), TValue(UserName)}))
    return false;
  FGroupManagers->Delete();
  Audit(Actor() + " ended '" + UserName + "' managing group '" + GroupName + "'");
  return true;
}
