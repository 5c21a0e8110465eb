// SPDX-License-Identifier: Apache-2.0
// TvexSecurityManager's administration guard: nobody can take the administration permission, or
// the controls that open the administration pages, away from every enabled user holding it.
#include <algorithm>
#include <set>

#include <kalvo/core-contract/FormPolicy.h>
#include <kalvo/core-contract/GroupBindary.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/platform/db/DataSet.h>
#include <kalvo/platform/db/Guards.h>
#include <kalvo/platform/db/SqlConnection.h>

namespace {

// Every guarded write of every server queues on this key inside its transaction; "KALVOADM".
constexpr long long kAdministrationLockKey = 0x4B414C564F41444DLL;

std::string ValueText(const TValue& v) { return v.IsString() ? v.String() : v.ToString(); }

// The judgement could not read what it needs: it refuses rather than guess.
struct ECantTell {};

// A policy as the judgement sees it: its type code and the components it governs.
struct TPolicyRow {
  std::string Name;
  long long Type = -1;
  std::vector<std::string> Components;
};

std::vector<std::string> SplitNames(const std::string& joined) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= joined.size() && !joined.empty()) {
    const std::size_t comma = joined.find(',', start);
    out.push_back(joined.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// A policy's type code as stored (an integer, or its text); -1 for none or another value.
long long TypeCode(const TValue& v) {
  if (v.IsInteger()) return v.Integer();
  const std::string text = ValueText(v);
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '3') return text[0] - '0';
  return -1;
}

// What the judgement takes as written although the store does not hold it yet: the pending write
// of a dataset without transactions (in memory), or the names a page or designer is about to
// remove. Removed names stand for the default schema's cascades (a removed group takes its
// grants and memberships, a removed or renamed permission its grants).
struct TPending {
  TDataSet* DataSet = nullptr;  // its record Row (-1: a new record) is being written
  int Row = -1;
  bool Deleting = false;
  std::string User, Group, Permission;  // removed
  // A policy of the administration form stored (Policy.Type >= 0) or deleted (Type < 0).
  bool PolicyChanged = false;
  TPolicyRow Policy;
};

// Reads the security model by key: an SQL table is asked for just the rows of one key, open or
// closed, on its connection (inside the write's transaction when one runs); a dataset without a
// store (in memory) is searched as it stands, with the pending write applied.
class TModelReader {
 public:
  TModelReader(TvexSecurityManager* Manager, TPending Pending)
      : M(Manager), P(std::move(Pending)) {}

  // The values of `fields` (and their types) in the rows of ds whose keyField holds exactly key;
  // ECantTell where ds, a field name or a field is missing.
  std::vector<std::vector<TValue>> Rows(TDataSet* ds, const std::string& keyField,
                                        const std::string& key,
                                        const std::vector<std::string>& fields,
                                        std::vector<TFieldType>* types = nullptr) {
    if (!ds || keyField.empty()) throw ECantTell{};
    for (const std::string& f : fields)
      if (f.empty()) throw ECantTell{};
    std::vector<std::string> asked{keyField};
    asked.insert(asked.end(), fields.begin(), fields.end());
    std::vector<std::vector<TValue>> out;
    TDataSet::TKeyedRows rows;
    if (ds->ReadKeyed(keyField, TValue(key), asked, rows)) {
      for (auto& row : rows.Rows)
        if (ValueText(row[0]) == key) out.emplace_back(row.begin() + 1, row.end());
      if (types) types->assign(rows.Types.begin() + 1, rows.Types.end());
      return out;
    }
    std::vector<int> at;
    for (const std::string& f : asked) {
      const TField* field = ds->FindField(f);
      if (!field) throw ECantTell{};
      at.push_back(field->Index());
    }
    if (types) {
      types->clear();
      for (std::size_t i = 1; i < at.size(); ++i) types->push_back(ds->Fields(at[i])->DataType());
    }
    // Records survive closing in memory; reading them needs the dataset open for a moment.
    const bool closed = !ds->Active();
    if (closed) ds->Open();
    auto take = [&](auto value) {
      if (ValueText(value(at[0])) != key) return;
      std::vector<TValue> row;
      for (std::size_t i = 1; i < at.size(); ++i) row.push_back(value(at[i]));
      out.push_back(std::move(row));
    };
    const bool pending = ds == P.DataSet;
    for (int r = 0; r < ds->RecordCount(); ++r) {
      if (pending && r == P.Row) {
        if (!P.Deleting) take([&](int f) { return ds->Fields(f)->Value(); });
        continue;
      }
      take([&](int f) { return ds->StoredValue(r, f); });
    }
    if (pending && P.Row < 0 && !P.Deleting) take([&](int f) { return ds->Fields(f)->Value(); });
    if (closed) ds->Close();
    return out;
  }

  // Enabled holders of `permission`, in a fixed order, each asked once; stops when `enough`
  // says so.
  void EachHolder(const std::string& permission,
                  const std::function<bool(const std::string&)>& enough) {
    if (permission == P.Permission) return;
    TvexUserAccessBindary* own = M->UserBindary()->UserPermissions();
    TvexGroupBindary* groups = M->GroupBindary();
    TvexGroupAccessBindary* granted = groups->GroupPermissions();
    TvexGroupMembershipBindary* members = groups->GroupMembershipBindary();
    std::set<std::string> asked;
    auto consider = [&](const std::string& user) {
      if (user == P.User || !asked.insert(user).second) return false;
      return Enabled(user) && enough(user);
    };
    for (const auto& row : Lasting(own->DataSet(), own->PermissionField(), permission,
                                   own->UserNameField(), own->ValidUntilField()))
      if (consider(ValueText(row[0]))) return;
    for (const auto& g : Lasting(granted->DataSet(), granted->PermissionField(), permission,
                                 granted->GroupNameField(), granted->ValidUntilField())) {
      const std::string group = ValueText(g[0]);
      if (group == P.Group) continue;
      for (const auto& row : Lasting(members->DataSet(), members->GroupNameField(), group,
                                     members->UserNameField(), members->ValidUntilField()))
        if (consider(ValueText(row[0]))) return;
    }
  }

  // Rows(ds, keyField, key, {field}) without the rows that have an end time (in `until`, when the
  // binding names that field): a grant or membership that ends, even later, never keeps the model
  // administered, so that nothing can come to rest on one.
  std::vector<std::vector<TValue>> Lasting(TDataSet* ds, const std::string& keyField,
                                           const std::string& key, const std::string& field,
                                           const std::string& until) {
    if (until.empty()) return Rows(ds, keyField, key, {field});
    std::vector<std::vector<TValue>> out;
    for (auto& row : Rows(ds, keyField, key, {field, until}))
      if (row[1].IsNull() || ValueText(row[1]).empty()) out.push_back({std::move(row[0])});
    return out;
  }

  bool Enabled(const std::string& user) {
    TvexUserBindary* users = M->UserBindary();
    if (users->EnabledField().empty())
      return !Rows(users->DataSet(), users->UserNameField(), user, {users->UserNameField()})
                  .empty();
    std::vector<TFieldType> types;
    const auto rows =
        Rows(users->DataSet(), users->UserNameField(), user, {users->EnabledField()}, &types);
    return !rows.empty() && ValueFlag(rows[0][0], types[0]);
  }

  // Every permission `user` holds, directly or through a group.
  std::set<std::string> HeldBy(const std::string& user) {
    TvexUserAccessBindary* own = M->UserBindary()->UserPermissions();
    TvexGroupBindary* groups = M->GroupBindary();
    TvexGroupAccessBindary* granted = groups->GroupPermissions();
    TvexGroupMembershipBindary* members = groups->GroupMembershipBindary();
    std::set<std::string> held;
    for (const auto& row : Lasting(own->DataSet(), own->UserNameField(), user,
                                   own->PermissionField(), own->ValidUntilField()))
      held.insert(ValueText(row[0]));
    for (const auto& m : Lasting(members->DataSet(), members->UserNameField(), user,
                                 members->GroupNameField(), members->ValidUntilField())) {
      const std::string group = ValueText(m[0]);
      if (group == P.Group) continue;
      for (const auto& row : Lasting(granted->DataSet(), granted->GroupNameField(), group,
                                     granted->PermissionField(), granted->ValidUntilField()))
        held.insert(ValueText(row[0]));
    }
    held.erase(P.Permission);
    return held;
  }

  // The stored policies of FormName, with the pending policy change applied.
  std::vector<TPolicyRow> Policies(const std::string& FormName) {
    TvexPermissionBindary* perms = M->PermissionBindary();
    std::vector<TPolicyRow> out;
    if (perms->FormNameField().empty() || perms->ItemField().empty() ||
        perms->ActionField().empty())
      return out;
    std::vector<TFieldType> types;
    for (const auto& row :
         Rows(perms->DataSet(), perms->FormNameField(), FormName,
              {perms->PermissionField(), perms->ItemField(), perms->ActionField()}, &types)) {
      TPolicyRow p;
      p.Name = ValueText(row[0]);
      if (p.Name == P.Permission || (P.PolicyChanged && p.Name == P.Policy.Name)) continue;
      p.Components = SplitNames(ValueText(row[1]));
      p.Type = TypeCode(row[2]);
      out.push_back(std::move(p));
    }
    if (P.PolicyChanged && P.Policy.Type >= 0) out.push_back(P.Policy);
    return out;
  }

 private:
  TvexSecurityManager* M;
  TPending P;
};

}  // namespace

