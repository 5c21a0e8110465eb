// SPDX-License-Identifier: Apache-2.0
// The audit trail on SQLite and PostgreSQL: every change of the model leaves one row in its own
// transaction, with the signed-in user as actor and no secret in it; sign-ins are recorded; the
// log is append-only, can be added to an existing database, and reads back filtered and paged.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <tuple>

#include "Backends.h"
#include <kalvo/core-contract/AuditChain.h>
#include <kalvo/core-contract/AuditTrail.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/core-contract/internal/SqlScript.h>
#include <kalvo/platform/db/ConnectionPool.h>
#include <kalvo/platform/db/SqlConnection.h>

using coretest::TBackend;
using kalvo::core::TAuditEntry;
using kalvo::core::TAuditFilter;

namespace {

using TRow = std::tuple<std::string, std::string, std::string>;  // actor, action, subject

class AuditTrailTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    B = std::make_unique<TBackend>(GetParam());
    if (!B->Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
    M()->SetLoginThrottle(&Throttle);
    M()->SetMaxFailedLogins(2);
    B->AddUser("admin", "admin password");
    Seen = Count();
  }
  TvexSecurityManager* M() { return B->Manager(); }
  TSQLConnection* C() { return B->Connection(); }
  long long Count() { return kalvo::core::CountAuditLog(C(), {}); }
  // The rows written since SetUp, oldest first.
  std::vector<TAuditEntry> Fresh() {
    std::vector<TAuditEntry> all = kalvo::core::ReadAuditLog(C(), {}, 0, Count() - Seen);
    return {all.rbegin(), all.rend()};
  }
  std::vector<TRow> FreshRows() {
    std::vector<TRow> out;
    for (const TAuditEntry& e : Fresh()) out.emplace_back(e.Actor, e.Action, e.Subject);
    return out;
  }
  void Edit(TDataSet* ds, const std::string& keyField, const std::string& key,
            const std::vector<std::pair<std::string, std::string>>& values) {
    ASSERT_TRUE(ds->Locate(keyField, TValue(key)));
    ds->Edit();
    for (const auto& [f, v] : values) ds->FieldByName(f)->SetAsString(v);
    ds->Post();
  }
  void Delete(TDataSet* ds, const std::string& keyField, const std::string& key) {
    ASSERT_TRUE(ds->Locate(keyField, TValue(key)));
    ds->Delete();
  }
  std::unique_ptr<TBackend> B;
  TvexLoginThrottle::TClock::time_point Now{};
  TvexLoginThrottle Throttle{[this] { return Now; }};
  long long Seen = 0;
};

TEST_P(AuditTrailTest, EveryChangeOfTheModelIsOneRowOfTheSignedInActor) {
  ASSERT_TRUE(M()->Login("admin", "admin password"));
  B->AddUser("carol", "carol password");
  Edit(B->Users(), "user_name", "carol", {{"full_name", "Carol Okafor"}});
  B->SetEnabled("carol", false);
  B->SetEnabled("carol", true);
  B->AddGroup("staff");
  Edit(B->Groups(), "group_name", "staff", {{"description", "Everyone"}});
  B->AddPermission("Read");
  M()->UserBindary()->UserPermissions()->AddPermission("carol", "Read");
  M()->UserBindary()->UserPermissions()->RemovePermission("carol", "Read");
  M()->GroupBindary()->GroupPermissions()->AddPermission("staff", "Read");
  M()->GroupBindary()->GroupPermissions()->RemovePermission("staff", "Read");
  M()->GroupBindary()->GroupMembershipBindary()->AddMember("carol", "staff");
  M()->GroupBindary()->GroupMembershipBindary()->RemoveMember("carol", "staff");
  Edit(B->Permissions(), "permission_name", "Read",
       {{"form_name", "MainForm"}, {"item", "btOne,btTwo"}, {"action", "1"}});
  Delete(B->Permissions(), "permission_name", "Read");
  B->AddPermission("Write");
  Delete(B->Permissions(), "permission_name", "Write");
  Delete(B->Groups(), "group_name", "staff");
  M()->ModifyPassword("a new admin password");
  Delete(B->Users(), "user_name", "carol");

  const std::vector<TRow> expected{
      {"admin", "sign-in succeeded", "admin"},  {"admin", "user added", "carol"},
      {"admin", "user edited", "carol"},        {"admin", "user disabled", "carol"},
      {"admin", "user enabled", "carol"},       {"admin", "group added", "staff"},
      {"admin", "group edited", "staff"},       {"admin", "permission added", "Read"},
      {"admin", "permission granted", "carol"}, {"admin", "permission revoked", "carol"},
      {"admin", "permission granted", "staff"}, {"admin", "permission revoked", "staff"},
      {"admin", "member added", "staff"},       {"admin", "member removed", "staff"},
      {"admin", "policy stored", "Read"},       {"admin", "policy deleted", "Read"},
      {"admin", "permission added", "Write"},   {"admin", "permission removed", "Write"},
      {"admin", "group removed", "staff"},      {"admin", "password changed", "admin"},
      {"admin", "user removed", "carol"},
  };
  EXPECT_EQ(FreshRows(), expected);

  const std::vector<TAuditEntry> rows = Fresh();
  ASSERT_EQ(rows.size(), expected.size());
  EXPECT_EQ(nlohmann::json::parse(rows[2].Details),
            nlohmann::json::parse(R"({"fields":["full_name"]})"));
  EXPECT_EQ(nlohmann::json::parse(rows[19].Details),
            nlohmann::json::parse(R"({"fields":["password"]})"));
  EXPECT_EQ(nlohmann::json::parse(rows[8].Details)["permission"], "Read");
  EXPECT_EQ(nlohmann::json::parse(rows[12].Details)["user"], "carol");
  EXPECT_EQ(nlohmann::json::parse(rows[14].Details)["components"], "btOne,btTwo");
  for (const TAuditEntry& e : rows) {
    SCOPED_TRACE(e.Action);
    EXPECT_EQ(e.Details.find("argon2"), std::string::npos);
    EXPECT_EQ(e.Details.find("password_hash"), std::string::npos);
    EXPECT_EQ(e.Time.size(), 24u);
    EXPECT_EQ(e.Time.back(), 'Z');
  }
}

