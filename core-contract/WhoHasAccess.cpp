// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/WhoHasAccess.h>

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

std::string Text(const TValue& v) { return v.IsString() ? v.String() : v.ToString(); }

// Reads the bindings' datasets without moving them: an SQL table is asked by key; a dataset
// without a store (in memory) is read as it stands.
class TReader {
 public:
  // The values of `fields` in the rows of ds whose keyField holds exactly key. Empty when ds or a
  // name is missing (nothing is held through a binding that isn't there).
  std::vector<std::vector<TValue>> Rows(TDataSet* ds, const std::string& keyField,
                                        const std::string& key,
                                        const std::vector<std::string>& fields,
                                        std::vector<TFieldType>* types = nullptr) {
    std::vector<std::vector<TValue>> out;
    if (!ds || keyField.empty()) return out;
    for (const std::string& f : fields)
      if (f.empty()) return out;
    std::vector<std::string> asked{keyField};
    asked.insert(asked.end(), fields.begin(), fields.end());
    TDataSet::TKeyedRows rows;
    if (ds->ReadKeyed(keyField, TValue(key), asked, rows)) {
      for (auto& row : rows.Rows)
        if (Text(row[0]) == key) out.emplace_back(row.begin() + 1, row.end());
      if (types) types->assign(rows.Types.begin() + 1, rows.Types.end());
      return out;
    }
    Scan(ds, asked, types, [&](std::vector<TValue>&& row) {
      if (Text(row[0]) == key) out.emplace_back(row.begin() + 1, row.end());
    });
    return out;
  }

  // Every record's `fields`, in record order.
  template <class F>
  void Scan(TDataSet* ds, const std::vector<std::string>& fields, std::vector<TFieldType>* types,
            F each) {
    // A closed SQL table has no fields until it is opened.
    const bool closed = !ds->Active();
    if (closed) ds->Open();
    std::vector<int> at;
    for (const std::string& f : fields) {
      const TField* field = ds->FindField(f);
      if (!field) {
        if (closed) ds->Close();
        return;
      }
      at.push_back(field->Index());
    }
    if (types) {
      types->clear();
      for (int i : at) types->push_back(ds->Fields(i)->DataType());
    }
    for (int r = 0; r < ds->RecordCount(); ++r) {
      std::vector<TValue> row;
      row.reserve(at.size());
      for (int i : at) row.push_back(ds->StoredValue(r, i));
      each(std::move(row));
    }
    if (closed) ds->Close();
  }

  // The enabled, existing users among `names` (all of them when All).
  std::set<std::string> Enabled(TvexUserBindary* users, const std::set<std::string>& names,
                                bool All) {
    std::set<std::string> out;
    TDataSet* ds = users->DataSet();
    const std::string& name = users->UserNameField();
    const std::string& flag = users->EnabledField();
    if (!ds || name.empty()) return out;
    // Asking a store per user costs a query each; past a few dozen one read of the table is
    // cheaper. A table with a store is brought up to date first.
    const bool byKey = !All && names.size() <= 32;
    if (byKey) {
      bool keyed = true;
      for (const std::string& user : names) {
        std::vector<std::string> fields{name};
        if (!flag.empty()) fields.push_back(flag);
        TDataSet::TKeyedRows rows;
        if (!ds->ReadKeyed(name, TValue(user), fields, rows)) {
          keyed = false;
          break;
        }
        for (const auto& row : rows.Rows)
          if (Text(row[0]) == user && (flag.empty() || ValueFlag(row[1], rows.Types[1])))
            out.insert(user);
      }
      if (keyed) return out;
      out.clear();
    }
    if (ds->Active() && (ds->State() == dsBrowse) && ds->StoreChanged()) ds->Refresh();
    std::vector<std::string> fields{name};
    if (!flag.empty()) fields.push_back(flag);
    std::vector<TFieldType> types;
    Scan(ds, fields, &types, [&](std::vector<TValue>&& row) {
      const std::string user = Text(row[0]);
      if ((All || names.count(user)) && (flag.empty() || ValueFlag(row[1], types[1])))
        out.insert(user);
    });
    return out;
  }
};

}  // namespace

std::string TvexAccessHolder::Chain() const { return kalvo::core::SourceChain(Sources, Until); }