std::string TvexSecurityManager::LastAdministratorMessage() const {
  const std::string& name =
      FAdministrationInForce.empty() ? FAdministrationPermission : FAdministrationInForce;
  return "This would leave no enabled user holding the permission \"" + name +
         "\"; nothing was changed.";
}

std::string TvexSecurityManager::AdministrationControlMessage(const std::string& Control) const {
  const std::string& name =
      FAdministrationInForce.empty() ? FAdministrationPermission : FAdministrationInForce;
  return "This would hide or disable \"" + Control +
         "\" for every enabled user holding the permission \"" + name + "\"; nothing was changed.";
}

std::string TvexSecurityManager::AdministrationForm() const {
  if (!FAdministrationForm.empty() || !Owner()) return FAdministrationForm;
  return Owner()->Name();
}

std::string TvexSecurityManager::AdministrationControlsText() const {
  std::string out;
  for (const std::string& name : FAdministrationControls) out += (out.empty() ? "" : ",") + name;
  return out;
}

void TvexSecurityManager::SetAdministrationControlsText(const std::string& Value) {
  FAdministrationControls.clear();
  for (std::string& name : SplitNames(Value)) {
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    FAdministrationControls.push_back(name.substr(first, name.find_last_not_of(' ') - first + 1));
  }
}