TEST_P(AuditTrailTest, SignInsAreRecordedWithoutPasswordsAndSigningOutClearsTheActor) {
  EXPECT_FALSE(M()->Login("admin", "wrong password one"));
  EXPECT_FALSE(M()->Login("admin", "wrong password two"));
  EXPECT_FALSE(M()->Login("admin", "admin password"));  // now held by the throttle
  EXPECT_FALSE(M()->Login("nobody", "whatever it is"));
  Now += std::chrono::hours(1);
  ASSERT_TRUE(M()->Login("admin", "admin password"));
  M()->Logout();
  B->AddGroup("after");
  // The failures are counted and written once their minute is over (here: at once, as a tool
  // that shows the log does): the account's in one row, the throttled attempt and the unknown
  // name in one row of the address.
  EXPECT_EQ(kalvo::core::FlushSignInCounts(C(), true), 2);
  EXPECT_EQ(FreshRows(), (std::vector<TRow>{{"admin", "sign-in succeeded", "admin"},
                                            {"", "group added", "after"},
                                            {"", "sign-in failed", "admin"},
                                            {"", "sign-ins refused", "(unknown)"}}));
  const std::vector<TAuditEntry> rows = Fresh();
  ASSERT_EQ(rows.size(), 4u);
  const nlohmann::json account = nlohmann::json::parse(rows[2].Details);
  EXPECT_EQ(account["failed"], 2);
  EXPECT_EQ(account["address"], "(unknown)");
  const nlohmann::json address = nlohmann::json::parse(rows[3].Details);
  EXPECT_EQ(address["failed"], 1);
  EXPECT_EQ(address["throttled"], 1);
  EXPECT_EQ(address["names"], nlohmann::json::array({"admin", "nobody"}));
  for (const TAuditEntry& e : rows) EXPECT_EQ(e.Details.find("password"), std::string::npos);
}

