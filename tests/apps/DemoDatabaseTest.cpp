// SPDX-License-Identifier: Apache-2.0
// The demo's database on a start over an existing database: policies stored under the old form
// name move to the form's Name, and the administration policy is stored only when it is missing,
// so that what the form policy designer changed survives a restart.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "apps/demo/DemoDatabase.h"
#include <kalvo/core-contract/AuditTrail.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/platform/db/DataSet.h>
#include <kalvo/platform/db/SqlConnection.h>

namespace {

struct TRow {
  std::string Item, Action, Form;
  bool operator==(const TRow&) const = default;
};

// A SQLite file with the default schema and no users: the demo's start then only looks at policies.
class DemoDatabaseTest : public ::testing::Test {
 protected:
  DemoDatabaseTest() {
    std::random_device rd;
    File = (std::filesystem::temp_directory_path() /
            ("kalvo-demo-db-" + std::to_string(rd()) + std::to_string(rd()) + ".db"))
               .string();
    Connection = std::make_unique<TSQLConnection>(nullptr);
    Connection->SetDriver("sqlite");
    Connection->SetConnectionString(File);
    Connection->Open();
    kalvo::core::CreateSecuritySchema(Connection.get());
  }
  ~DemoDatabaseTest() override {
    Connection.reset();
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(File + suffix, ec);
  }

  // Runs a piece of work with a manager wired to the file, as the demo and the designer do.
  template <class Fn>
  void WithManager(Fn fn) {
    TComponent owner(nullptr);
    auto* manager = new TvexSecurityManager(&owner);
    kalvo::core::WireSecurityManager(manager, Connection.get(), &owner);
    fn(manager);
  }
  void Store(const std::string& name, const std::string& item, const std::string& form) {
    WithManager(
        [&](TvexSecurityManager* m) { m->PermissionBindary()->StorePolicy(name, item, form, 1); });
  }
  std::optional<TRow> Row(const std::string& name) {
    std::optional<TRow> row;
    WithManager([&](TvexSecurityManager* m) {
      TvexPermissionBindary* perms = m->PermissionBindary();
      if (!perms->Locate(name)) return;
      TDataSet* ds = perms->DataSet();
      auto text = [&](const char* field) {
        TField* f = ds->FieldByName(field);
        return f->IsNull() ? std::string() : f->AsString();
      };
      row = TRow{text("item"), text("action"), text("form_name")};
    });
    return row;
  }

  std::string File;
  std::unique_ptr<TSQLConnection> Connection;
};

TEST_F(DemoDatabaseTest, PoliciesUnderTheOldFormNameMoveAndTheSeededOneIsRenewed) {
  Store(kAdminPolicy, "btSecurity", kOldMainFormName);  // what older demos wrote on every start
  Store("Orders", "btChangePassword", kOldMainFormName);
  Store("Invoices", "btPay", "InvoiceForm");
  EXPECT_FALSE(PrepareDemoDatabase(Connection.get()));
  EXPECT_EQ(Row(kAdminPolicy), (TRow{kAdminPolicyComponents, "1", kMainFormName}));
  EXPECT_EQ(Row("Orders"), (TRow{"btChangePassword", "1", kMainFormName}));
  EXPECT_EQ(Row("Invoices"), (TRow{"btPay", "1", "InvoiceForm"}));
}

TEST_F(DemoDatabaseTest, AnEditedPolicySurvivesARestart) {
  Store(kAdminPolicy, "btSecurity", kMainFormName);
  EXPECT_FALSE(PrepareDemoDatabase(Connection.get()));
  EXPECT_FALSE(PrepareDemoDatabase(Connection.get()));
  EXPECT_EQ(Row(kAdminPolicy), (TRow{"btSecurity", "1", kMainFormName}));
}

TEST_F(DemoDatabaseTest, AMissingPolicyOrAPlainPermissionGetsTheSeed) {
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "a permission of no form (kalvo-db)" : "no record");
    WithManager([&](TvexSecurityManager* m) {
      if (m->PermissionBindary()->Locate(kAdminPolicy)) m->PermissionBindary()->DataSet()->Delete();
      if (plain) kalvo::core::AddPermissionRecord(m, kAdminPolicy);
    });
    EXPECT_FALSE(PrepareDemoDatabase(Connection.get()));
    EXPECT_EQ(Row(kAdminPolicy), (TRow{kAdminPolicyComponents, "1", kMainFormName}));
  }
}