std::string TvexSecurityManager::AdministrationPermissionInForce() {
  std::string name;
  if (TSQLConnection* c = kalvo::core::SecurityConnection(this)) {
    name = kalvo::core::StoredAdministrationPermission(c);
    // A database that names none learns the property's, so that every tool keeps it from now on.
    if (name.empty() && !FAdministrationPermission.empty())
      name = kalvo::core::SeedAdministrationPermission(c, FAdministrationPermission);
  }
  if (name.empty()) name = FAdministrationPermission;
  FAdministrationInForce = name;
  return name;
}

namespace {

// Whether each administration control is usable by some enabled holder, and whether there is
// one at all, as Reader sees the model.
TvexSecurityManager::TAdminState Judge(TvexSecurityManager* M, TModelReader& Reader,
                                       const std::string& Admin) {
  TvexSecurityManager::TAdminState s;
  const std::vector<std::string>& controls = M->AdministrationControls();
  s.Controls.assign(controls.size(), false);
  // The policies a user must hold to use each control: those that disable or hide it.
  std::vector<std::set<std::string>> needs(controls.size());
  if (!controls.empty())
    for (const TPolicyRow& p : Reader.Policies(M->AdministrationForm())) {
      if (p.Type != ptEnable && p.Type != ptVisible) continue;
      for (std::size_t i = 0; i < controls.size(); ++i)
        if (std::find(p.Components.begin(), p.Components.end(), controls[i]) != p.Components.end())
          needs[i].insert(p.Name);
    }
  for (auto& n : needs) n.erase(Admin);  // every holder holds it
  Reader.EachHolder(Admin, [&](const std::string& user) {
    s.Holders = true;
    std::optional<std::set<std::string>> held;
    bool all = true;
    for (std::size_t i = 0; i < controls.size(); ++i) {
      if (!s.Controls[i] && !needs[i].empty() && !held) held = Reader.HeldBy(user);
      if (!s.Controls[i])
        s.Controls[i] = needs[i].empty() ||
                        std::includes(held->begin(), held->end(), needs[i].begin(), needs[i].end());
      all = all && s.Controls[i];
    }
    return all;
  });
  return s;
}

TSQLConnection* ConnectionOf(TDataSet* ds) {
  auto* t = dynamic_cast<TSQLTable*>(ds);
  return t ? t->Connection() : nullptr;
}

// Writes that can take nothing away: a new user, group, grant or membership.
bool OnlyAdds(TvexSecurityManager* M, TDataSet* ds) {
  return ds->State() == dsInsert && ds != M->PermissionBindary()->DataSet();
}

}  // namespace

