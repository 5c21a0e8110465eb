// SPDX-License-Identifier: Apache-2.0
#include "Backends.h"

#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <kalvo/core-contract/Schema.h>
#include <kalvo/platform/db/SqlConnection.h>
#include <kalvo/platform/db/internal/MemDataSet.h>

namespace coretest {

namespace {

std::string UniqueSuffix() {
  unsigned char bytes[6];
  randombytes_buf(bytes, sizeof bytes);
  char out[16];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3],
                bytes[4], bytes[5]);
  return std::to_string(getpid()) + "_" + out;
}

TMemDataSet* MemTable(TComponent* owner, const std::string& key,
                      const std::vector<std::pair<std::string, TFieldType>>& fields) {
  auto* ds = new TMemDataSet(owner);
  for (const auto& [name, type] : fields) ds->AddField(name, type);
  ds->SetKeyFields(key);
  ds->Open();
  return ds;
}

void Bind(TComponent* owner, TvexBindary* binding, TDataSet* ds) {
  auto* src = new TDataSource(owner);
  src->SetDataSet(ds);
  binding->SetDataSource(src);
}

}  // namespace

TBackend::TBackend(const std::string& kind) : FKind(kind), FOwner(new TComponent(nullptr)) {
  if (sodium_init() < 0) throw Exception("sodium_init failed");
  FManager = new TvexSecurityManager(FOwner.get());
  // Quick hashes for tests; production defaults are checked separately.
  FManager->SetPasswordOpsLimit(1);
  FManager->SetPasswordMemLimitKiB(8);
  if (kind == "memory") {
    WireMemory();
    return;
  }
  FConnection = new TSQLConnection(FOwner.get());
  if (kind == "sqlite") {
    FFile = (std::filesystem::temp_directory_path() / ("kalvo-core-" + UniqueSuffix() + ".db"))
                .string();
    FConnection->SetDriver("sqlite");
    FConnection->SetConnectionString(FFile);
  } else {
    const char* dsn = std::getenv("KALVO_PG_DSN");
    if (!dsn || !*dsn) {
      FAvailable = false;
      return;
    }
    FPgDsn = dsn;
    FPgSchema = "kalvo_core_" + UniqueSuffix();
    {
      TSQLConnection admin(nullptr);
      admin.SetDriver("postgresql");
      admin.SetConnectionString(FPgDsn);
      admin.ExecSQL("CREATE SCHEMA \"" + FPgSchema + "\"");
    }
    FConnection->SetDriver("postgresql");
    // The search path goes into the connection string, so that a reconnect keeps it.
    if (FPgDsn.starts_with("postgres"))
      FConnection->SetConnectionString(FPgDsn +
                                       (FPgDsn.find('?') == std::string::npos ? "?" : "&") +
                                       "options=-csearch_path%3D" + FPgSchema);
    else
      FConnection->SetConnectionString(FPgDsn + " options='-csearch_path=" + FPgSchema + "'");
  }
  kalvo::core::CreateSecuritySchema(FConnection);
  kalvo::core::WireSecurityManager(FManager, FConnection, FOwner.get());
}

TBackend::~TBackend() {
  FOwner.reset();
  if (!FFile.empty()) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(FFile + suffix, ec);
  }
  if (!FPgSchema.empty()) {
    try {
      TSQLConnection admin(nullptr);
      admin.SetDriver("postgresql");
      admin.SetConnectionString(FPgDsn);
      admin.ExecSQL("DROP SCHEMA \"" + FPgSchema + "\" CASCADE");
    } catch (const Exception&) {
    }
  }
}

std::unique_ptr<TComponent> TBackend::AnotherSession(TvexSecurityManager*& Manager) const {
  std::unique_ptr<TComponent> owner(new TComponent(nullptr));
  Manager = new TvexSecurityManager(owner.get());
  Manager->SetPasswordOpsLimit(FManager->PasswordOpsLimit());
  Manager->SetPasswordMemLimitKiB(FManager->PasswordMemLimitKiB());
  Manager->SetAdministrationPermission(FManager->AdministrationPermission());
  if (FKind == "memory") {
    TvexUserBindary* u = FManager->UserBindary();
    TvexGroupBindary* g = FManager->GroupBindary();
    TvexUserBindary* u2 = Manager->UserBindary();
    TvexGroupBindary* g2 = Manager->GroupBindary();
    Bind(owner.get(), u2, u->DataSet());
    Bind(owner.get(), u2->UserPermissions(), u->UserPermissions()->DataSet());
    Bind(owner.get(), g2, g->DataSet());
    Bind(owner.get(), g2->GroupPermissions(), g->GroupPermissions()->DataSet());
    Bind(owner.get(), g2->GroupMembershipBindary(), g->GroupMembershipBindary()->DataSet());
    Bind(owner.get(), Manager->PermissionBindary(), FManager->PermissionBindary()->DataSet());
    kalvo::core::NameSchemaFields(Manager);
    Manager->SetGroupManagers(FManager->GroupManagers());
    kalvo::core::NameEndTimeFields(Manager);
    Manager->GuardUserPasswords();
    Manager->GuardAdministration();
    Manager->GuardDelegation();
    return owner;
  }
  auto* connection = new TSQLConnection(owner.get());
  connection->SetDriver(FConnection->Driver());
  connection->SetConnectionString(FConnection->ConnectionString());
  kalvo::core::WireSecurityManager(Manager, connection, owner.get());
  return owner;
}

