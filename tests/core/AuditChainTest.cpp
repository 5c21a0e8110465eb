// SPDX-License-Identifier: Apache-2.0
// The audit log's hash chain on SQLite and PostgreSQL: a fresh log verifies; a row changed,
// removed (in the middle or at the end) or slipped in behind the triggers' back is named; ids are
// never handed out twice; pruning is a recorded step after which the chain still verifies; a log
// made before the chain is sealed from a recorded start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "Backends.h"
#include <kalvo/core-contract/AuditChain.h>
#include <kalvo/core-contract/AuditTrail.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/platform/db/SqlConnection.h>

using coretest::TBackend;

namespace {

long long Whole(const TValue& v) { return v.IsInteger() ? v.Integer() : std::stoll(v.ToString()); }

class AuditChainTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    B = Fresh();
    if (!B) GTEST_SKIP() << "KALVO_PG_DSN is not set";
  }
  // A database with a few rows in its log.
  std::unique_ptr<TBackend> Fresh() {
    auto b = std::make_unique<TBackend>(GetParam());
    if (!b->Available()) return nullptr;
    b->Connection()->SetAuditActor("tester");
    for (const char* name : {"alice", "bob", "carol", "dave"}) b->AddPermission(name);
    return b;
  }
  TSQLConnection* C() { return B->Connection(); }
  bool Sqlite() const { return GetParam() == "sqlite"; }
  std::vector<long long> Ids(TSQLConnection* c) {
    std::vector<long long> ids;
    for (const TSqlRow& r : c->Select("SELECT id FROM audit_log ORDER BY id"))
      ids.push_back(Whole(r[0]));
    return ids;
  }
  // What someone with the database in hand does: the guarding triggers off, then the statement.
  void Behind(TSQLConnection* c, const std::string& sql) {
    if (Sqlite()) {
      for (const char* t : {"audit_log_refuse_update", "audit_log_refuse_delete",
                            "audit_log_refuse_forged_hash", "audit_log_seal"})
        c->ExecSQL(std::string("DROP TRIGGER IF EXISTS ") + t);
      c->ExecSQL(sql);
    } else {
      c->ExecSQL("ALTER TABLE audit_log DISABLE TRIGGER ALL");
      c->ExecSQL(sql);
      c->ExecSQL("ALTER TABLE audit_log ENABLE TRIGGER ALL");
    }
  }
  std::unique_ptr<TBackend> B;
};

TEST_P(AuditChainTest, AFreshLogHoldsAndEveryRowIsSealed) {
  const kalvo::core::TAuditVerdict v = kalvo::core::VerifyAuditChain(C());
  EXPECT_TRUE(v.Intact) << v.Message;
  const std::vector<long long> ids = Ids(C());
  ASSERT_GE(ids.size(), 4u);
  EXPECT_EQ(v.Rows, static_cast<long long>(ids.size()));
  EXPECT_EQ(v.HeadId, ids.back());
  EXPECT_EQ(v.Message, "The audit log's chain holds (" + std::to_string(ids.size()) +
                           " rows, head row " + std::to_string(ids.back()) + ").");
  EXPECT_EQ(Whole(C()->Select("SELECT count(*) FROM audit_log WHERE row_hash IS NULL")[0][0]), 0);
}

