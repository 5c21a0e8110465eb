// SPDX-License-Identifier: Apache-2.0
// Test support: a security manager wired to one of the three backends (memory datasets, a fresh
// SQLite file with the default schema, a fresh PostgreSQL schema when KALVO_PG_DSN is set), with
// a few helpers that read and write the stored rows.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <kalvo/core-contract/FormPolicy.h>
#include <kalvo/core-contract/GroupBindary.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/platform/db/DataSet.h>

class TSQLConnection;

namespace coretest {

using TPairs = std::set<std::pair<std::string, std::string>>;

class TBackend {
 public:
  // "memory", "sqlite" or "postgresql"; for postgresql without KALVO_PG_DSN, Available() is false.
  explicit TBackend(const std::string& kind);
  ~TBackend();

  bool Available() const { return FAvailable; }
  const std::string& Kind() const { return FKind; }
  TComponent* Owner() const { return FOwner.get(); }
  TvexSecurityManager* Manager() const { return FManager; }
  TSQLConnection* Connection() const { return FConnection; }

  TDataSet* Users() const;
  TDataSet* UserPermissions() const;
  TDataSet* Groups() const;
  TDataSet* GroupPermissions() const;
  TDataSet* Members() const;
  TDataSet* Permissions() const;

  // Adds users (enabled), groups and permissions straight through the datasets.
  void AddUser(const std::string& name, const std::string& password, bool enabled = true);
  void AddGroup(const std::string& name);
  void AddPermission(const std::string& name);
  void SetEnabled(const std::string& user, bool enabled);

  // A second manager on the same store, as another session or another server has it: its own
  // connection and tables for the SQL backends, the same datasets for memory. Same settings as
  // Manager(); owned by the returned component.
  std::unique_ptr<TComponent> AnotherSession(TvexSecurityManager*& Manager) const;

  // The stored (name, name) rows of a link table, read afresh.
  TPairs Rows(TDataSet* ds, const std::string& a, const std::string& b) const;
  TPairs UserGrants() const { return Rows(UserPermissions(), "user_name", "permission_name"); }
  TPairs GroupGrants() const { return Rows(GroupPermissions(), "group_name", "permission_name"); }
  TPairs Memberships() const { return Rows(Members(), "user_name", "group_name"); }

 private:
  void WireMemory();
  std::string FKind;
  bool FAvailable = true;
  std::unique_ptr<TComponent> FOwner;
  TvexSecurityManager* FManager = nullptr;
  TSQLConnection* FConnection = nullptr;
  std::string FFile;
  std::string FPgSchema;
  std::string FPgDsn;
};

// The current record's value of a field, as text.
std::string FieldText(TDataSet* ds, const std::string& field);

}  // namespace coretest