std::string TvexSecurityManager::LossMessage(const TAdminState& Before,
                                             const TAdminState& After) const {
  if (Before.Holders && !After.Holders) return LastAdministratorMessage();
  for (std::size_t i = 0; i < FAdministrationControls.size(); ++i)
    if (Before.Controls[i] && !After.Controls[i])
      return AdministrationControlMessage(FAdministrationControls[i]);
  return {};
}

void TvexSecurityManager::RefuseLoss(const TAdminState& Before, const TAdminState& After) const {
  if (std::string why = LossMessage(Before, After); !why.empty()) throw Exception(why);
}

void TvexSecurityManager::GuardAdministration() {
  FGuarded |= kGuardedAdministration;
  if (!FGuardState) FGuardState = std::make_shared<TGuardState>(TGuardState{this});
  std::weak_ptr<TGuardState> state = FGuardState;
  auto chain = [&](TDataSet* ds) {
    if (!ds) return;
    TDataSetNotifyEvent beforeDelete = ds->BeforeDelete(), beforePost = ds->BeforePost();
    ds->SetBeforeDelete([beforeDelete, state](TDataSet* d) {
      if (beforeDelete) beforeDelete(d);
      if (auto s = state.lock(); s && s->Manager) s->Manager->CheckAdministrationChange(d, true);
    });
    ds->SetBeforePost([beforePost, state](TDataSet* d) {
      if (beforePost) beforePost(d);
      if (auto s = state.lock(); s && s->Manager) s->Manager->CheckAdministrationChange(d, false);
    });
    TDataSet::TWriteCheck inWrite = ds->OnWriteCheck();
    ds->SetOnWriteCheck([inWrite, state](TDataSet* d, bool after) {
      if (inWrite) inWrite(d, after);
      if (auto s = state.lock(); s && s->Manager) s->Manager->CheckAdministrationWrite(d, after);
    });
  };
  chain(FUserBindary->DataSet());
  chain(FUserBindary->UserPermissions()->DataSet());
  chain(FGroupBindary->DataSet());
  chain(FGroupBindary->GroupPermissions()->DataSet());
  chain(FGroupBindary->GroupMembershipBindary()->DataSet());
  chain(FPermissionBindary->DataSet());
}