TEST_P(AuditChainTest, TamperingBehindTheTriggersIsNamedByTheFirstBadRow) {
  const auto notFollowing = [](long long id) {
    return "Row " + std::to_string(id) +
           " does not follow the chain: it was changed, or a row before it was removed or added.";
  };
  struct TCase {
    const char* Name;
    // The statement and the verdict, from the ids of the log before it.
    std::function<std::string(const std::vector<long long>&)> Sql;
    std::function<long long(const std::vector<long long>&)> BadRow;
    std::function<std::string(const std::vector<long long>&)> Message;
  };
  const std::vector<TCase> cases = {
      {"a forged actor",
       [](auto& ids) {
         return "UPDATE audit_log SET actor = 'admin' WHERE id = " + std::to_string(ids[1]);
       },
       [](auto& ids) { return ids[1]; }, [&](auto& ids) { return notFollowing(ids[1]); }},
      {"a row deleted in the middle",
       [](auto& ids) { return "DELETE FROM audit_log WHERE id = " + std::to_string(ids[1]); },
       [](auto& ids) { return ids[2]; }, [&](auto& ids) { return notFollowing(ids[2]); }},
      {"a row slipped in",
       [](auto& ids) {
         return "INSERT INTO audit_log (id, logged_at, actor, action, subject, details, "
                "row_hash) SELECT id + 1000000, logged_at, actor, 'user removed', subject, "
                "details, row_hash FROM audit_log WHERE id = " +
                std::to_string(ids.back());
       },
       [](auto& ids) { return ids.back() + 1000000; },
       [](auto& ids) {
         return "Row " + std::to_string(ids.back() + 1000000) + " lies after the chain's head.";
       }},
      {"the newest row deleted",
       [](auto& ids) { return "DELETE FROM audit_log WHERE id = " + std::to_string(ids.back()); },
       [](auto& ids) { return ids[ids.size() - 2] + 1; },
       [](auto& ids) {
         const std::string last = std::to_string(ids[ids.size() - 2]);
         return "The log ends at row " + last + " but its head is row " +
                std::to_string(ids.back()) + ": the rows after " + last + " were removed.";
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TBackend> b = Fresh();
    const std::vector<long long> ids = Ids(b->Connection());
    ASSERT_GE(ids.size(), 4u);
    Behind(b->Connection(), c.Sql(ids));
    const kalvo::core::TAuditVerdict v = kalvo::core::VerifyAuditChain(b->Connection());
    EXPECT_FALSE(v.Intact);
    EXPECT_EQ(v.BadRow, c.BadRow(ids));
    EXPECT_EQ(v.Message, c.Message(ids));
  }
}

TEST_P(AuditChainTest, PlainStatementsCanNeitherChangeNorRemoveNorForgeARow) {
  const std::vector<long long> ids = Ids(C());
  const std::string id = std::to_string(ids[1]);
  for (const std::string& sql : {"UPDATE audit_log SET actor = 'admin' WHERE id = " + id,
                                 "UPDATE audit_log SET row_hash = NULL WHERE id = " + id,
                                 "DELETE FROM audit_log WHERE id = " + id,
                                 std::string("UPDATE audit_chain SET head_id = 1, start_id = 0"),
                                 std::string("DELETE FROM audit_chain")}) {
    SCOPED_TRACE(sql);
    try {
      C()->ExecSQL(sql);
      ADD_FAILURE() << "accepted";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("The audit log is append-only"), std::string::npos)
          << e.what();
    }
  }
  // A writer's own hash is never taken: the triggers seal the row themselves.
  if (Sqlite()) {
    EXPECT_THROW(C()->ExecSQL("INSERT INTO audit_log (action, row_hash) VALUES ('x', 'ab')"),
                 EDatabaseError);
  } else {
    C()->ExecSQL("INSERT INTO audit_log (action, row_hash) VALUES ('x', 'ab')");
  }
  const kalvo::core::TAuditVerdict v = kalvo::core::VerifyAuditChain(C());
  EXPECT_TRUE(v.Intact) << v.Message;
}

TEST_P(AuditChainTest, IdsOfRemovedNewestRowsAreNeverHandedOutAgain) {
  const long long newest = Ids(C()).back();
  Behind(C(), "DELETE FROM audit_log WHERE id = " + std::to_string(newest));
  B->AddPermission("erin");
  EXPECT_GT(Ids(C()).back(), newest);
}

TEST_P(AuditChainTest, PruningIsARecordedStepAndTheChainStillHolds) {
  const std::vector<long long> before = Ids(C());
  // Everything logged so far is older than a time far ahead; the newest row always stays.
  EXPECT_EQ(kalvo::core::PruneAuditLog(C(), "2999-01-01T00:00:00.000Z"),
            static_cast<long long>(before.size()) - 1);
  const std::vector<long long> after = Ids(C());
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], before.back());
  const auto rows = kalvo::core::ReadAuditLog(C(), {}, 0, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Action, "audit log pruned");
  EXPECT_EQ(rows[0].Actor, "tester");
  const nlohmann::json details = nlohmann::json::parse(rows[0].Details);
  EXPECT_EQ(details["rows"], static_cast<long long>(before.size()) - 1);
  EXPECT_EQ(details["start_id"], before[before.size() - 2]);
  kalvo::core::TAuditVerdict v = kalvo::core::VerifyAuditChain(C());
  EXPECT_TRUE(v.Intact) << v.Message;
  B->AddPermission("erin");
  v = kalvo::core::VerifyAuditChain(C());
  EXPECT_TRUE(v.Intact) << v.Message;
  EXPECT_EQ(kalvo::core::PruneAuditLog(C(), "2000-01-01T00:00:00.000Z"), 0);
  // The start moved by hand, without the recorded step, shows.
  Behind(C(), "DELETE FROM audit_log WHERE action = 'audit log pruned'");
  v = kalvo::core::VerifyAuditChain(C());
  EXPECT_FALSE(v.Intact);
  EXPECT_EQ(v.Message, "The chain starts after row " + std::to_string(before[before.size() - 2]) +
                           ", but no recorded pruning step says so.");
}

