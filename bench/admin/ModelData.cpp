// SPDX-License-Identifier: Apache-2.0
#include "bench/admin/ModelData.h"

#include <unistd.h>

#include <filesystem>

namespace kalvo::bench {

std::string MakeDatabase(const TModelSize& n, const std::string& tag) {
  // The process id keeps benchmarks that run side by side (other build trees) off each other's
  // files.
  std::string path = (std::filesystem::temp_directory_path() /
                      ("kalvo-bench-admin-" + tag + "-" + std::to_string(getpid()) + ".db"))
                         .string();
  RemoveDatabase(path);
  TSQLConnection c(nullptr);
  c.SetDriver("sqlite");
  c.SetConnectionString(path);
  c.Open();
  kalvo::core::CreateSecuritySchema(&c);
  FillModel(c, n);
  return path;
}

void FillModel(TSQLConnection& c, const TModelSize& n) {
  c.StartTransaction();
  auto user = [](int i) { return "user" + std::to_string(i); };
  auto group = [](int i) { return "group" + std::to_string(i); };
  auto perm = [](int i) { return "perm" + std::to_string(i); };
  for (int i = 0; i < n.Users; ++i)
    c.ExecSQL("INSERT INTO users (user_name, full_name, enabled) VALUES (?, ?, 1)",
              {user(i), "Full " + user(i)});
  for (int i = 0; i < n.Groups; ++i)
    c.ExecSQL("INSERT INTO usergroups (group_name) VALUES (?)", {group(i)});
  for (int i = 0; i < n.Permissions; ++i)
    c.ExecSQL("INSERT INTO permissions (permission_name) VALUES (?)", {perm(i)});
  for (int i = 0; i < n.UserGrants; ++i)
    c.ExecSQL("INSERT INTO user_permissions (user_name, permission_name) VALUES (?, ?)",
              {user(i % n.Users), perm((i / n.Users + i * 7) % n.Permissions)});
  for (int i = 0; i < n.GroupGrants; ++i)
    c.ExecSQL("INSERT INTO group_permissions (group_name, permission_name) VALUES (?, ?)",
              {group(i % n.Groups), perm(i / n.Groups)});
  for (int i = 0; i < n.Memberships; ++i)
    c.ExecSQL("INSERT INTO group_members (user_name, group_name) VALUES (?, ?)",
              {user(i % n.Users), group((i / n.Users + i * 13) % n.Groups)});
  c.Commit();
}

void RemoveDatabase(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}

void SetPassword(const std::string& path, const std::string& user, const std::string& password,
                 const TvexPasswordHasher& hasher) {
  TSQLConnection c(nullptr);
  c.SetDriver("sqlite");
  c.SetConnectionString(path);
  c.Open();
  c.ExecSQL("UPDATE users SET password_hash = ? WHERE user_name = ?",
            {hasher.Hash(password), user});
}

TSession::TSession(const std::string& path, bool closed, std::shared_ptr<TSqlConnectionPool> pool)
    : Owner(new TComponent(nullptr)) {
  Connection = new TSQLConnection(Owner.get());
  if (pool) {
    Connection->SetPool(std::move(pool));
  } else {
    Connection->SetDriver("sqlite");
    Connection->SetConnectionString(path);
  }
  Connection->Open();
  Manager = new TvexSecurityManager(Owner.get());
  Tables = kalvo::core::WireSecurityManager(Manager, Connection, Owner.get());
  Dialog = new TvexIWSecurityDlg(Owner.get());
  Dialog->SetSecurityManager(Manager);
  if (closed)
    for (TSQLTable* t : {Tables.Users, Tables.UserPermissions, Tables.Groups,
                         Tables.GroupPermissions, Tables.GroupMembers, Tables.Permissions})
      t->Close();
}

}  // namespace kalvo::bench
