// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/Schema.h>

#include <kalvo/core-contract/AuditChain.h>
#include <kalvo/core-contract/GroupBindary.h>
#include <kalvo/core-contract/MustChange.h>
#include <kalvo/core-contract/NameRule.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/core-contract/internal/SqlScript.h>
#include <kalvo/platform/classes/DateTime.h>
#include <kalvo/platform/classes/StringList.h>
#include <kalvo/platform/db/Guards.h>
#include <kalvo/platform/db/SqlConnection.h>

namespace kalvo::core {

extern const std::string_view kSqliteSchema;
extern const std::string_view kPostgresqlSchema;

namespace {

bool IsSqlite(TSQLConnection* c) { return SameText(c->Driver(), "sqlite"); }

void EnableForeignKeys(TSQLConnection* c) {
  if (IsSqlite(c)) c->ExecSQL("PRAGMA foreign_keys = ON");
}

}  // namespace

std::string_view SecuritySchemaSql(const std::string& Driver) {
  if (SameText(Driver, "sqlite")) return kSqliteSchema;
  if (SameText(Driver, "postgresql")) return kPostgresqlSchema;
  throw EDatabaseError("No security schema for driver '" + Driver + "'");
}

bool HasSecuritySchema(TSQLConnection* Connection) {
  try {
    // As one read: with a pool the borrowed connection goes back when the look ends, rather
    // than staying with the session until its next operation.
    Connection->RunRead([&] { Connection->DriverInterface().DescribeTable("users"); });
    return true;
  } catch (const EDatabaseError&) {
    return false;
  }
}

namespace {

bool HasTable(TSQLConnection* Connection, const char* Name) {
  try {
    Connection->RunRead([&] { Connection->DriverInterface().DescribeTable(Name); });
    return true;
  } catch (const EDatabaseError&) {
    return false;
  }
}

// Any fixed number will do as long as nothing else on the database takes it; this one spells
// "KALVOSEC" in ASCII.
constexpr long long kSetupLockKey = 0x4B414C564F534543LL;

// SQLite has no ADD COLUMN IF NOT EXISTS: an older database gets the end time columns of the link
// tables here, before the script (whose indexes and triggers use them) runs. PostgreSQL's script
// adds them itself.
void AddEndTimeColumns(TSQLConnection* Connection) {
  if (!IsSqlite(Connection)) return;
  for (const char* table : {"user_permissions", "group_permissions", "group_members"}) {
    const std::vector<TSqlRow> exists = Connection->Select(
        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?", {TValue(table)});
    if (exists.empty() || exists[0][0].ToString() != "1") continue;
    const std::vector<TSqlRow> has = Connection->Select(
        "SELECT count(*) FROM pragma_table_info(?) WHERE name = 'valid_until'", {TValue(table)});
    if (!has.empty() && has[0][0].ToString() == "1") continue;
    // The table name is one of the three above, never outside input.
    Connection->ExecSQL(std::string("ALTER TABLE \"") + table + "\" ADD COLUMN valid_until TEXT");
  }
}

void RunScript(TSQLConnection* Connection) {
  const std::string_view script = SecuritySchemaSql(Connection->Driver());
  TTransactionGuard transaction(Connection);
  // A log that belongs to a role of its own is kept up to date by that role (SeparateAuditOwner):
  // this role may not change it.
  const bool separate = AuditLogOwnedElsewhere(Connection);
  std::string_view run = script;
  std::string rest;
  if (separate) {
    const std::size_t from = script.find("-- AUDIT TRAIL:");
    const std::size_t to = script.find("-- END OF AUDIT TRAIL");
    if (from != std::string_view::npos && to != std::string_view::npos) {
      rest = std::string(script.substr(0, from)) + std::string(script.substr(to));
      run = rest;
    }
  } else {
    PrepareAuditUpgrade(Connection);
  }
  AddEndTimeColumns(Connection);
  for (const std::string& stmt : SplitSqlScript(run)) Connection->ExecSQL(stmt);
  EnsureMustChangePasswordColumn(Connection);
  if (!separate) SealAuditChain(Connection);
  transaction.Commit();
}

}  // namespace

TSecuritySetupLock::TSecuritySetupLock(TSQLConnection* Connection) : FConnection(Connection) {
  if (IsSqlite(FConnection)) return;
  FConnection->Select("SELECT pg_advisory_lock(?::bigint)", {TValue(kSetupLockKey)});
  FHeld = true;
}

TSecuritySetupLock::~TSecuritySetupLock() {
  if (!FHeld) return;
  try {
    FConnection->Select("SELECT pg_advisory_unlock(?::bigint)", {TValue(kSetupLockKey)});
  } catch (const std::exception&) {
    // The lock ends with the server session anyway; a failed unlock means that session is gone.
  }
}

void CreateSecuritySchema(TSQLConnection* Connection) {
  EnableForeignKeys(Connection);
  TSecuritySetupLock lock(Connection);
  if (HasSecuritySchema(Connection))
    throw EDatabaseError("The database already holds a security schema");
  RunScript(Connection);
}

bool EnsureSecuritySchema(TSQLConnection* Connection) {
  EnableForeignKeys(Connection);
  TSecuritySetupLock lock(Connection);
  const bool created = !HasSecuritySchema(Connection);
  RunScript(Connection);
  return created;
}

namespace {
constexpr const char* kAdministrationSetting = "administration_permission";

bool HasSettingsTable(TSQLConnection* c) {
  const char* sql = IsSqlite(c) ? "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                  "name = 'kalvo_settings'"
                                : "SELECT CASE WHEN to_regclass('kalvo_settings') IS NULL THEN 0 "
                                  "ELSE 1 END";
  const std::vector<TSqlRow> rows = c->Select(sql);
  return !rows.empty() && !rows[0].empty() && rows[0][0].ToString() == "1";
}
}  // namespace

std::string StoredAdministrationPermission(TSQLConnection* Connection) {
  if (!HasSettingsTable(Connection)) return {};
  const std::vector<TSqlRow> rows =
      Connection->Select("SELECT setting_value FROM kalvo_settings WHERE setting_name = ?",
                         {TValue(kAdministrationSetting)});
  return rows.empty() || rows[0].empty() ? std::string() : rows[0][0].ToString();
}

std::string SeedAdministrationPermission(TSQLConnection* Connection,
                                         const std::string& Permission) {
  if (!HasSettingsTable(Connection)) return {};
  if (!Permission.empty())
    Connection->ExecSQL(
        "INSERT INTO kalvo_settings (setting_name, setting_value) VALUES (?, ?) "
        "ON CONFLICT DO NOTHING",
        {TValue(kAdministrationSetting), TValue(Permission)});
  return StoredAdministrationPermission(Connection);
}

TSQLConnection* SecurityConnection(TvexSecurityManager* Manager) {
  for (TDataSet* ds : {Manager->UserBindary()->DataSet(), Manager->PermissionBindary()->DataSet()})
    if (auto* t = dynamic_cast<TSQLTable*>(ds); t && t->Connection()) return t->Connection();
  return nullptr;
}

std::string ReconcileAdministrationPermission(TvexSecurityManager* Manager) {
  TSQLConnection* c = SecurityConnection(Manager);
  const std::string& property = Manager->AdministrationPermission();
  if (!c || property.empty()) return {};
  std::string stored = StoredAdministrationPermission(c);
  // An older database learns it from the form, so that other tools keep it too.
  if (stored.empty()) stored = SeedAdministrationPermission(c, property);
  if (stored.empty() || stored == property) return {};
  return "The form names \"" + property + "\" as the administration permission, the database \"" +
         stored + "\"; the database's is kept.";
}

void NameEndTimeFields(TvexSecurityManager* Manager) {
  Manager->UserBindary()->UserPermissions()->SetValidUntilField("valid_until");
  Manager->GroupBindary()->GroupPermissions()->SetValidUntilField("valid_until");
  Manager->GroupBindary()->GroupMembershipBindary()->SetValidUntilField("valid_until");
}

void NameSchemaFields(TvexSecurityManager* Manager) {
  TvexUserBindary* users = Manager->UserBindary();
  TvexUserAccessBindary* userPerms = users->UserPermissions();
  TvexGroupBindary* groups = Manager->GroupBindary();
  TvexGroupAccessBindary* groupPerms = groups->GroupPermissions();
  TvexGroupMembershipBindary* members = groups->GroupMembershipBindary();
  TvexPermissionBindary* perms = Manager->PermissionBindary();
  users->SetUserNameField("user_name");
  users->SetFullNameField("full_name");
  users->SetPasswordField("password_hash");
  users->SetAccessCountField("access_count");
  users->SetCreatedDateField("created_date");
  users->SetCreatedTimeField("created_time");
  users->SetEnabledField("enabled");
  users->SetLastAccessField("last_access_date");
  users->SetLastAccessTimeField("last_access_time");
  users->SetMustChangePasswordField(kMustChangePasswordColumn);
  userPerms->SetUserNameField("user_name");
  userPerms->SetPermissionField("permission_name");
  groups->SetGroupNameField("group_name");
  groups->SetGroupDescriptionField("description");
  groupPerms->SetGroupNameField("group_name");
  groupPerms->SetPermissionField("permission_name");
  members->SetUserNameField("user_name");
  members->SetGroupNameField("group_name");
  perms->SetPermissionField("permission_name");
  perms->SetItemField("item");
  perms->SetActionField("action");
  perms->SetFormNameField("form_name");
}

TvexSecurityTables WireSecurityManager(TvexSecurityManager* Manager, TSQLConnection* Connection,
                                       TComponent* Owner) {
  EnableForeignKeys(Connection);
  TvexSecurityTables t;
  auto table = [&](const char* name, TvexBindary* binding) {
    auto* tb = new TSQLTable(Owner);
    tb->SetConnection(Connection);
    tb->SetTableName(name);
    auto* src = new TDataSource(Owner);
    src->SetDataSet(tb);
    binding->SetDataSource(src);
    t.Sources.push_back(src);
    return tb;
  };
  TvexUserBindary* users = Manager->UserBindary();
  TvexUserAccessBindary* userPerms = users->UserPermissions();
  TvexGroupBindary* groups = Manager->GroupBindary();
  TvexGroupAccessBindary* groupPerms = groups->GroupPermissions();
  TvexGroupMembershipBindary* members = groups->GroupMembershipBindary();
  TvexPermissionBindary* perms = Manager->PermissionBindary();

  t.Users = table("users", users);
  t.UserPermissions = table("user_permissions", userPerms);
  t.Groups = table("usergroups", groups);
  t.GroupPermissions = table("group_permissions", groupPerms);
  t.GroupMembers = table("group_members", members);
  t.Permissions = table("permissions", perms);

  NameSchemaFields(Manager);
  NameEndTimeFields(Manager);

  for (TSQLTable* tb :
       {t.Users, t.UserPermissions, t.Groups, t.GroupPermissions, t.GroupMembers, t.Permissions})
    tb->Open();
  t.GroupManagers = WireGroupManagers(Manager, Connection, Owner);
  Manager->GuardUserPasswords();
  Manager->GuardAdministration();
  Manager->GuardNames();
  Manager->GuardDelegation();
  return t;
}

TSQLTable* WireGroupManagers(TvexSecurityManager* Manager, TSQLConnection* Connection,
                             TComponent* Owner) {
  if (!HasTable(Connection, "group_managers")) return nullptr;
  auto* table = new TSQLTable(Owner);
  table->SetConnection(Connection);
  table->SetTableName("group_managers");
  Manager->SetGroupManagers(table);
  Manager->SetGroupManagersGroupField("group_name");
  Manager->SetGroupManagersUserField("user_name");
  table->Open();
  return table;
}

void AddUser(TvexSecurityManager* Manager, const std::string& UserName, const std::string& FullName,
             const std::string& Password) {
  TvexUserBindary* users = Manager->UserBindary();
  TDataSet* ds = users->DataSet();
  if (!ds) throw EDatabaseError("The user binding has no dataset");
  // The rule holds whatever guards the datasets have (a caller may have bound them itself).
  const std::string name = CheckedName(UserName, "user name");
  CheckDescription(FullName, "full name");
  const std::string hash = Manager->HashPassword(Password);
  TOpenGuard open(ds);
  ds->Append();
  TEditGuard edit(ds);
  auto set = [&](const std::string& field, auto apply) {
    if (!field.empty()) apply(ds->FieldByName(field));
  };
  const TDateTime now = Now();
  set(users->UserNameField(), [&](TField* f) { f->SetAsString(name); });
  set(users->FullNameField(), [&](TField* f) { f->SetAsString(FullName); });
  set(users->PasswordField(), [&](TField* f) { f->SetAsString(hash); });
  set(users->AccessCountField(), [&](TField* f) { f->SetAsInteger(0); });
  set(users->CreatedDateField(), [&](TField* f) { f->SetAsDateTime(DateOf(now)); });
  set(users->CreatedTimeField(), [&](TField* f) { f->SetAsDateTime(TimeOf(now)); });
  set(users->EnabledField(), [&](TField* f) {
    if (f->DataType() == ftBoolean)
      f->SetAsBoolean(true);
    else if (f->DataType() == ftString || f->DataType() == ftWideString)
      f->SetAsString("T");
    else
      f->SetAsInteger(1);
  });
  edit.Post();
}

bool AddPermissionRecord(TvexSecurityManager* Manager, const std::string& Permission) {
  TvexPermissionBindary* perms = Manager->PermissionBindary();
  TDataSet* ds = perms->DataSet();
  if (!ds) throw EDatabaseError("The permission binding has no dataset");
  const std::string name = CheckedName(Permission, "permission name");
  TOpenGuard open(ds);
  if (perms->Locate(name)) return false;
  AppendRecord(ds, {{perms->PermissionField(), name}});
  return true;
}

bool AddGroupRecord(TvexSecurityManager* Manager, const std::string& GroupName,
                    const std::string& Description) {
  TvexGroupBindary* groups = Manager->GroupBindary();
  TDataSet* ds = groups->DataSet();
  if (!ds) throw EDatabaseError("The group binding has no dataset");
  const std::string name = CheckedName(GroupName, "group name");
  CheckDescription(Description, "group description");
  TOpenGuard open(ds);
  if (groups->Locate(name)) return false;
  std::vector<std::pair<std::string, std::string>> values{{groups->GroupNameField(), name}};
  if (!groups->GroupDescriptionField().empty())
    values.emplace_back(groups->GroupDescriptionField(), Description);
  AppendRecord(ds, values);
  return true;
}

}  // namespace kalvo::core