TEST_P(AuditChainTest, ALogFromBeforeTheChainIsSealedFromARecordedStart) {
  // What an older log looks like: no chain, no seal, and on SQLite ids that could be reused.
  if (Sqlite()) {
    for (const TSqlRow& t : C()->Select("SELECT name FROM sqlite_master WHERE type = 'trigger' "
                                        "AND (name LIKE 'audit%' OR name LIKE 'chain%')"))
      C()->ExecSQL("DROP TRIGGER \"" + t[0].ToString() + "\"");
    C()->ExecSQL("DROP TABLE audit_chain");
    C()->ExecSQL(
        "CREATE TABLE old_log AS SELECT id, logged_at, actor, action, subject, details "
        "FROM audit_log");
    C()->ExecSQL("DROP TABLE audit_log");
    C()->ExecSQL(
        "CREATE TABLE audit_log (id INTEGER PRIMARY KEY, logged_at TEXT NOT NULL DEFAULT "
        "(strftime('%Y-%m-%dT%H:%M:%fZ', 'now')), actor TEXT, action TEXT NOT NULL, subject "
        "TEXT, details TEXT)");
    C()->ExecSQL("INSERT INTO audit_log SELECT * FROM old_log");
    C()->ExecSQL("DROP TABLE old_log");
  } else {
    C()->ExecSQL("DROP TABLE audit_chain CASCADE");
    C()->ExecSQL("ALTER TABLE audit_log DISABLE TRIGGER ALL");
    C()->ExecSQL("ALTER TABLE audit_log DROP COLUMN row_hash");
    C()->ExecSQL("ALTER TABLE audit_log ENABLE TRIGGER ALL");
    C()->ExecSQL("DROP TRIGGER audit_log_seal ON audit_log");
  }
  const std::vector<long long> ids = Ids(C());
  ASSERT_GE(ids.size(), 4u);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first start" : "second start: nothing more to do");
    kalvo::core::EnsureSecuritySchema(C());
    const kalvo::core::TAuditVerdict v = kalvo::core::VerifyAuditChain(C());
    EXPECT_TRUE(v.Intact) << v.Message;
    EXPECT_EQ(v.Rows, static_cast<long long>(ids.size()) + 1);
  }
  const std::vector<long long> now = Ids(C());
  EXPECT_EQ(std::vector<long long>(now.begin(), now.begin() + ids.size()), ids);
  const auto rows = kalvo::core::ReadAuditLog(C(), {}, 0, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Action, "audit chain started");
  EXPECT_EQ(nlohmann::json::parse(rows[0].Details)["rows"], static_cast<long long>(ids.size()));
  // From here on the ids are AUTOINCREMENT's on SQLite: a removed newest row's id stays used.
  const long long newest = now.back();
  Behind(C(), "DELETE FROM audit_log WHERE id = " + std::to_string(newest));
  B->AddPermission("erin");
  EXPECT_GT(Ids(C()).back(), newest);
}

INSTANTIATE_TEST_SUITE_P(Databases, AuditChainTest, ::testing::Values("sqlite", "postgresql"));

}  // namespace

