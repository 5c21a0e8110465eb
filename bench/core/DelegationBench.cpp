// SPDX-License-Identifier: Apache-2.0
// The cost of each delegated check (a group manager's write judged by the core) on a SQLite model
// of the large size: 10,000 users, 1,000 groups, 500 permissions, three memberships per user and
// five grants per group. Goal: each check <= 50 us.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include <kalvo/core-contract/Schema.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/platform/db/SqlConnection.h>

namespace {

constexpr int kUsers = 10000, kGroups = 1000, kPermissions = 500;

// The model, made once with set-based statements (a row at a time would take minutes). The
// manager "mona" manages groups 1..10, holds permissions 1..20 directly and is a member of
// group 11; "heidi" is the full administrator through Administrators.
std::string MakeDatabase() {
  std::string path =
      (std::filesystem::temp_directory_path() / "kalvo-bench-delegation.db").string();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  TSQLConnection c(nullptr);
  c.SetConnectionString(path);
  c.SetAuditActor("bench");
  kalvo::core::CreateSecuritySchema(&c);
  TComponent owner(nullptr);
  auto* m = new TvexSecurityManager(&owner);
  m->SetPasswordOpsLimit(1);
  m->SetPasswordMemLimitKiB(8);
  kalvo::core::WireSecurityManager(m, &c, &owner);
  kalvo::core::AddUser(m, "mona", "Mona Manager", "mona password");
  kalvo::core::AddUser(m, "heidi", "Heidi Admin", "heidi password");
  const std::string n = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ";
  c.StartTransaction();
  c.ExecSQL(n + std::to_string(kUsers) +
            ") INSERT INTO users (user_name, full_name, enabled, access_count) SELECT 'user' || i, "
            "'User ' || i, 1, 0 FROM n");
  c.ExecSQL(n + std::to_string(kGroups) +
            ") INSERT INTO usergroups (group_name) SELECT 'group' || i FROM n");
  c.ExecSQL("INSERT INTO usergroups (group_name) VALUES ('Administrators')");
  c.ExecSQL(n + std::to_string(kPermissions) +
            ") INSERT INTO permissions (permission_name) SELECT 'permission' || i FROM n");
  c.ExecSQL("INSERT INTO permissions (permission_name) VALUES ('Security Administration')");
  c.ExecSQL(n + std::to_string(kUsers) +
            "), k(j) AS (VALUES (0), (1), (2)) INSERT INTO group_members (user_name, group_name) "
            "SELECT 'user' || i, 'group' || ((i * 7 + j * 331) % " +
            std::to_string(kGroups) + " + 1) FROM n, k");
  c.ExecSQL(n + std::to_string(kGroups) +
            "), k(j) AS (VALUES (0), (1), (2), (3), (4)) INSERT INTO group_permissions "
            "(group_name, permission_name) SELECT 'group' || i, 'permission' || ((i * 3 + j * "
            "97) % " +
            std::to_string(kPermissions) + " + 1) FROM n, k");
  c.ExecSQL(
      "INSERT INTO group_permissions (group_name, permission_name) VALUES ('Administrators', "
      "'Security Administration')");
  c.ExecSQL("INSERT INTO group_members (user_name, group_name) VALUES ('heidi', 'Administrators')");
  c.ExecSQL(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) INSERT INTO "
      "user_permissions (user_name, permission_name) SELECT 'mona', 'permission' || i FROM n");
  c.ExecSQL("INSERT INTO group_members (user_name, group_name) VALUES ('mona', 'group11')");
  c.ExecSQL(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10) INSERT INTO "
      "group_managers (group_name, user_name) SELECT 'group' || i, 'mona' FROM n");
  c.Commit();
  kalvo::core::SeedAdministrationPermission(&c, "Security Administration");
  return path;
}

const std::string& Database() {
  static const std::string path = MakeDatabase();
  return path;
}

// mona's session, as the administration page has it.
struct TSession {
  std::unique_ptr<TComponent> Owner{new TComponent(nullptr)};
  TvexSecurityManager* Manager = nullptr;
  explicit TSession(const std::string& file) {
    auto* connection = new TSQLConnection(Owner.get());
    connection->SetConnectionString(file);
    Manager = new TvexSecurityManager(Owner.get());
    Manager->SetAdministrationPermission("Security Administration");
    kalvo::core::WireSecurityManager(Manager, connection, Owner.get());
  }
};

// A member added to a group she manages: who she is, whether she manages it, whether the user is
// a full administrator, whether the group grants the administration permission.
void BM_DelegatedMemberCheck(benchmark::State& state) {
  TSession s(Database());
  if (!s.Manager->Login("mona", "mona password")) state.SkipWithError("sign-in failed");
  for (auto _ : state)
    if (!s.Manager->MemberChangeRefusal("group3", "user5000").empty())
      state.SkipWithError("refused");
}
BENCHMARK(BM_DelegatedMemberCheck)->Unit(benchmark::kMicrosecond);

// A permission she holds granted to a group she manages.
void BM_DelegatedGrantCheck(benchmark::State& state) {
  TSession s(Database());
  if (!s.Manager->Login("mona", "mona password")) state.SkipWithError("sign-in failed");
  for (auto _ : state)
    if (!s.Manager->GroupGrantRefusal("group3", "permission7").empty())
      state.SkipWithError("refused");
}
BENCHMARK(BM_DelegatedGrantCheck)->Unit(benchmark::kMicrosecond);

// A refusal: the group is not hers (the page's forged event).
void BM_DelegatedRefusal(benchmark::State& state) {
  TSession s(Database());
  if (!s.Manager->Login("mona", "mona password")) state.SkipWithError("sign-in failed");
  for (auto _ : state)
    if (s.Manager->MemberChangeRefusal("group500", "user5000").empty())
      state.SkipWithError("allowed");
}
BENCHMARK(BM_DelegatedRefusal)->Unit(benchmark::kMicrosecond);

// What the scoped page asks at every request: is she bound to a scope, and which groups.
void BM_DelegatedScopeAtARequest(benchmark::State& state) {
  TSession s(Database());
  if (!s.Manager->Login("mona", "mona password")) state.SkipWithError("sign-in failed");
  for (auto _ : state) {
    if (!s.Manager->DelegatedScope()) state.SkipWithError("no scope");
    benchmark::DoNotOptimize(s.Manager->ManagedGroups("mona"));
  }
}
BENCHMARK(BM_DelegatedScopeAtARequest)->Unit(benchmark::kMicrosecond);

}  // namespace
