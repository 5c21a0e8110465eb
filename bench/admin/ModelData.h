// SPDX-License-Identifier: Apache-2.0
// The large security model the administration benchmarks run on: a SQLite file with the default
// schema filled to a given size, and the session (connection, wired manager, dialog) that reads it.
// Grants and memberships are spread evenly over users, groups and permissions, each pair once, so
// that the same shape holds at every size.
#pragma once

#include <memory>
#include <string>

#include <kalvo/admin/uIWSecDlg.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/platform/db/ConnectionPool.h>
#include <kalvo/platform/db/SqlConnection.h>

namespace kalvo::bench {

struct TModelSize {
  int Users, Groups, Permissions, UserGrants, GroupGrants, Memberships;
  TModelSize Scaled(int divisor) const {
    return {Users / divisor,      Groups / divisor,      Permissions / divisor,
            UserGrants / divisor, GroupGrants / divisor, Memberships / divisor};
  }
  TModelSize Times(int factor) const {
    return {Users * factor,      Groups * factor,      Permissions * factor,
            UserGrants * factor, GroupGrants * factor, Memberships * factor};
  }
};
// 10,000 users, 1,000 groups, 500 permissions, 50,000 user grants, 5,000 group grants and
// 30,000 memberships.
inline constexpr TModelSize kFull{10000, 1000, 500, 50000, 5000, 30000};

// Users are "user<i>", groups "group<i>", permissions "perm<i>". The file lives in the temporary
// folder under `tag` and the process id; any older one of that name is replaced.
std::string MakeDatabase(const TModelSize& n, const std::string& tag);
// Adds the model's rows to a database that has the schema (and may hold other rows, such as an
// administrator made by `kalvo-db init`), in one transaction.
void FillModel(TSQLConnection& c, const TModelSize& n);
// Removes the file and its journal files.
void RemoveDatabase(const std::string& path);
// Stores a hash of `password` (made with the given hasher) for one user.
void SetPassword(const std::string& path, const std::string& user, const std::string& password,
                 const TvexPasswordHasher& hasher);

// One session's objects over the file: its connection (its own, or borrowing from `pool` when
// given), manager wired to the default tables, and the administration dialog. Closed: the tables
// are closed again after the wiring, as a signed-in session's main form has them (the demo's form
// tables open on first use).
struct TSession {
  explicit TSession(const std::string& path, bool closed = false,
                    std::shared_ptr<TSqlConnectionPool> pool = nullptr);
  std::unique_ptr<TComponent> Owner;
  TSQLConnection* Connection;
  TvexSecurityManager* Manager;
  kalvo::core::TvexSecurityTables Tables;
  TvexIWSecurityDlg* Dialog;
};

}  // namespace kalvo::bench