TEST_P(AuditTrailTest, AFloodOfFailedSignInsAddsAFewRowsPerAddressAndMinute) {
  // Eight addresses, each trying twelve unknown names and a wrong password four times on a real
  // account (held by the throttle after the second): 128 attempts.
  const std::string minute = kalvo::core::AuditMinute();
  for (int a = 1; a <= 8; ++a) {
    const std::string from = "10.0.0." + std::to_string(a);
    for (int n = 0; n < 12; ++n)
      EXPECT_FALSE(M()->Login("guess-" + std::to_string(a) + "-" + std::to_string(n), "x", from));
    for (int n = 0; n < 4; ++n) EXPECT_FALSE(M()->Login("admin", "wrong password", from));
  }
  if (kalvo::core::AuditMinute() != minute) GTEST_SKIP() << "a minute ended during the attempts";
  EXPECT_EQ(Count(), Seen);  // nothing yet: the minute is not over
  // One row per address, and one per address where the account's failures were not yet held by
  // the throttle (its back-off holds the account from the other addresses): 9 rows, not 128.
  EXPECT_EQ(kalvo::core::FlushSignInCounts(C(), false, "2999-01-01T00:00"), 9);
  const std::vector<TAuditEntry> rows = Fresh();
  ASSERT_EQ(rows.size(), 9u);
  long long attempts = 0;
  int addresses = 0;
  for (const TAuditEntry& e : rows) {
    SCOPED_TRACE(e.Subject + " " + e.Details);
    const nlohmann::json d = nlohmann::json::parse(e.Details);
    EXPECT_EQ(d["minute"], minute);
    attempts += d["failed"].get<long long>() + d.value("throttled", 0LL);
    if (e.Action == "sign-in failed") {
      EXPECT_EQ(e.Subject, "admin");
      EXPECT_EQ(d["address"], "10.0.0.1");
      EXPECT_EQ(d["failed"], 2);
    } else {
      ++addresses;
      EXPECT_EQ(e.Action, "sign-ins refused");
      EXPECT_EQ(e.Subject, d["address"]);
      EXPECT_EQ(d["failed"], 12);
      EXPECT_EQ(d["names"].size(), static_cast<std::size_t>(kalvo::core::kAuditNameSample));
    }
  }
  EXPECT_EQ(addresses, 8);
  EXPECT_EQ(attempts, 128);
  EXPECT_EQ(kalvo::core::FlushSignInCounts(C(), true), 0);
  EXPECT_TRUE(kalvo::core::VerifyAuditChain(C()).Intact);
}

TEST_P(AuditTrailTest, AnEndedSessionIsRecordedForItsUserWithTheRightThatWent) {
  ASSERT_TRUE(M()->Login("admin", "admin password"));
  EXPECT_TRUE(kalvo::core::AuditManagerEvent(M(), kalvo::core::kAuditSessionEnded, "admin",
                                             R"({"permission":"Security Administration"})"));
  const std::vector<TAuditEntry> rows = Fresh();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].Actor, "admin");
  EXPECT_EQ(rows[1].Action, "session ended");
  EXPECT_EQ(rows[1].Details, R"({"permission":"Security Administration"})");
}

TEST_P(AuditTrailTest, AChangeAndItsRowStandOrFallTogether) {
  ASSERT_TRUE(M()->Login("admin", "admin password"));
  const long long before = Count();
  C()->StartTransaction();
  B->AddGroup("short-lived");
  EXPECT_EQ(Count(), before + 1);
  C()->Rollback();
  EXPECT_EQ(Count(), before);
  M()->UserBindary()->DataSet()->Refresh();
  EXPECT_FALSE(M()->GroupBindary()->Locate("short-lived"));
}

TEST_P(AuditTrailTest, TheLogIsAppendOnly) {
  ASSERT_GT(Count(), 0);
  for (const char* sql : {"UPDATE audit_log SET actor = 'someone'", "DELETE FROM audit_log"}) {
    SCOPED_TRACE(sql);
    try {
      C()->ExecSQL(sql);
      ADD_FAILURE() << "not refused";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(e.Message().find("The audit log is append-only"), std::string::npos) << e.Message();
    }
  }
  EXPECT_EQ(Count(), Seen);
}

TEST_P(AuditTrailTest, InstallingAgainChangesNothingAndWritesStillRecordOnce) {
  kalvo::core::InstallAuditTrail(C());
  kalvo::core::InstallAuditTrail(C());
  EXPECT_TRUE(kalvo::core::HasAuditTrail(C()));
  B->AddGroup("once");
  EXPECT_EQ(FreshRows(), (std::vector<TRow>{{"", "group added", "once"}}));
}

// The administration page asks for the trail on opening: a session on a pool must not keep the
// connection it borrowed for the look while it sits on the page.
TEST_P(AuditTrailTest, TheLooksForTheTrailAndTheSchemaGiveTheirPooledConnectionBack) {
  auto pool = std::make_shared<TSqlConnectionPool>(C()->Driver(), C()->ConnectionString(), 1);
  TComponent owner(nullptr);
  auto* pooled = new TSQLConnection(&owner);
  pooled->SetPool(pool);
  EXPECT_TRUE(kalvo::core::HasAuditTrail(pooled));
  EXPECT_EQ(pool->InUse(), 0);
  EXPECT_TRUE(kalvo::core::HasSecuritySchema(pooled));
  EXPECT_EQ(pool->InUse(), 0);
  EXPECT_EQ(pool->Open(), 1);
}