void TvexSecurityManager::CheckAdministrationChange(TDataSet* DataSet, bool Deleting) {
  TDataSet* users = FUserBindary->DataSet();
  if (DataSet == users && Deleting && SignedIn()) {
    const TField* name = DataSet->FindField(FUserBindary->UserNameField());
    const int r = DataSet->CurrentRecordIndex();
    if (name && r >= 0 && ValueText(DataSet->StoredValue(r, name->Index())) == FUserName)
      throw Exception(kOwnAccountMessage);
  }
  // SQL tables are judged inside the write (CheckAdministrationWrite).
  if (DataSet->WritesInTransaction() || OnlyAdds(this, DataSet)) return;
  const std::string admin = AdministrationPermissionInForce();
  if (admin.empty()) return;
  TPending pending;
  pending.DataSet = DataSet;
  pending.Row = DataSet->State() == dsInsert ? -1 : DataSet->CurrentRecordIndex();
  pending.Deleting = Deleting;
  // In memory nothing cascades; the judgement takes what the default schema's cascades would.
  auto stored = [&](const std::string& field) {
    const TField* f = DataSet->FindField(field);
    return f && pending.Row >= 0 ? ValueText(DataSet->StoredValue(pending.Row, f->Index()))
                                 : std::string();
  };
  auto renamed = [&](const std::string& field) {
    const TField* f = DataSet->FindField(field);
    return Deleting || (f && ValueText(f->Value()) != stored(field));
  };
  if (DataSet == FGroupBindary->DataSet() && renamed(FGroupBindary->GroupNameField()))
    pending.Group = stored(FGroupBindary->GroupNameField());
  if (DataSet == FPermissionBindary->DataSet() && renamed(FPermissionBindary->PermissionField()))
    pending.Permission = stored(FPermissionBindary->PermissionField());
  try {
    TModelReader now(this, TPending{});
    const TAdminState before = Judge(this, now, admin);
    TModelReader then(this, pending);
    RefuseLoss(before, Judge(this, then, admin));
  } catch (const ECantTell&) {
    throw Exception(LastAdministratorMessage());
  }
}

void TvexSecurityManager::CheckAdministrationWrite(TDataSet* DataSet, bool After) {
  if (!After) {
    FWriteBefore.reset();
    if (OnlyAdds(this, DataSet)) return;
    kalvo::core::TakeAdministrationLock(ConnectionOf(DataSet));
    const std::string admin = AdministrationPermissionInForce();
    if (admin.empty()) return;
    try {
      TModelReader now(this, TPending{});
      FWriteBefore = Judge(this, now, admin);
    } catch (const ECantTell&) {
      throw Exception(LastAdministratorMessage());
    }
    return;
  }
  if (!FWriteBefore) return;
  const TAdminState before = *FWriteBefore;
  FWriteBefore.reset();
  try {
    // The write and its cascades are in the transaction now; the same reads see them.
    TModelReader then(this, TPending{});
    RefuseLoss(before, Judge(this, then, FAdministrationInForce));
  } catch (const ECantTell&) {
    throw Exception(LastAdministratorMessage());
  }
}

void TvexSecurityManager::EnsureGuarded() {
  if (!(FGuarded & kGuardedPasswords)) GuardUserPasswords();
  if (!(FGuarded & kGuardedNames)) GuardNames();
  if (!(FGuarded & kGuardedAdministration)) GuardAdministration();
  if (!(FGuarded & kGuardedDelegation)) GuardDelegation();
}

void TvexSecurityManager::CheckRemoval(TvexBindary* Owners, const std::string& Name) {
  TPending removed;
  if (Owners == FUserBindary) {
    if (SignedIn() && Name == FUserName) throw Exception(kOwnAccountMessage);
    removed.User = Name;
  } else if (Owners == FGroupBindary) {
    removed.Group = Name;
  } else if (Owners == FPermissionBindary) {
    removed.Permission = Name;
  } else {
    return;
  }
  const std::string admin = AdministrationPermissionInForce();
  if (admin.empty()) return;
  try {
    TModelReader now(this, TPending{});
    const TAdminState before = Judge(this, now, admin);
    TModelReader then(this, removed);
    RefuseLoss(before, Judge(this, then, admin));
  } catch (const ECantTell&) {
    throw Exception(LastAdministratorMessage());
  }
}

