// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/EffectivePermissions.h>

#include <algorithm>
#include <map>
#include <set>

#include <kalvo/core-contract/Expiry.h>
#include <kalvo/core-contract/GroupBindary.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/platform/db/DataSet.h>

namespace {

bool Readable(TDataSet* ds) { return ds && (ds->State() == dsBrowse || ds->State() == dsInactive); }

// Every (value, end time) of a link table's rows whose key field is Key and that count at Now
// (by the end time field `until`, when the binding names one).
std::vector<std::pair<std::string, std::string>> Linked(TDataSet* ds, const std::string& keyField,
                                                        const std::string& valueField,
                                                        const std::string& until,
                                                        const std::string& key,
                                                        const std::string& now) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!Readable(ds) || keyField.empty() || valueField.empty()) return out;
  kalvo::core::TOpenGuard open(ds);
  TField* k = ds->FieldByName(keyField);
  TField* v = ds->FieldByName(valueField);
  TField* u = until.empty() ? nullptr : ds->FieldByName(until);
  for (ds->First(); !ds->Eof(); ds->Next()) {
    if (k->AsString() != key) continue;
    const std::string end = u ? kalvo::core::StoredEndTime(u->Value()) : std::string();
    if (kalvo::core::StillCounts(end, now)) out.emplace_back(v->AsString(), end);
  }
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

std::string kalvo::core::SourceChain(const std::vector<std::string>& Sources,
                                     const std::vector<std::string>& Until) {
  std::string out;
  for (std::size_t i = 0; i < Sources.size(); ++i) {
    if (i) out += "; ";
    out += Sources[i];
    if (i < Until.size() && !Until[i].empty()) out += " (" + UntilCaption(Until[i]) + ")";
  }
  return out;
}

std::string TvexPermissionSource::Chain() const { return kalvo::core::SourceChain(Sources, Until); }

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

  const std::string now = kalvo::core::ExpiryNowText();
  // Per permission, (source, end time) in the order listed.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> sources;
  TvexUserAccessBindary* own = FUserBindary->UserPermissions();
  for (const auto& [p, end] : Linked(own->DataSet(), own->UserNameField(), own->PermissionField(),
                                     own->ValidUntilField(), UserName, now)) {
    auto& from = sources[p];
    // The same grant twice (a dataset without a key) lasts as long as the longer of them.
    if (!from.empty() && from.back().first == "direct") {
      from.back().second = kalvo::core::LaterEnd(from.back().second, end);
      continue;
    }
    from.emplace_back("direct", end);
  }

  TvexGroupMembershipBindary* members = FGroupBindary->GroupMembershipBindary();
  TvexGroupAccessBindary* granted = FGroupBindary->GroupPermissions();
  // Like HasPermission: group grants count only while both link tables can be read.
  if (Readable(members->DataSet()) && Readable(granted->DataSet())) {
    std::map<std::string, std::string> groups;  // name order, with the membership's end
    for (const auto& [g, end] :
         Linked(members->DataSet(), members->UserNameField(), members->GroupNameField(),
                members->ValidUntilField(), UserName, now)) {
      auto [at, added] = groups.emplace(g, end);
      if (!added) at->second = kalvo::core::LaterEnd(at->second, end);
    }
    for (const auto& [g, memberEnd] : groups) {
      std::map<std::string, std::string> grants;
      for (const auto& [p, end] :
           Linked(granted->DataSet(), granted->GroupNameField(), granted->PermissionField(),
                  granted->ValidUntilField(), g, now)) {
        auto [at, added] = grants.emplace(p, end);
        if (!added) at->second = kalvo::core::LaterEnd(at->second, end);
      }
      for (const auto& [p, end] : grants)
        if (!p.empty())
          sources[p].emplace_back("through group " + g, kalvo::core::EarlierEnd(memberEnd, end));
    }
  }
  for (auto& [name, from] : sources) {
    if (name.empty()) continue;
    TvexPermissionSource source{name, {}, {}};
    for (auto& [text, end] : from) {
      source.Sources.push_back(std::move(text));
      source.Until.push_back(std::move(end));
    }
    r.Permissions.push_back(std::move(source));
  }

  TvexPermissionBindary* perms = FPermissionBindary;
  TDataSet* ds = perms->DataSet();
  if (Readable(ds) && !perms->FormNameField().empty()) {
    kalvo::core::TOpenGuard open(ds);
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