TEST_P(AuditTrailTest, FiltersAndPagesNewestFirst) {
  ASSERT_TRUE(M()->Login("admin", "admin password"));
  for (int i = 0; i < 7; ++i) B->AddGroup("team" + std::to_string(i));
  M()->Logout();
  B->AddGroup("Other_50%");
  TAuditFilter byAction;
  byAction.Action = "GROUP add";
  EXPECT_EQ(kalvo::core::CountAuditLog(C(), byAction), 8);
  const auto page = kalvo::core::ReadAuditLog(C(), byAction, 2, 3);
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0].Subject, "team5");  // after "Other_50%" and team6
  EXPECT_EQ(page[2].Subject, "team3");
  EXPECT_GT(page[0].Id, page[1].Id);

  TAuditFilter byActor;
  byActor.Actor = "ADM";
  byActor.Subject = "team";
  EXPECT_EQ(kalvo::core::CountAuditLog(C(), byActor), 7);
  // LIKE's wildcards in the text match only themselves.
  TAuditFilter literal;
  literal.Subject = "_50%";
  EXPECT_EQ(kalvo::core::CountAuditLog(C(), literal), 1);
  literal.Subject = "r%5";
  EXPECT_EQ(kalvo::core::CountAuditLog(C(), literal), 0);

  const std::string newest = kalvo::core::ReadAuditLog(C(), {}, 0, 1).at(0).Time;
  TAuditFilter times;
  times.Since = "2000-01-01";
  times.Until = newest.substr(0, 10);
  EXPECT_EQ(kalvo::core::CountAuditLog(C(), times), Count());
  times.Until = "2000-01-01T12:00";
  EXPECT_EQ(kalvo::core::CountAuditLog(C(), times), 0);
  times = {};
  times.Since = "2999-01-01 00:00:00Z";
  EXPECT_EQ(kalvo::core::CountAuditLog(C(), times), 0);
}

INSTANTIATE_TEST_SUITE_P(Databases, AuditTrailTest, ::testing::Values("sqlite", "postgresql"));

TEST(AuditTimeBound, ReadsTheThreeFormsAndRefusesTheRest) {
  const struct {
    const char* Text;
    bool Upper;
    const char* Bound;
  } cases[] = {
      {"2026-12-24", false, "2026-12-24T00:00:00.000Z"},
      {"2026-12-24", true, "2026-12-24T23:59:59.999Z"},
      {"2026-12-24T05:20", false, "2026-12-24T05:20:00.000Z"},
      {"2026-12-24 05:20", true, "2026-12-24T05:20:59.999Z"},
      {"2026-12-24T05:20:41Z", true, "2026-12-24T05:20:41.999Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(kalvo::core::AuditTimeBound(c.Text, c.Upper), c.Bound);
  }
  for (const char* bad : {"yesterday", "2026-13-01", "2026-12-24T25:00", "2026-12-24T05",
                          "2026-12-24T05:20:4", "2026-12-24; DROP TABLE users", "'"}) {
    SCOPED_TRACE(bad);
    try {
      kalvo::core::AuditTimeBound(bad, false);
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(),
                std::string("The time '") + bad +
                    "' is not a date and time (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS, UTC).");
    }
  }
}

TEST(SqlScript, SplitsAtLineEndsOutsideBodies) {
  const auto parts = kalvo::core::SplitSqlScript(
      "-- a comment; with a semicolon\nCREATE TABLE a (x INT);\n"
      "CREATE TRIGGER t AFTER INSERT ON a\nBEGIN\n  INSERT INTO b VALUES (1);\n"
      "  SELECT CASE WHEN 1 THEN 2\n  END AS x;\nEND;\n"
      "CREATE FUNCTION f() RETURNS int AS $$\nBEGIN\n  RETURN 1;\nEND\n$$;\n");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], "CREATE TABLE a (x INT)");
  EXPECT_NE(parts[1].find("SELECT CASE WHEN 1 THEN 2\n  END AS x;\nEND"), std::string::npos);
  EXPECT_EQ(parts[2].substr(parts[2].size() - 6), "END\n$$");
}

}  // namespace
