// SPDX-License-Identifier: Apache-2.0
#include "apps/demo/DemoDatabase.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <kalvo/core-contract/AuditTrail.h>
#include <kalvo/core-contract/GroupBindary.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/platform/db/DataSet.h>
#include <kalvo/platform/db/SqlConnection.h>

namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

struct TSampleUser {
  const char* Name;
  const char* FullName;
};

const TSampleUser kSampleUsers[] = {
    {"alice", "Alice Martin"}, {"bob", "Bob Lindqvist"},    {"carol", "Carol Okafor"},
    {"dave", "Dave Brennan"},  {"erin", "Erin Kowalski"},   {"frank", "Frank Duval"},
    {"grace", "Grace Tanaka"}, {"heidi", "Heidi Vogel"},    {"ivan", "Ivan Petrov"},
    {"judy", "Judy Alvarez"},  {"mallory", "Mallory Quinn"}};

const char* const kPermissions[] = {"View Orders",    "Edit Orders",     "Approve Orders",
                                    "View Invoices",  "Issue Invoices",  "View Customers",
                                    "Edit Customers", "Export Reports",  "View Stock",
                                    "Adjust Stock",   "Manage Suppliers"};

// Moves every policy stored under the old form name to the new one; answers the names moved.
std::vector<std::string> MoveOldFormPolicies(TvexSecurityManager* Manager) {
  TvexPermissionBindary* perms = Manager->PermissionBindary();
  TDataSet* ds = perms->DataSet();
  std::vector<std::string> moved;
  TField* name = ds->FieldByName(perms->PermissionField());
  TField* form = ds->FieldByName(perms->FormNameField());
  for (ds->First(); !ds->Eof(); ds->Next())
    if (!form->IsNull() && form->AsString() == kOldMainFormName) moved.push_back(name->AsString());
  for (const std::string& policy : moved) {
    if (!perms->Locate(policy)) continue;
    ds->Edit();
    ds->FieldByName(perms->FormNameField())->SetAsString(kMainFormName);
    ds->Post();
  }
  return moved;
}

// Whether the administration policy must be (re)stored; see PrepareDemoDatabase.
bool AdminPolicyMissing(TvexSecurityManager* Manager, const std::vector<std::string>& Moved) {
  TvexPermissionBindary* perms = Manager->PermissionBindary();
  if (!perms->Locate(kAdminPolicy)) return true;
  for (const std::string& name : Moved)
    if (name == kAdminPolicy) return true;
  TField* form = perms->DataSet()->FieldByName(perms->FormNameField());
  return form->IsNull() || form->AsString().empty();
}

}  // namespace

bool PrepareDemoDatabase(TSQLConnection* Connection) {
  if (sodium_init() < 0) throw Exception("libsodium could not be initialised");
  // Held until the seed is in: a second server starting at the same moment waits here and then
  // finds a complete database instead of half a one.
  kalvo::core::TSecuritySetupLock lock(Connection);
  const bool create = kalvo::core::EnsureSecuritySchema(Connection);
  // A database made before the audit trail existed gets it now, under the same lock.
  if (!kalvo::core::HasAuditTrail(Connection)) kalvo::core::InstallAuditTrail(Connection);
  Connection->SetAuditActor("kalvo-demo");

  std::unique_ptr<TComponent> owner(new TComponent(nullptr));
  auto* manager = new TvexSecurityManager(owner.get());
  kalvo::core::WireSecurityManager(manager, Connection, owner.get());
  // The main page's policy is a permission too: it hides the administration buttons from whoever
  // does not hold it. A database made elsewhere (kalvo-db) gets it here, so that the buttons are
  // never left unguarded; a new database gets it after the sample permissions.
  const auto storePolicy = [&] {
    manager->PermissionBindary()->StorePolicy(kAdminPolicy, kAdminPolicyComponents, kMainFormName,
                                              1);
  };
  // Every tool on this database then keeps the same permission, whatever its form file says; a
  // database that names another one already keeps it.
  kalvo::core::SeedAdministrationPermission(Connection, kAdminPolicy);
  if (!create) {
    // The variable only ever chooses the first password; saying nothing would let the operator
    // believe the password they just set is in force.
    const char* ignored = std::getenv("KALVO_ADMIN_PASSWORD");
    if (ignored && *ignored) std::printf("%s\n", kAdminPasswordIgnoredMessage);
    const std::vector<std::string> moved = MoveOldFormPolicies(manager);
    if (AdminPolicyMissing(manager, moved)) storePolicy();
    return false;
  }

  const char* given = std::getenv("KALVO_ADMIN_PASSWORD");
  std::string adminPassword = given && *given ? given : TvexPasswordHasher::Generate();
  kalvo::core::AddUser(manager, "admin", "Administrator", adminPassword);
  if (!(given && *given))
    std::printf(
        "First start: the administrator is \"admin\" with the password %s\n"
        "(shown this once; set KALVO_ADMIN_PASSWORD before the first start to choose it).\n",
        adminPassword.c_str());

  // Sample users can sign in only when the operator chose a password for them.
  const std::string samplePassword = EnvOr("KALVO_SAMPLE_PASSWORD", "");
  for (const TSampleUser& u : kSampleUsers)
    kalvo::core::AddUser(manager, u.Name, u.FullName,
                         samplePassword.empty() ? TvexPasswordHasher::Generate() : samplePassword);

  for (const char* p : kPermissions) kalvo::core::AddPermissionRecord(manager, p);
  storePolicy();

  kalvo::core::AddGroupRecord(manager, "Administrators", "May change who may do what");
  kalvo::core::AddGroupRecord(manager, "Sales", "Orders and customers");
  kalvo::core::AddGroupRecord(manager, "Accounting", "Invoices and reports");
  kalvo::core::AddGroupRecord(manager, "Warehouse", "Stock and suppliers");

  TvexGroupBindary* groups = manager->GroupBindary();
  TvexGroupAccessBindary* groupGrants = groups->GroupPermissions();
  groupGrants->AddPermission("Administrators", kAdminPolicy);
  for (const char* p : {"View Orders", "Edit Orders", "View Customers", "Edit Customers"})
    groupGrants->AddPermission("Sales", p);
  for (const char* p : {"View Invoices", "Issue Invoices", "Export Reports"})
    groupGrants->AddPermission("Accounting", p);
  for (const char* p : {"View Stock", "Adjust Stock", "Manage Suppliers"})
    groupGrants->AddPermission("Warehouse", p);

  TvexGroupMembershipBindary* members = groups->GroupMembershipBindary();
  const std::pair<const char*, const char*> memberships[] = {
      {"admin", "Administrators"}, {"alice", "Sales"},      {"bob", "Sales"},
      {"carol", "Accounting"},     {"dave", "Warehouse"},   {"erin", "Warehouse"},
      {"frank", "Sales"},          {"grace", "Accounting"}, {"heidi", "Administrators"},
      {"ivan", "Warehouse"},       {"judy", "Sales"},       {"judy", "Accounting"}};
  for (const auto& [user, group] : memberships) members->AddMember(user, group);

  TvexUserAccessBindary* userGrants = manager->UserBindary()->UserPermissions();
  const std::pair<const char*, const char*> grants[] = {
      {"alice", "Approve Orders"}, {"bob", "Export Reports"},   {"carol", "View Orders"},
      {"dave", "View Orders"},     {"grace", "Approve Orders"}, {"mallory", "View Customers"},
      {"judy", "Export Reports"}};
  for (const auto& [user, permission] : grants) userGrants->AddPermission(user, permission);
  return true;
}