void TBackend::WireMemory() {
  TComponent* o = FOwner.get();
  TvexUserBindary* users = FManager->UserBindary();
  Bind(o, users,
       MemTable(o, "user_name",
                {{"user_name", ftString},
                 {"full_name", ftString},
                 {"password_hash", ftString},
                 {"access_count", ftInteger},
                 {"created_date", ftDate},
                 {"created_time", ftTime},
                 {"enabled", ftBoolean},
                 {"last_access_date", ftDate},
                 {"last_access_time", ftTime},
                 {"must_change_password", ftBoolean}}));
  Bind(o, users->UserPermissions(),
       MemTable(
           o, "user_name;permission_name",
           {{"user_name", ftString}, {"permission_name", ftString}, {"valid_until", ftString}}));
  TvexGroupBindary* groups = FManager->GroupBindary();
  Bind(o, groups, MemTable(o, "group_name", {{"group_name", ftString}, {"description", ftString}}));
  Bind(o, groups->GroupPermissions(),
       MemTable(
           o, "group_name;permission_name",
           {{"group_name", ftString}, {"permission_name", ftString}, {"valid_until", ftString}}));
  Bind(o, groups->GroupMembershipBindary(),
       MemTable(o, "user_name;group_name",
                {{"user_name", ftString}, {"group_name", ftString}, {"valid_until", ftString}}));
  TvexPermissionBindary* perms = FManager->PermissionBindary();
  Bind(o, perms,
       MemTable(o, "permission_name",
                {{"permission_name", ftString},
                 {"item", ftString},
                 {"action", ftInteger},
                 {"form_name", ftString}}));

  FManager->SetGroupManagers(
      MemTable(o, "group_name;user_name", {{"group_name", ftString}, {"user_name", ftString}}));

  kalvo::core::NameSchemaFields(FManager);
  kalvo::core::NameEndTimeFields(FManager);
  FManager->GuardUserPasswords();
  FManager->GuardAdministration();
  FManager->GuardNames();
  FManager->GuardDelegation();
}

TDataSet* TBackend::Users() const { return FManager->UserBindary()->DataSet(); }
TDataSet* TBackend::UserPermissions() const {
  return FManager->UserBindary()->UserPermissions()->DataSet();
}
TDataSet* TBackend::Groups() const { return FManager->GroupBindary()->DataSet(); }
TDataSet* TBackend::GroupPermissions() const {
  return FManager->GroupBindary()->GroupPermissions()->DataSet();
}
TDataSet* TBackend::Members() const {
  return FManager->GroupBindary()->GroupMembershipBindary()->DataSet();
}
TDataSet* TBackend::Permissions() const { return FManager->PermissionBindary()->DataSet(); }

void TBackend::AddUser(const std::string& name, const std::string& password, bool enabled) {
  kalvo::core::AddUser(FManager, name, name + " Example", password);
  if (!enabled) SetEnabled(name, false);
}

void TBackend::AddGroup(const std::string& name) {
  kalvo::core::AddGroupRecord(FManager, name, "The " + name);
}

void TBackend::AddPermission(const std::string& name) {
  kalvo::core::AddPermissionRecord(FManager, name);
}

void TBackend::SetEnabled(const std::string& user, bool enabled) {
  TDataSet* ds = Users();
  ds->First();  // another connection may have written since (a sign-in records the access)
  if (!ds->Locate("user_name", TValue(user))) throw Exception("no user " + user);
  ds->Edit();
  try {
    ds->FieldByName("enabled")->SetAsBoolean(enabled);
    ds->Post();
  } catch (...) {
    ds->Cancel();  // a refused write leaves the dataset as it was
    throw;
  }
}

TPairs TBackend::Rows(TDataSet* ds, const std::string& a, const std::string& b) const {
  TPairs out;
  for (ds->First(); !ds->Eof(); ds->Next())
    out.emplace(ds->FieldByName(a)->AsString(), ds->FieldByName(b)->AsString());
  return out;
}

std::string FieldText(TDataSet* ds, const std::string& field) {
  return ds->FieldByName(field)->AsString();
}

}  // namespace coretest