namespace {

// PostgreSQL with the log given to a role of its own: the servers' role appends, prunes and reads
// through the owner's functions and can no longer delete, change, truncate or stop the log.
// Needs the test server's superuser (the role named after the server's user) on the same socket.
class SeparateOwnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dsn = std::getenv("KALVO_PG_DSN");
    if (!dsn || !*dsn) GTEST_SKIP() << "KALVO_PG_DSN is not set";
    AppDsn = dsn;
    const std::size_t at = AppDsn.find("user=");
    if (at == std::string::npos) GTEST_SKIP() << "KALVO_PG_DSN names no user";
    const std::size_t end = AppDsn.find(' ', at);
    AppRole = AppDsn.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
    const char* login = std::getenv("USER");
    for (const std::string& super : {std::string("postgres"), std::string(login ? login : "")}) {
      if (super.empty()) continue;
      std::string candidate = AppDsn;
      candidate.replace(at, (end == std::string::npos ? AppDsn.size() : end) - at, "user=" + super);
      try {
        TSQLConnection probe(nullptr);
        probe.SetDriver("postgresql");
        probe.SetConnectionString(candidate);
        const auto rows = probe.Select(
            "SELECT CASE WHEN rolsuper THEN 1 ELSE 0 END FROM pg_roles WHERE rolname = "
            "current_user");
        if (!rows.empty() && Whole(rows[0][0]) == 1) {
          SuperDsn = candidate;
          break;
        }
      } catch (const EDatabaseError&) {
      }
    }
    if (SuperDsn.empty()) GTEST_SKIP() << "no superuser on the test server";
    const std::string suffix = std::to_string(::getpid()) + "_" +
                               std::to_string(reinterpret_cast<std::uintptr_t>(this) % 100000);
    Schema = "kalvo_separate_" + suffix;
    Owner = "kalvo_audit_owner_" + suffix;
    App = Connect(AppDsn);
    App->ExecSQL("CREATE SCHEMA " + Schema);
    App->Close();
    App = Connect(AppDsn + " options='-csearch_path=" + Schema + "'");
    Super = Connect(SuperDsn + " options='-csearch_path=" + Schema + "'");
    Super->ExecSQL("CREATE ROLE " + Owner + " NOLOGIN");
  }
  void TearDown() override {
    if (!Super) return;
    App.reset();
    Super->ExecSQL("DROP SCHEMA IF EXISTS " + Schema + " CASCADE");
    Super->ExecSQL("DROP ROLE IF EXISTS " + Owner);
  }
  static std::unique_ptr<TSQLConnection> Connect(const std::string& dsn) {
    auto c = std::make_unique<TSQLConnection>(nullptr);
    c->SetDriver("postgresql");
    c->SetConnectionString(dsn);
    return c;
  }
  std::string AppDsn, AppRole, SuperDsn, Schema, Owner;
  std::unique_ptr<TSQLConnection> App, Super;
};

TEST_F(SeparateOwnerTest, TheServersRoleAppendsThroughTheOwnersFunctionsOnly) {
  ASSERT_NO_THROW(kalvo::core::CreateSecuritySchema(App.get()));
  App->SetAuditActor("tester");
  ASSERT_NO_THROW(App->ExecSQL("INSERT INTO permissions (permission_name) VALUES ('Read')"));
  ASSERT_NO_THROW(kalvo::core::SeparateAuditOwner(Super.get(), Owner, AppRole));
  ASSERT_NO_THROW(EXPECT_TRUE(kalvo::core::AuditLogOwnedElsewhere(App.get())));

  for (const std::string& sql :
       {std::string("DELETE FROM audit_log"), std::string("UPDATE audit_log SET actor = 'x'"),
        std::string("TRUNCATE audit_log"), std::string("ALTER TABLE audit_log DISABLE TRIGGER ALL"),
        std::string("UPDATE audit_chain SET head_id = 0"),
        std::string("INSERT INTO audit_log (action) VALUES ('forged')"),
        std::string("CREATE OR REPLACE FUNCTION kalvo_audit_seal() RETURNS trigger LANGUAGE "
                    "plpgsql AS $$ BEGIN RETURN NEW; END $$")}) {
    SCOPED_TRACE(sql);
    EXPECT_THROW(App->ExecSQL(sql), EDatabaseError);
  }
  // What the servers do still works, and is recorded with the role that did it.
  ASSERT_NO_THROW(kalvo::core::EnsureSecuritySchema(App.get()));
  ASSERT_NO_THROW(App->ExecSQL("INSERT INTO permissions (permission_name) VALUES ('Write')"));
  ASSERT_NO_THROW(
      kalvo::core::WriteAuditEntry(App.get(), kalvo::core::kAuditSessionEnded, "alice"));
  const auto newest = App->Select(
      "SELECT actor, action, db_role FROM audit_log ORDER BY id DESC "
      "LIMIT 2");
  ASSERT_EQ(newest.size(), 2u);
  EXPECT_EQ(newest[0][1].ToString(), "session ended");
  EXPECT_EQ(newest[1][1].ToString(), "permission added");
  EXPECT_EQ(newest[1][0].ToString(), "tester");
  EXPECT_EQ(newest[1][2].ToString(), AppRole);
  kalvo::core::TAuditVerdict v = kalvo::core::VerifyAuditChain(App.get());
  EXPECT_TRUE(v.Intact) << v.Message;
  EXPECT_GT(kalvo::core::PruneAuditLog(App.get(), "2999-01-01T00:00:00.000Z"), 0);
  v = kalvo::core::VerifyAuditChain(App.get());
  EXPECT_TRUE(v.Intact) << v.Message;
}

}  // namespace
