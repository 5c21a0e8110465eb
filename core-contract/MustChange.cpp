// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/MustChange.h>

#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/StringList.h>
#include <kalvo/platform/db/DataSet.h>
#include <kalvo/platform/db/Guards.h>
#include <kalvo/platform/db/SqlConnection.h>

namespace kalvo::core {

namespace {

bool HasUsersColumn(TSQLConnection* c, const char* column) {
  if (SameText(c->Driver(), "sqlite")) {
    for (const TSqlRow& row : c->Select("SELECT name FROM pragma_table_info('users')"))
      if (!row.empty() && row[0].ToString() == column) return true;
    return false;
  }
  return !c->Select(
               "SELECT 1 FROM information_schema.columns WHERE table_schema = "
               "current_schema() AND table_name = 'users' AND column_name = ?",
               {TValue(std::string(column))})
              .empty();
}

// The column's changes are a change of the model and belong in the log. PostgreSQL's trigger
// records every column of the row already; SQLite's names its columns, and a trigger can't name
// one that an older table lacks, so this one is made with the column. Its subject is the old name,
// like the other user rows, and it says what changed the way the PostgreSQL trigger does.
constexpr const char* kSqliteAuditTrigger =
    "CREATE TRIGGER IF NOT EXISTS audit_users_must_change AFTER UPDATE OF must_change_password "
    "ON users WHEN NEW.must_change_password IS NOT OLD.must_change_password "
    "BEGIN "
    "INSERT INTO audit_log (actor, action, subject, details) "
    "VALUES (kalvo_actor(), 'user edited', OLD.user_name, "
    "json_object('fields', json('[\"must_change_password\"]'))); "
    "END";

TField* FlagField(TvexSecurityManager* Manager) {
  const std::string& name = Manager->UserBindary()->MustChangePasswordField();
  TDataSet* ds = Manager->UserBindary()->DataSet();
  if (name.empty() || !ds) return nullptr;
  return ds->FindField(name);
}

}  // namespace

void EnsureMustChangePasswordColumn(TSQLConnection* Connection) {
  const bool sqlite = SameText(Connection->Driver(), "sqlite");
  if (!HasUsersColumn(Connection, kMustChangePasswordColumn))
    Connection->ExecSQL(sqlite
                            ? "ALTER TABLE users ADD COLUMN must_change_password BOOLEAN DEFAULT 0"
                            : "ALTER TABLE users ADD COLUMN must_change_password BOOLEAN DEFAULT "
                              "FALSE");
  // Every start: an upgrade of the audit log drops the triggers it finds and remakes the script's.
  if (sqlite) Connection->ExecSQL(kSqliteAuditTrigger);
}

bool UserMustChangePassword(TvexSecurityManager* Manager, const std::string& UserName) {
  TvexUserBindary* users = Manager->UserBindary();
  TDataSet* ds = users->DataSet();
  const std::string& field = users->MustChangePasswordField();
  const std::string& key = users->UserNameField();
  if (!ds || field.empty() || key.empty() || UserName.empty()) return false;
  TDataSet::TKeyedRows rows;
  if (ds->ReadKeyed(key, TValue(UserName), {key, field}, rows)) {
    for (const std::vector<TValue>& row : rows.Rows)
      if (row[0].ToString() == UserName) return ValueFlag(row[1], rows.Types[1]);
    return false;
  }
  TOpenGuard open(ds);
  if (!users->Locate(UserName)) return false;
  const TField* f = ds->FindField(field);
  return f && FieldFlag(*f);
}

void SetUserMustChangePassword(TvexSecurityManager* Manager, const std::string& UserName,
                               bool Value) {
  TvexUserBindary* users = Manager->UserBindary();
  TDataSet* ds = users->DataSet();
  if (!ds) throw EDatabaseError("The user binding has no dataset");
  TOpenGuard open(ds);
  if (!users->Locate(UserName)) throw Exception("The user '" + UserName + "' does not exist.");
  TField* f = FlagField(Manager);
  if (!f) {
    if (!Value) return;  // nobody can be flagged where nothing holds a flag
    throw EDatabaseError("The user dataset has no field for \"must change the password\"");
  }
  if (!f->IsNull() && FieldFlag(*f) == Value) return;
  ds->Edit();
  TEditGuard edit(ds);
  f = FlagField(Manager);
  if (f->DataType() == ftBoolean)
    f->SetAsBoolean(Value);
  else if (f->DataType() == ftString || f->DataType() == ftWideString)
    f->SetAsString(Value ? "T" : "F");
  else
    f->SetAsInteger(Value ? 1 : 0);
  edit.Post();
}

}  // namespace kalvo::core
