// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/PolicySave.h>

#include <functional>
#include <optional>
#include <set>

#include <kalvo/core-contract/FormPolicy.h>
#include <kalvo/core-contract/NameRule.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/db/DataSet.h>
#include <kalvo/platform/db/Guards.h>
#include <kalvo/platform/db/SqlConnection.h>

namespace kalvo::core {

namespace {

// The stored permission record of that name as a policy: its form, components and type.
struct TRecord {
  std::string Form;
  TStoredPolicy Policy;
};

std::string Text(TDataSet* ds, const std::string& field) {
  if (field.empty()) return {};
  TField* f = ds->FieldByName(field);
  return f->IsNull() ? std::string() : f->AsString();
}

std::optional<TRecord> ReadStored(TvexPermissionBindary* Perms, const std::string& Name) {
  if (!Perms->Locate(Name)) return std::nullopt;
  TDataSet* ds = Perms->DataSet();
  TRecord r;
  r.Form = Text(ds, Perms->FormNameField());
  r.Policy.Components = Text(ds, Perms->ItemField());
  if (!Perms->ActionField().empty()) {
    TField* action = ds->FieldByName(Perms->ActionField());
    r.Policy.PolicyType = action->IsNull() ? 0 : action->AsInteger();
  }
  return r;
}

std::string Refusal(TvexPermissionBindary* Perms, const std::string& FormName,
                    const TPolicyChange& Change, const TPolicyBaseline& ReadAtOpen,
                    std::string& Stored) {
  try {
    Stored = CheckedName(Change.Name, "policy name");
  } catch (const Exception& e) {
    return e.Message();
  }
  if (std::string why = Perms->PolicyRefusal(Stored, Change.PolicyType, FormName); !why.empty())
    return why;
  // What this save would overwrite must be what the designer showed its user.
  const std::string& read = Change.RenamedFrom.empty() ? Stored : Change.RenamedFrom;
  const auto seen = ReadAtOpen.find(read);
  const std::optional<TRecord> now = ReadStored(Perms, read);
  if (seen != ReadAtOpen.end()) {
    if (!now || now->Form != FormName || now->Policy != seen->second) return ChangedMessage(read);
  } else if (now && now->Form == FormName) {
    return ChangedMessage(read);
  }
  if (!Change.RenamedFrom.empty() && Change.RenamedFrom != Stored) {
    const std::optional<TRecord> target = ReadStored(Perms, Stored);
    if (target && target->Form == FormName && !ReadAtOpen.count(Stored))
      return ChangedMessage(Stored);
  }
  return {};
}

// The connection whose transaction the writes join; nullptr when the dataset has none.
TSQLConnection* ConnectionOf(TDataSet* ds) {
  auto* table = dynamic_cast<TSQLTable*>(ds);
  return table ? table->Connection() : nullptr;
}

void SetFields(TvexPermissionBindary* Perms, const std::string& Form, const TStoredPolicy& p) {
  TDataSet* ds = Perms->DataSet();
  if (!Perms->ItemField().empty()) ds->FieldByName(Perms->ItemField())->SetAsString(p.Components);
  if (!Perms->ActionField().empty())
    ds->FieldByName(Perms->ActionField())->SetAsInteger(p.PolicyType);
  if (!Perms->FormNameField().empty()) {
    TField* f = ds->FieldByName(Perms->FormNameField());
    if (Form.empty())
      f->Clear();
    else
      f->SetAsString(Form);
  }
}

void Rename(TvexPermissionBindary* Perms, const std::string& From, const std::string& To) {
  if (!Perms->Locate(From)) return;
  TDataSet* ds = Perms->DataSet();
  ds->Edit();
  TEditGuard edit(ds);
  ds->FieldByName(Perms->PermissionField())->SetAsString(To);
  edit.Post();
}

// Writes the designer's policies, each through the core's own call; `undo` collects how to take
// each back where there is no transaction to roll back.
std::vector<std::string> Write(TvexPermissionBindary* Perms, const std::string& FormName,
                               const std::vector<TPolicyChange>& Policies,
                               const std::vector<std::string>& Removed,
                               std::vector<std::function<void()>>& undo) {
  TDataSet* ds = Perms->DataSet();
  std::vector<std::string> stored;
  for (const TPolicyChange& c : Policies) {
    const std::string name = CheckedName(c.Name, "policy name");
    if (!c.RenamedFrom.empty() && c.RenamedFrom != name && !Perms->Locate(name) &&
        Perms->Locate(c.RenamedFrom)) {
      Rename(Perms, c.RenamedFrom, name);
      undo.push_back([Perms, from = c.RenamedFrom, name] { Rename(Perms, name, from); });
    }
    const std::optional<TRecord> before = ReadStored(Perms, name);
    Perms->StorePolicy(name, c.Components, FormName, static_cast<std::uint8_t>(c.PolicyType));
    undo.push_back([Perms, name, before] {
      if (!Perms->Locate(name)) return;
      TDataSet* d = Perms->DataSet();
      if (!before) return d->Delete();
      d->Edit();
      TEditGuard edit(d);
      SetFields(Perms, before->Form, before->Policy);
      edit.Post();
    });
    stored.push_back(name);
  }
  for (const std::string& name : Removed) {
    const std::optional<TRecord> before = ReadStored(Perms, name);
    if (!before || before->Form != FormName) continue;
    ds->Delete();
    undo.push_back([Perms, name, before, FormName] {
      TDataSet* d = Perms->DataSet();
      d->Append();
      TEditGuard edit(d);
      d->FieldByName(Perms->PermissionField())->SetAsString(name);
      SetFields(Perms, FormName, before->Policy);
      edit.Post();
    });
  }
  return stored;
}

}  // namespace

TPolicyBaseline BaselineOf(const TvexPolicy* Loaded) {
  TPolicyBaseline out;
  if (!Loaded) return out;
  for (int i = 0; i < Loaded->Count(); ++i) {
    const TvexPolicyItem* p = Loaded->GetItem(i);
    out[p->Name()] = TStoredPolicy{p->JoinedText(), p->PolicyType()};
  }
  return out;
}

std::string ChangedMessage(const std::string& PolicyName) {
  return "Policy '" + PolicyName + "' was changed by someone else; nothing was saved.";
}

std::string CheckPolicies(TvexPermissionBindary* Perms, const std::string& FormName,
                          const std::vector<TPolicyChange>& Policies,
                          const TPolicyBaseline& ReadAtOpen) {
  TDataSet* ds = Perms->DataSet();
  if (!ds) throw EDatabaseError(Perms->Name() + ": The permission binding has no dataset.");
  TOpenGuard open(ds);
  std::set<std::string> names;
  for (const TPolicyChange& c : Policies) {
    std::string stored;
    if (std::string why = Refusal(Perms, FormName, c, ReadAtOpen, stored); !why.empty()) return why;
    // Two entries that the rule trims to one name would store one record twice.
    if (!names.insert(stored).second)
      return "Policy '" + stored + "' is listed twice. Nothing was saved.";
  }
  return {};
}

std::vector<std::string> SavePolicies(TvexPermissionBindary* Perms, const std::string& FormName,
                                      const std::vector<TPolicyChange>& Policies,
                                      const std::vector<std::string>& Removed,
                                      const TPolicyBaseline& ReadAtOpen) {
  TDataSet* ds = Perms->DataSet();
  if (!ds) throw EDatabaseError(Perms->Name() + ": The permission binding has no dataset.");
  TOpenGuard open(ds);
  TSQLConnection* connection = ConnectionOf(ds);
  if (connection) {
    // The check runs inside the transaction, so that on SQLite nothing can come between it and
    // the writes; on PostgreSQL a row that changes in between fails its own write.
    std::optional<TTransactionGuard> transaction;
    if (!connection->InTransaction()) transaction.emplace(connection);
    if (std::string why = CheckPolicies(Perms, FormName, Policies, ReadAtOpen); !why.empty())
      throw Exception(why);
    std::vector<std::function<void()>> undo;
    std::vector<std::string> stored = Write(Perms, FormName, Policies, Removed, undo);
    if (transaction) transaction->Commit();
    return stored;
  }
  if (std::string why = CheckPolicies(Perms, FormName, Policies, ReadAtOpen); !why.empty())
    throw Exception(why);
  std::vector<std::function<void()>> undo;
  try {
    return Write(Perms, FormName, Policies, Removed, undo);
  } catch (...) {
    // Put back what was written before the failure; the failure is what the caller hears of.
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
      try {
        (*it)();
      } catch (...) {
      }
    }
    throw;
  }
}

}  // namespace kalvo::core
