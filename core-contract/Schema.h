// SPDX-License-Identifier: Apache-2.0
// The default security schema (schema/sqlite.sql, schema/postgresql.sql, compiled in), creating it
// in an empty database, wiring a security manager's bindings to its tables, and adding users.
//
// Contract: everything runs on the caller's TSQLConnection (SQLite or PostgreSQL); errors of the
// database propagate as EDatabaseError. SQLite enforces the schema's cascades only with
// PRAGMA foreign_keys=ON, which CreateSecuritySchema and WireSecurityManager turn on for the
// connection.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TComponent;
class TDataSource;
class TSQLConnection;
class TSQLTable;
class TvexSecurityManager;

namespace kalvo::core {

// The schema script for a driver name ("sqlite" or "postgresql", without regard to case);
// EDatabaseError "No security schema for driver '<name>'" otherwise.
std::string_view SecuritySchemaSql(const std::string& Driver);

// Creates the six tables in one transaction. EDatabaseError "The database already holds a
// security schema" when a table "users" exists.
void CreateSecuritySchema(TSQLConnection* Connection);
// Whether the connection's database has the schema's users table.
bool HasSecuritySchema(TSQLConnection* Connection);

// Serialises the start-up of several servers on one database: on PostgreSQL a session-level
// pg_advisory_lock on a key of the schema's own, held from construction to destruction (waits
// while another server holds it; the lock is re-entrant on one connection). On SQLite it does
// nothing: one file is not shared by several servers. The connection must stay connected while
// the lock is held (a reconnect would drop it).
class TSecuritySetupLock {
 public:
  explicit TSecuritySetupLock(TSQLConnection* Connection);
  ~TSecuritySetupLock();
  TSecuritySetupLock(const TSecuritySetupLock&) = delete;
  TSecuritySetupLock& operator=(const TSecuritySetupLock&) = delete;

 private:
  TSQLConnection* FConnection;
  bool FHeld = false;
};

// Brings the database up to the schema under TSecuritySetupLock: creates the tables it lacks and
// the indexes it lacks (every statement of the script is idempotent), in one transaction, and
// leaves existing rows alone. Answers whether the users table was missing, i.e. the database was
// new. Safe to run from several servers at the same moment.
bool EnsureSecuritySchema(TSQLConnection* Connection);

// The administration permission the database names (kalvo_settings' row
// 'administration_permission'); empty when it names none or has no settings table (a database
// the schema has not been brought up to yet). Runs on Connection, inside its transaction when one
// is open, and raises no error for a missing table (an error would end a PostgreSQL transaction).
std::string StoredAdministrationPermission(TSQLConnection* Connection);
// Stores Permission as the database's administration permission unless the database names one
// already, and answers the one it names afterwards; without a settings table (EnsureSecuritySchema
// and CreateSecuritySchema make it) it stores nothing and answers empty.
std::string SeedAdministrationPermission(TSQLConnection* Connection, const std::string& Permission);
// What a tool says when its manager's AdministrationPermission property and the database
// disagree: empty when they agree or the property is empty. A property naming one while the
// database names none is stored (seeded) and answers empty. Otherwise
// "The form names "<property>" as the administration permission, the database "<stored>"; the
// database's is kept." Does nothing for a manager whose datasets are not SQL tables.
std::string ReconcileAdministrationPermission(TvexSecurityManager* Manager);
// The connection of the manager's user (else permission) dataset when it is an SQL table.
TSQLConnection* SecurityConnection(TvexSecurityManager* Manager);
// Inside a transaction of Connection: waits for, and then holds off until commit, every other
// write the last-administrator guard judges (on PostgreSQL an advisory transaction lock; on SQLite
// the transaction's BEGIN IMMEDIATE already did). A bulk write that judges the model itself takes
// it before it reads what it judges.
void TakeAdministrationLock(TSQLConnection* Connection);

// The tables and data sources that WireSecurityManager made (owned by its Owner).
struct TvexSecurityTables {
  TSQLTable* Users = nullptr;
  TSQLTable* UserPermissions = nullptr;
  TSQLTable* Groups = nullptr;
  TSQLTable* GroupPermissions = nullptr;
  TSQLTable* GroupMembers = nullptr;
  TSQLTable* Permissions = nullptr;
  std::vector<TDataSource*> Sources;  // in the order above
  // The group managers (TvexSecurityManager::GroupManagers); null on a database the schema has
  // not been brought up to since managers came (then nobody manages a group).
  TSQLTable* GroupManagers = nullptr;
};

// Names every field-name property of the manager's bindings after the default schema's columns.
void NameSchemaFields(TvexSecurityManager* Manager);
// Names the end time fields of the two grant bindings and the membership binding after the
// schema's "valid_until" columns (Expiry.h). Apart from NameSchemaFields, so that datasets of the
// schema's other columns (in memory) keep working without them; WireSecurityManager calls both.
void NameEndTimeFields(TvexSecurityManager* Manager);

// Creates a TSQLTable and a TDataSource per table of the default schema, owned by Owner (unnamed,
// so several managers can be wired under one owner), connects the manager's six bindings to them,
// names every field-name property after the schema's columns (NameSchemaFields and
// NameEndTimeFields), opens the tables and guards the
// password field, the names and the administration permission (TvexSecurityManager::
// GuardUserPasswords, GuardNames, GuardAdministration). The table group_managers, where the
// database has it, becomes the manager's GroupManagers, and GuardDelegation keeps its rules.
TvexSecurityTables WireSecurityManager(TvexSecurityManager* Manager, TSQLConnection* Connection,
                                       TComponent* Owner);

// Makes the table group_managers, where Connection's database has it, the manager's
// GroupManagers (a TSQLTable owned by Owner, opened) and answers it; null, and nothing set, on a
// database without it. For a manager whose other datasets were bound by the application itself;
// WireSecurityManager does it too. Call GuardDelegation afterwards.
TSQLTable* WireGroupManagers(TvexSecurityManager* Manager, TSQLConnection* Connection,
                             TComponent* Owner);

// The three below take names through the name rule (NameRule.h) themselves, whatever guards the
// datasets carry, and raise its message ("The user name ...", "The group name ...", "The
// permission name ...") with nothing written.
// Appends an enabled user with the hash of Password (after the manager's password rules), an
// access count of 0 and today's creation date and time, through the manager's user binding.
void AddUser(TvexSecurityManager* Manager, const std::string& UserName, const std::string& FullName,
             const std::string& Password);
// Adds a permission record (no item, action or form) unless one of that name exists; answers
// whether it was added.
bool AddPermissionRecord(TvexSecurityManager* Manager, const std::string& Permission);
// Adds a group record unless one of that name exists; answers whether it was added.
bool AddGroupRecord(TvexSecurityManager* Manager, const std::string& GroupName,
                    const std::string& Description);

}  // namespace kalvo::core
