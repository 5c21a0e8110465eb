// SPDX-License-Identifier: Apache-2.0
// The Who Has Access answer at the large model's size: 10,000 users on a SQLite file, one
// permission held by 5,000 of them (2,500 directly, 2,500 through ten groups, a fifth of each with
// an end time, some of those ended), with the tables closed as a server keeps them and open as the
// administration page has them. Goal: <= 50 ms for WhoHasPermission.
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <kalvo/core-contract/Expiry.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/platform/db/SqlConnection.h>

namespace {

constexpr int kUsers = 10000, kDirect = 2500, kGroups = 10, kPerGroup = 250;

std::string User(int i) { return "user" + std::to_string(i); }

// The file, made once per process.
const std::string& Database() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() /
                           ("kalvo-bench-who-" + std::to_string(::getpid()) + ".db"))
                              .string();
    std::filesystem::remove(p);
    TSQLConnection c(nullptr);
    c.SetDriver("sqlite");
    c.SetConnectionString(p);
    kalvo::core::CreateSecuritySchema(&c);
    c.SetAuditActor("bench");
    c.StartTransaction();
    for (const char* perm : {"Wide", "Other"})
      c.ExecSQL("INSERT INTO permissions (permission_name) VALUES (?)", {TValue(perm)});
    for (int i = 0; i < kUsers; ++i)
      c.ExecSQL("INSERT INTO users (user_name, full_name, enabled) VALUES (?, ?, ?)",
                {TValue(User(i)), TValue("User " + std::to_string(i)), TValue(i % 50 != 0)});
    auto end = [](int i) {
      // A fifth end some day; one in twenty of those has ended.
      if (i % 5) return TValue(nullptr);
      return TValue(i % 100 == 0 ? "2000-01-01T00:00:00Z" : "2099-01-01T00:00:00Z");
    };
    for (int i = 0; i < kDirect; ++i)
      c.ExecSQL(
          "INSERT INTO user_permissions (user_name, permission_name, valid_until) "
          "VALUES (?, 'Wide', ?)",
          {TValue(User(i)), end(i)});
    for (int i = kDirect; i < kUsers; ++i)
      c.ExecSQL("INSERT INTO user_permissions (user_name, permission_name) VALUES (?, 'Other')",
                {TValue(User(i))});
    for (int g = 0; g < kGroups; ++g) {
      const std::string group = "group" + std::to_string(g);
      c.ExecSQL("INSERT INTO usergroups (group_name) VALUES (?)", {TValue(group)});
      c.ExecSQL("INSERT INTO group_permissions (group_name, permission_name) VALUES (?, 'Wide')",
                {TValue(group)});
      for (int k = 0; k < kPerGroup; ++k) {
        const int u = kDirect + g * kPerGroup + k;
        c.ExecSQL("INSERT INTO group_members (user_name, group_name, valid_until) VALUES (?, ?, ?)",
                  {TValue(User(u)), TValue(group), end(u)});
      }
    }
    c.Commit();
    return p;
  }();
  // Removed when the program ends.
  static const struct TRemove {
    ~TRemove() {
      std::error_code ec;
      for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix, ec);
    }
  } remove;
  return path;
}

struct TSession {
  std::unique_ptr<TComponent> Owner{new TComponent(nullptr)};
  TvexSecurityManager* Manager = nullptr;
  explicit TSession(bool closed) {
    auto* c = new TSQLConnection(Owner.get());
    c->SetDriver("sqlite");
    c->SetConnectionString(Database());
    Manager = new TvexSecurityManager(Owner.get());
    const kalvo::core::TvexSecurityTables t =
        kalvo::core::WireSecurityManager(Manager, c, Owner.get());
    if (closed)
      for (TSQLTable* table : {t.Users, t.UserPermissions, t.Groups, t.GroupPermissions,
                               t.GroupMembers, t.Permissions})
        table->Close();
  }
};

void WhoHasPermission(benchmark::State& state, bool closed) {
  TSession s(closed);
  std::size_t holders = 0;
  for (auto _ : state) {
    holders = s.Manager->WhoHasPermission("Wide").size();
    benchmark::DoNotOptimize(holders);
  }
  state.counters["holders"] = static_cast<double>(holders);
}

void BM_WhoHasPermissionTablesClosed(benchmark::State& state) { WhoHasPermission(state, true); }
void BM_WhoHasPermissionTablesOpen(benchmark::State& state) { WhoHasPermission(state, false); }
BENCHMARK(BM_WhoHasPermissionTablesClosed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhoHasPermissionTablesOpen)->Unit(benchmark::kMillisecond);

}  // namespace