std::vector<TvexAccessHolder> TvexSecurityManager::WhoHasPermission(const std::string& Permission) {
  std::vector<TvexAccessHolder> out;
  if (Permission.empty()) return out;
  const std::string now = kalvo::core::ExpiryNowText();
  TReader reader;
  TvexUserAccessBindary* own = FUserBindary->UserPermissions();
  TvexGroupAccessBindary* granted = FGroupBindary->GroupPermissions();
  TvexGroupMembershipBindary* members = FGroupBindary->GroupMembershipBindary();

  // The end time a binding's row carries ("" where the binding names no such field).
  auto fieldsWith = [](const std::string& field, const std::string& until) {
    std::vector<std::string> f{field};
    if (!until.empty()) f.push_back(until);
    return f;
  };
  auto endOf = [](const std::vector<TValue>& row) {
    return row.size() > 1 ? kalvo::core::StoredEndTime(row[1]) : std::string();
  };

  std::map<std::string, std::string> direct;  // user -> end
  for (const auto& row : reader.Rows(own->DataSet(), own->PermissionField(), Permission,
                                     fieldsWith(own->UserNameField(), own->ValidUntilField()))) {
    const std::string end = endOf(row);
    if (!kalvo::core::StillCounts(end, now)) continue;
    auto [at, added] = direct.emplace(Text(row[0]), end);
    if (!added) at->second = kalvo::core::LaterEnd(at->second, end);
  }
  // user -> group -> end (the earlier of membership and group grant)
  std::map<std::string, std::map<std::string, std::string>> through;
  // Like HasPermission: group grants count only where both link tables are bound.
  if (members->DataSet() && granted->DataSet()) {
    std::map<std::string, std::string> groups;
    for (const auto& row :
         reader.Rows(granted->DataSet(), granted->PermissionField(), Permission,
                     fieldsWith(granted->GroupNameField(), granted->ValidUntilField()))) {
      const std::string end = endOf(row);
      if (!kalvo::core::StillCounts(end, now)) continue;
      auto [at, added] = groups.emplace(Text(row[0]), end);
      if (!added) at->second = kalvo::core::LaterEnd(at->second, end);
    }
    for (const auto& [group, grantEnd] : groups)
      for (const auto& row :
           reader.Rows(members->DataSet(), members->GroupNameField(), group,
                       fieldsWith(members->UserNameField(), members->ValidUntilField()))) {
        const std::string end = endOf(row);
        if (!kalvo::core::StillCounts(end, now)) continue;
        auto [at, added] =
            through[Text(row[0])].emplace(group, kalvo::core::EarlierEnd(grantEnd, end));
        if (!added)
          at->second = kalvo::core::LaterEnd(at->second, kalvo::core::EarlierEnd(grantEnd, end));
      }
  }
  std::set<std::string> candidates;
  for (const auto& [user, end] : direct) candidates.insert(user);
  for (const auto& [user, groups] : through) candidates.insert(user);
  const std::set<std::string> enabled = reader.Enabled(FUserBindary, candidates, false);
  out.reserve(enabled.size());
  for (const std::string& user : enabled) {
    TvexAccessHolder h;
    h.UserName = user;
    if (auto d = direct.find(user); d != direct.end()) {
      h.Sources.push_back("direct");
      h.Until.push_back(d->second);
    }
    if (auto t = through.find(user); t != through.end())
      for (const auto& [group, end] : t->second) {
        h.Sources.push_back("through group " + group);
        h.Until.push_back(end);
      }
    out.push_back(std::move(h));
  }
  return out;
}

std::vector<TvexControlState> TvexSecurityManager::ControlStates(const std::string& FormName,
                                                                 const std::string& Control) {
  std::vector<TvexControlState> out;
  TvexPermissionBindary* perms = FPermissionBindary;
  TReader reader;
  // The policies of the form that name the control, by type, in name order.
  std::map<std::string, int> policies;
  if (!FormName.empty() && !Control.empty() && !perms->FormNameField().empty() &&
      !perms->ItemField().empty()) {
    std::vector<std::string> fields{perms->PermissionField(), perms->ItemField()};
    if (!perms->ActionField().empty()) fields.push_back(perms->ActionField());
    for (const auto& row :
         reader.Rows(perms->DataSet(), perms->FormNameField(), FormName, fields)) {
      const std::string text = Text(row[1]);
      bool named = false;
      for (std::size_t start = 0; !text.empty();) {
        const std::size_t comma = text.find(',', start);
        if (text.substr(start, comma - start) == Control) named = true;
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      if (!named) continue;
      int type = 0;  // as the form policy loads a policy without a type
      if (row.size() > 2 && !row[2].IsNull()) {
        const std::string t = Text(row[2]);
        type = t.size() == 1 && t[0] >= '0' && t[0] <= '3' ? t[0] - '0' : -1;
      }
      policies.emplace(Text(row[0]), type);
    }
  }
  std::map<std::string, std::set<std::string>> holders;
  for (const auto& [policy, type] : policies) {
    (void)type;
    auto& h = holders[policy];
    for (const TvexAccessHolder& a : WhoHasPermission(policy)) h.insert(a.UserName);
  }
  for (const std::string& user : reader.Enabled(FUserBindary, {}, true)) {
    TvexControlState s;
    s.UserName = user;
    std::string hiddenBy, disabledBy, readOnlyBy;
    for (const auto& [policy, type] : policies) {
      if (holders[policy].count(user)) continue;
      if (type == 1 && hiddenBy.empty()) hiddenBy = policy;
      if (type == 0 && disabledBy.empty()) disabledBy = policy;
      if (type == 3 && readOnlyBy.empty()) readOnlyBy = policy;
    }
    s.Visible = hiddenBy.empty();
    s.Enabled = disabledBy.empty();
    s.ReadOnly = !readOnlyBy.empty();
    if (!hiddenBy.empty()) {
      s.State = "hidden";
      s.Policy = hiddenBy;
    } else if (!disabledBy.empty()) {
      s.State = "disabled";
      s.Policy = disabledBy;
    } else if (!readOnlyBy.empty()) {
      s.State = "read-only";
      s.Policy = readOnlyBy;
    }
    out.push_back(std::move(s));
  }
  return out;
}