// An older database made before the link tables had indexes on their second name, and before
// sign-in throttling and the signed-in sessions lived in the database, gets them at the next
// start, and nothing else changes.
TEST_F(DemoDatabaseTest, AStartAddsTheIndexesAnOlderDatabaseLacks) {
  for (const char* index :
       {"user_permissions_permission", "group_permissions_permission", "group_members_group"})
    Connection->ExecSQL(std::string("DROP INDEX ") + index);
  Connection->ExecSQL("DROP TABLE sign_in_throttle");
  Connection->ExecSQL("DROP TABLE session_records");
  Store("Orders", "btChangePassword", kMainFormName);
  EXPECT_FALSE(kalvo::core::EnsureSecuritySchema(Connection.get()));
  EXPECT_FALSE(PrepareDemoDatabase(Connection.get()));
  std::vector<std::string> names;
  for (const TSqlRow& r : Connection->Select(
           "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' "
           "ORDER BY name"))
    names.push_back(r[0].String());
  EXPECT_EQ(names, (std::vector<std::string>{
                       "group_managers_user", "group_members_group", "group_members_valid_until",
                       "group_permissions_permission", "group_permissions_valid_until",
                       "kalvo_row_changes_version", "session_records_idle", "session_records_user",
                       "sign_in_throttle_account", "sign_in_throttle_expires",
                       "user_permissions_permission", "user_permissions_valid_until"}));
  EXPECT_EQ(Connection->Select("SELECT count(*) FROM session_records")[0][0].ToString(), "0");
  EXPECT_EQ(Row("Orders"), (TRow{"btChangePassword", "1", kMainFormName}));
}

// Servers started together on one empty PostgreSQL database: each start takes the set-up lock, so
// exactly one creates and seeds the database and the others find it complete.
TEST(DemoDatabasePgTest, StartsAtTheSameMomentOnAnEmptyDatabaseAllSucceed) {
  const char* dsn = std::getenv("KALVO_PG_DSN");
  if (!dsn || !*dsn) GTEST_SKIP() << "KALVO_PG_DSN is not set";
  std::random_device rd;
  const std::string schema = "kalvo_demo_" + std::to_string(rd() % 1000000000u);
  TSQLConnection admin(nullptr);
  admin.SetDriver("postgresql");
  admin.SetConnectionString(dsn);
  admin.ExecSQL("CREATE SCHEMA \"" + schema + "\"");
  const std::string conninfo = std::string(dsn) + " options='-csearch_path=" + schema + "'";

  constexpr int kServers = 4;
  std::vector<int> created(kServers, -1);
  std::vector<std::string> errors(kServers);
  {
    std::vector<std::jthread> starts;
    for (int i = 0; i < kServers; ++i)
      starts.emplace_back([&, i] {
        try {
          TSQLConnection c(nullptr);
          c.SetDriver("postgresql");
          c.SetConnectionString(conninfo);
          c.Open();
          created[i] = PrepareDemoDatabase(&c) ? 1 : 0;
        } catch (const std::exception& e) {
          errors[i] = e.what();
        }
      });
  }
  int made = 0;
  for (int i = 0; i < kServers; ++i) {
    SCOPED_TRACE("server " + std::to_string(i));
    EXPECT_EQ(errors[i], "");
    made += created[i] == 1;
  }
  EXPECT_EQ(made, 1);
  TSQLConnection check(nullptr);
  check.SetDriver("postgresql");
  check.SetConnectionString(conninfo);
  EXPECT_EQ(check.Select("SELECT count(*) FROM users")[0][0].ToString(), "12");
  EXPECT_EQ(check
                .Select("SELECT count(*) FROM permissions WHERE permission_name = ?",
                        {TValue(std::string(kAdminPolicy))})[0][0]
                .ToString(),
            "1");
  EXPECT_EQ(check
                .Select("SELECT count(*) FROM pg_indexes WHERE schemaname = ? AND indexname IN "
                        "('user_permissions_permission', 'group_permissions_permission', "
                        "'group_members_group')",
                        {TValue(schema)})[0][0]
                .ToString(),
            "3");
  check.Close();
  admin.ExecSQL("DROP SCHEMA \"" + schema + "\" CASCADE");
}

