#include "core-contract/EffectivePermissions.h"

#include <algorithm>
#include <map>
#include <set>

#include "core-contract/GroupBindary.h"
#include "core-contract/PermissionBindary.h"
#include "core-contract/SecurityManager.h"
#include "core-contract/UserBindary.h"
#include "platform/db/DataSet.h"

namespace {

bool Readable(TDataSet* ds) { return ds && (ds->State() == dsBrowse || ds->State() == dsInactive); }

// Every (a, b) pair of a link table's two fields whose first field is Key.
std::vector<std::string> Linked(TDataSet* ds, const std::string& keyField,
                                const std::string& valueField, const std::string& key) {
  std::vector<std::string> out;
  if (!Readable(ds) || keyField.empty() || valueField.empty()) return out;
  vexcore::TOpenGuard open(ds);
  TField* k = ds->FieldByName(keyField);
  TField* v = ds->FieldByName(valueField);
  for (ds->First(); !ds->Eof(); ds->Next())
    if (k->AsString() == key) out.push_back(v->AsString());
  return out;
}

std::string EffectOf(std::uint8_t type, bool allowed) {
  if (type == 2) return "custom action";
  if (allowed) return "usable";
  switch (type) {
    case 0:
      return "disabled";
    case 1:
      return "hidden";
    case 3:
      return "read-only";
    default:
      return "none";
  }
}

}  // namespace

const TvexPermissionSource* TvexEffectiveRights::Find(const std::string& Permission) const {
  for (const TvexPermissionSource& p : Permissions)
    if (p.Permission == Permission) return &p;
  return nullptr;
}

bool TvexEffectiveRights::Holds(const std::string& Permission) const {
  return Exists && Enabled && !Permission.empty() && Find(Permission) != nullptr;
}

TvexEffectiveRights TvexSecurityManager::EffectivePermissions(const std::string& UserName) {
  TvexEffectiveRights r;
  r.UserName = UserName;
  TDataSet* users = FUserBindary->DataSet();
  if (UserName.empty() || !Readable(users) || !FUserBindary->Locate(UserName)) return r;
  r.Exists = true;
  r.Enabled = UserEnabled();

  std::map<std::string, std::vector<std::string>> sources;
  TvexUserAccessBindary* own = FUserBindary->UserPermissions();
  for (const std::string& p :
       Linked(own->DataSet(), own->UserNameField(), own->PermissionField(), UserName))
    sources[p].push_back("direct");

  TvexGroupMembershipBindary* members = FGroupBindary->GroupMembershipBindary();
  TvexGroupAccessBindary* granted = FGroupBindary->GroupPermissions();
  // Like HasPermission: group grants count only while both link tables can be read.
  if (Readable(members->DataSet()) && Readable(granted->DataSet())) {
    std::vector<std::string> groups =
        Linked(members->DataSet(), members->UserNameField(), members->GroupNameField(), UserName);
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    for (const std::string& g : groups)
      for (const std::string& p :
           Linked(granted->DataSet(), granted->GroupNameField(), granted->PermissionField(), g))
        if (!p.empty()) sources[p].push_back("through group " + g);
  }
  for (auto& [name, from] : sources) {
    if (name.empty()) continue;
    from.erase(std::unique(from.begin(), from.end()), from.end());
    r.Permissions.push_back({name, from});
  }

  TvexPermissionBindary* perms = FPermissionBindary;
  TDataSet* ds = perms->DataSet();
  if (Readable(ds) && !perms->FormNameField().empty()) {
    vexcore::TOpenGuard open(ds);
    TField* name = ds->FieldByName(perms->PermissionField());
    TField* form = ds->FieldByName(perms->FormNameField());
    TField* item = perms->ItemField().empty() ? nullptr : ds->FieldByName(perms->ItemField());
    TField* action = perms->ActionField().empty() ? nullptr : ds->FieldByName(perms->ActionField());
    for (ds->First(); !ds->Eof(); ds->Next()) {
      if (form->IsNull() || form->AsString().empty()) continue;
      TvexPolicyEffect e;
      e.Policy = name->AsString();
      e.FormName = form->AsString();
      if (action && !action->IsNull())
        e.PolicyType = static_cast<std::uint8_t>(action->AsInteger());
      const std::string text = item ? item->AsString() : std::string();
      for (std::size_t start = 0; !text.empty();) {
        const std::size_t comma = text.find(',', start);
        e.Components.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      e.Allowed = r.Holds(e.Policy);
      e.Effect = EffectOf(e.PolicyType, e.Allowed);
      r.Policies.push_back(std::move(e));
    }
    std::sort(r.Policies.begin(), r.Policies.end(), [](const auto& a, const auto& b) {
      return a.FormName != b.FormName ? a.FormName < b.FormName : a.Policy < b.Policy;
    });
  }
  return r;
}