std::string TvexSecurityManager::PolicyChangeRefusal(const std::string& FormName,
                                                     const std::string& PolicyName, int PolicyType,
                                                     const std::string& JoinedText) {
  TSQLConnection* c = ConnectionOf(FPermissionBindary->DataSet());
  if (c && c->InTransaction()) kalvo::core::TakeAdministrationLock(c);
  const std::string admin = AdministrationPermissionInForce();
  if (admin.empty()) return {};
  TPending change;
  change.PolicyChanged = true;
  if (PolicyType == kDeletePolicy)
    change.Permission = PolicyName;  // its grants go with it
  else if (FormName == AdministrationForm())
    change.Policy = {PolicyName, PolicyType, SplitNames(JoinedText)};
  else
    change.Policy = {PolicyName, -1, {}};  // stored for another form: none of this one's
  try {
    TModelReader now(this, TPending{});
    const TAdminState before = Judge(this, now, admin);
    TModelReader then(this, change);
    return LossMessage(before, Judge(this, then, admin));
  } catch (const ECantTell&) {
    return LastAdministratorMessage();
  }
}

void TvexSecurityManager::RunGuarded(const std::function<void()>& Write) {
  TSQLConnection* c = kalvo::core::SecurityConnection(this);
  if (!c) return Write();
  TJoinedTransactionGuard transaction(c);
  kalvo::core::TakeAdministrationLock(c);
  const std::string admin = AdministrationPermissionInForce();
  std::optional<TAdminState> before;
  try {
    if (!admin.empty()) {
      TModelReader now(this, TPending{});
      before = Judge(this, now, admin);
    }
    Write();
    if (before) {
      TModelReader then(this, TPending{});
      RefuseLoss(*before, Judge(this, then, admin));
    }
  } catch (const ECantTell&) {
    throw Exception(LastAdministratorMessage());
  }
  transaction.Commit();
}

void kalvo::core::TakeAdministrationLock(TSQLConnection* Connection) {
  if (!Connection || SameText(Connection->Driver(), "sqlite")) return;  // BEGIN IMMEDIATE did
  Connection->Select("SELECT pg_advisory_xact_lock(?::bigint)", {TValue(kAdministrationLockKey)});
}

bool TvexSecurityManager::ModelHolds(const std::string& User, const std::string& Permission,
                                     bool Enabled) {
  try {
    TModelReader now(this, TPending{});
    return (!Enabled || now.Enabled(User)) && now.HeldBy(User).count(Permission) > 0;
  } catch (const ECantTell&) {
    throw Exception(kCantTellMessage);
  }
}

std::set<std::string> TvexSecurityManager::ModelHeld(const std::string& User, bool& Enabled) {
  try {
    TModelReader now(this, TPending{});
    Enabled = now.Enabled(User);
    return now.HeldBy(User);
  } catch (const ECantTell&) {
    throw Exception(kCantTellMessage);
  }
}

std::vector<std::vector<std::string>> TvexSecurityManager::ModelRows(
    TDataSet* DataSet, const std::string& KeyField, const std::string& Key,
    const std::vector<std::string>& Fields) {
  std::vector<std::vector<std::string>> out;
  try {
    TModelReader now(this, TPending{});
    for (const auto& row : now.Rows(DataSet, KeyField, Key, Fields)) {
      std::vector<std::string> texts;
      for (const TValue& v : row) texts.push_back(ValueText(v));
      out.push_back(std::move(texts));
    }
  } catch (const ECantTell&) {
    throw Exception(kCantTellMessage);
  }
  return out;
}