TEST_F(DemoDatabaseTest, ADatabaseFromBeforeTheAuditTrailGetsIt) {
  // What a database made before the audit trail looks like: no table, no triggers (nor the
  // change counts, which came later).
  auto triggers = [&](const char* prefix) {
    std::vector<std::string> names;
    for (const TSqlRow& r :
         Connection->Select("SELECT name FROM sqlite_schema WHERE type = 'trigger' "
                            "AND tbl_name <> 'audit_log' AND name LIKE ?",
                            {TValue(std::string(prefix) + "%")}))
      names.push_back(r[0].ToString());
    return names;
  };
  // One per change of each security table, and the one of the "must change the password" flag.
  ASSERT_EQ(triggers("audit_").size(), 22u);
  ASSERT_EQ(triggers("version_").size(), 21u);
  for (const char* prefix : {"audit_", "version_"})
    for (const std::string& t : triggers(prefix)) Connection->ExecSQL("DROP TRIGGER \"" + t + "\"");
  Connection->ExecSQL("DROP TABLE audit_log");
  Connection->ExecSQL("DROP TABLE kalvo_table_versions");
  ASSERT_FALSE(kalvo::core::HasAuditTrail(Connection.get()));

  EXPECT_FALSE(PrepareDemoDatabase(Connection.get()));
  ASSERT_TRUE(kalvo::core::HasAuditTrail(Connection.get()));
  EXPECT_EQ(triggers("audit_").size(), 22u);
  EXPECT_EQ(triggers("version_").size(), 21u);
  const auto rows = kalvo::core::ReadAuditLog(Connection.get(), {}, 0, 10);
  ASSERT_EQ(rows.size(), 1u);  // the administration policy it stored
  EXPECT_EQ(rows[0].Action, "policy stored");
  EXPECT_EQ(rows[0].Actor, "kalvo-demo");
  EXPECT_EQ(rows[0].Subject, kAdminPolicy);
}

}  // namespace

// The operator who sets KALVO_ADMIN_PASSWORD on a database that exists is told it changes
// nothing; a first start with it, or a start without it, says nothing of the kind.
TEST_F(DemoDatabaseTest, AnAdministratorPasswordForAnExistingDatabaseIsReportedIgnored) {
  struct TCase {
    const char* Password;
    bool NewDatabase;
    bool Told;
  };
  const TCase cases[] = {{"a chosen password", false, true},
                         {nullptr, false, false},
                         {"", false, false},
                         {"a chosen password", true, false}};
  const char* before = std::getenv("KALVO_ADMIN_PASSWORD");
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Password ? c.Password : "(unset)") +
                 (c.NewDatabase ? ", new database" : ", existing database"));
    if (c.Password)
      setenv("KALVO_ADMIN_PASSWORD", c.Password, 1);
    else
      unsetenv("KALVO_ADMIN_PASSWORD");
    TSQLConnection fresh(nullptr);
    TSQLConnection* db = Connection.get();
    const std::string freshFile = File + "-new.db";
    if (c.NewDatabase) {
      fresh.SetDriver("sqlite");
      fresh.SetConnectionString(freshFile);
      fresh.Open();
      db = &fresh;
    }
    testing::internal::CaptureStdout();
    const bool created = PrepareDemoDatabase(db);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(created, c.NewDatabase);
    EXPECT_EQ(out.find(kAdminPasswordIgnoredMessage) != std::string::npos, c.Told) << out;
    fresh.Close();
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(freshFile + suffix, ec);
  }
  if (saved)
    setenv("KALVO_ADMIN_PASSWORD", saved->c_str(), 1);
  else
    unsetenv("KALVO_ADMIN_PASSWORD");
}
