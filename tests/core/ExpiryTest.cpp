// SPDX-License-Identifier: Apache-2.0
// End times of grants and memberships under a clock the tests move: what counts before and after
// an end time (live rights, effective rights, who has access, the last-administrator guard), the
// sweep that removes what ended with its audit rows, and the columns an older database gets.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Backends.h"
#include <kalvo/core-contract/AuditTrail.h>
#include <kalvo/core-contract/Expiry.h>
#include <kalvo/core-contract/ExpirySweep.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/platform/db/SqlConnection.h>

using coretest::TBackend;

namespace {

using TTime = std::chrono::system_clock::time_point;

TTime At(int y, unsigned mo, unsigned d, int h, int mi) {
  using namespace std::chrono;
  return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi);
}

// The expiry clock, standing where a test puts it, for the test's lifetime.
class TTestClock {
 public:
  explicit TTestClock(TTime start) : FNow(start.time_since_epoch().count()) {
    kalvo::core::SetExpiryClock([this] { return TTime(TTime::duration(FNow.load())); });
  }
  ~TTestClock() { kalvo::core::SetExpiryClock({}); }
  void Set(TTime t) { FNow = t.time_since_epoch().count(); }

 private:
  std::atomic<TTime::rep> FNow;
};

constexpr const char* kJan3Noon = "2027-01-03T12:00:00Z";
constexpr const char* kJan4Noon = "2027-01-04T12:00:00Z";
constexpr const char* kJan5Noon = "2027-01-05T12:00:00Z";

TEST(ExpiryTextTest, TypedEndTimesTakeTheStoredForm) {
  struct Case {
    const char* typed;
    const char* stored;  // nullptr: refused
  } cases[] = {
      {"2027-01-03T12:00Z", "2027-01-03T12:00:00Z"},
      {"2027-01-03T12:00", "2027-01-03T12:00:00Z"},
      {"2027-01-03 12:00", "2027-01-03T12:00:00Z"},
      {"2027-01-03T12:00:30Z", "2027-01-03T12:00:30Z"},
      {"2028-02-29T00:00", "2028-02-29T00:00:00Z"},
      {"2027-02-29T00:00", nullptr},
      {"2027-01-03T24:00", nullptr},
      {"2027-13-03T12:00", nullptr},
      {"2027-01-03", nullptr},
      {"2027-01-03T12:00+01:00", nullptr},
      {"tomorrow", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::optional<std::string> got = kalvo::core::ParseEndTime(c.typed);
    if (c.stored)
      EXPECT_EQ(got, std::optional<std::string>(c.stored));
    else
      EXPECT_EQ(got, std::nullopt);
  }
  EXPECT_EQ(kalvo::core::BadEndTimeMessage("tomorrow"),
            "The end time 'tomorrow' is not a date and time (YYYY-MM-DDTHH:MM, UTC).");
}

TEST(ExpiryTextTest, CountsUntilTheEndTimeAndCaptionsIt) {
  TTestClock clock(At(2027, 1, 2, 20, 0));
  const std::string now = kalvo::core::ExpiryNowText();
  EXPECT_EQ(now, "2027-01-02T20:00:00Z");
  EXPECT_TRUE(kalvo::core::StillCounts("", now));
  EXPECT_TRUE(kalvo::core::StillCounts("2027-01-02T20:00:01Z", now));
  EXPECT_FALSE(kalvo::core::StillCounts("2027-01-02T20:00:00Z", now));  // from its end time on
  EXPECT_FALSE(kalvo::core::StillCounts("2027-01-02T19:59:59Z", now));
  // Not the stored form: counts nowhere, whatever it looks like.
  EXPECT_FALSE(kalvo::core::StillCounts("9999", now));
  EXPECT_FALSE(kalvo::core::StillCounts("2099-01-01", now));
  EXPECT_EQ(kalvo::core::UntilCaption(kJan3Noon), "until 3 Jan 12:00");
  EXPECT_EQ(kalvo::core::UntilCaption("2028-11-30T08:05:00Z"), "until 30 Nov 2028 08:05");
  EXPECT_EQ(kalvo::core::UntilCaption(""), "");
}

class ExpiryTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    B = std::make_unique<TBackend>(GetParam());
    if (!B->Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
    M()->SetLoginThrottle(&Throttle);
    for (const char* u : {"alice", "bob", "carol"}) B->AddUser(u, std::string(u) + " password");
    B->AddGroup("staff");
    for (const char* p : {"Reports", "Audit"}) B->AddPermission(p);
  }
  TvexSecurityManager* M() { return B->Manager(); }
  TvexUserAccessBindary* Own() { return M()->UserBindary()->UserPermissions(); }
  TvexGroupAccessBindary* Granted() { return M()->GroupBindary()->GroupPermissions(); }
  TvexGroupMembershipBindary* Members() { return M()->GroupBindary()->GroupMembershipBindary(); }
  std::vector<std::string> Holders(const std::string& permission) {
    std::vector<std::string> out;
    for (const TvexAccessHolder& h : M()->WhoHasPermission(permission))
      out.push_back(h.UserName + ": " + h.Chain());
    return out;
  }
  TvexLoginThrottle Throttle;
  std::unique_ptr<TBackend> B;
};

// alice holds Reports directly until 3 Jan noon; bob is in staff until 5 Jan noon, and staff holds
// Audit until 4 Jan noon; carol holds Reports for good. Each stops counting at its end time, with
// nothing written in between, in a session that checked before.
TEST_P(ExpiryTest, EachGrantAndMembershipCountsUntilItsEndTime) {
  TTestClock clock(At(2027, 1, 2, 20, 0));
  ASSERT_TRUE(Own()->AddPermission("alice", "Reports", kJan3Noon));
  ASSERT_TRUE(Own()->AddPermission("carol", "Reports"));
  ASSERT_TRUE(Granted()->AddPermission("staff", "Audit", kJan4Noon));
  ASSERT_TRUE(Members()->AddMember("bob", "staff", kJan5Noon));
  ASSERT_TRUE(Members()->AddMember("carol", "staff"));

  TvexSecurityManager* bobs = nullptr;
  std::unique_ptr<TComponent> other = B->AnotherSession(bobs);
  bobs->SetLoginThrottle(&Throttle);
  ASSERT_TRUE(M()->Login("alice", "alice password"));
  ASSERT_TRUE(bobs->Login("bob", "bob password"));
  struct Step {
    TTime at;
    bool aliceReports, bobAudit;
    std::vector<std::string> reports, audit;
  } steps[] = {
      {At(2027, 1, 2, 20, 0),
       true,
       true,
       {"alice: direct (until 3 Jan 12:00)", "carol: direct"},
       {"bob: through group staff (until 4 Jan 12:00)",
        "carol: through group staff (until 4 Jan 12:00)"}},
      {At(2027, 1, 3, 12, 0),
       false,
       true,
       {"carol: direct"},
       {"bob: through group staff (until 4 Jan 12:00)",
        "carol: through group staff (until 4 Jan 12:00)"}},
      {At(2027, 1, 4, 12, 0), false, false, {"carol: direct"}, {}},
  };
  for (const Step& s : steps) {
    clock.Set(s.at);
    SCOPED_TRACE(kalvo::core::ExpiryNowText());
    EXPECT_EQ(M()->HasPermission("Reports"), s.aliceReports);
    EXPECT_EQ(bobs->HasPermission("Audit"), s.bobAudit);
    EXPECT_EQ(Holders("Reports"), s.reports);
    EXPECT_EQ(Holders("Audit"), s.audit);
    const TvexEffectiveRights alice = M()->EffectivePermissions("alice");
    EXPECT_EQ(alice.Holds("Reports"), s.aliceReports);
    const TvexEffectiveRights bob = M()->EffectivePermissions("bob");
    EXPECT_EQ(bob.Holds("Audit"), s.bobAudit);
    if (s.bobAudit) {
      ASSERT_NE(bob.Find("Audit"), nullptr);
      EXPECT_EQ(bob.Find("Audit")->Until, std::vector<std::string>{kJan4Noon});
      EXPECT_EQ(bob.Find("Audit")->Chain(), "through group staff (until 4 Jan 12:00)");
    }
  }
  // Moving the end of the group grant past the membership's makes the membership's the one.
  clock.Set(At(2027, 1, 2, 20, 0));
  ASSERT_TRUE(Granted()->SetEndTime("staff", "Audit", ""));
  EXPECT_EQ(Holders("Audit"),
            (std::vector<std::string>{"bob: through group staff (until 5 Jan 12:00)",
                                      "carol: through group staff"}));
  clock.Set(At(2027, 1, 5, 12, 0));
  EXPECT_FALSE(bobs->HasPermission("Audit"));
  EXPECT_EQ(Holders("Audit"), (std::vector<std::string>{"carol: through group staff"}));
}

TEST_P(ExpiryTest, AnEndTimeNotInTheStoredFormIsRefusedAndNothingWritten) {
  for (const char* bad : {"2027-01-03T12:00", "soon", "2027-02-30T00:00:00Z"}) {
    SCOPED_TRACE(bad);
    try {
      Own()->AddPermission("alice", "Reports", bad);
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), kalvo::core::BadEndTimeMessage(bad));
    }
    try {
      Members()->AddMember("alice", "staff", bad);
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), kalvo::core::BadEndTimeMessage(bad));
    }
  }
  EXPECT_TRUE(B->UserGrants().empty());
  EXPECT_TRUE(B->Memberships().empty());
}

constexpr const char* kAdmin = "Security Administration";
const std::string kLastAdministrator =
    "This would leave no enabled user holding the permission \"Security Administration\"; "
    "nothing was changed.";

std::string Attempt(const std::function<void()>& act) {
  try {
    act();
  } catch (const Exception& e) {
    return e.Message();
  }
  return {};
}

// carol administers for good, alice and bob only until tomorrow (alice directly, bob through a
// membership that ends): carol's grant is the last one that counts, however many expiring ones
// stand beside it.
TEST_P(ExpiryTest, AnExpiringGrantNeverCountsAsTheLastAdministrators) {
  TTestClock clock(At(2027, 1, 2, 20, 0));
  M()->SetAdministrationPermission(kAdmin);
  B->AddPermission(kAdmin);
  B->AddGroup("admins");
  ASSERT_TRUE(Own()->AddPermission("carol", kAdmin));
  ASSERT_TRUE(Own()->AddPermission("alice", kAdmin, kJan3Noon));
  ASSERT_TRUE(Granted()->AddPermission("admins", kAdmin));
  ASSERT_TRUE(Members()->AddMember("bob", "admins", kJan3Noon));
  struct Case {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {"revoking carol's grant", [&] { Own()->RemovePermission("carol", kAdmin); }},
      {"giving carol's grant an end time", [&] { Own()->SetEndTime("carol", kAdmin, kJan5Noon); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Attempt(c.act), kLastAdministrator);
    EXPECT_EQ(B->UserGrants().count({"carol", kAdmin}), 1u);
  }
  EXPECT_EQ(M()->EffectivePermissions("carol").Find(kAdmin)->Until, std::vector<std::string>{""});
  // The expiring ones come and go freely.
  EXPECT_EQ(Attempt([&] { Own()->RemovePermission("alice", kAdmin); }), "");
  EXPECT_EQ(Attempt([&] { Members()->RemoveMember("bob", "admins"); }), "");
}

INSTANTIATE_TEST_SUITE_P(Backends, ExpiryTest, ::testing::Values("memory", "sqlite", "postgresql"));

// The sweep tidies the SQL tables.
class ExpirySweepTest : public ExpiryTest {
 protected:
  std::vector<std::string> Expired() {
    kalvo::core::TAuditFilter f;
    f.Action = "expired";
    std::vector<std::string> out;
    for (const kalvo::core::TAuditEntry& e : kalvo::core::ReadAuditLog(B->Connection(), f, 0, 100))
      out.push_back(e.Actor + " " + e.Action + " " + e.Subject + " " + e.Details);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_P(ExpirySweepTest, RemovesWhatEndedWithOneExpiredRowEach) {
  TTestClock clock(At(2027, 1, 2, 20, 0));
  ASSERT_TRUE(Own()->AddPermission("alice", "Reports", kJan3Noon));
  ASSERT_TRUE(Own()->AddPermission("bob", "Reports", kJan5Noon));
  ASSERT_TRUE(Own()->AddPermission("carol", "Reports"));
  ASSERT_TRUE(Granted()->AddPermission("staff", "Audit", kJan3Noon));
  ASSERT_TRUE(Members()->AddMember("bob", "staff", kJan3Noon));
  ASSERT_TRUE(Members()->AddMember("carol", "staff", kJan5Noon));

  EXPECT_EQ(kalvo::core::SweepExpired(B->Connection()).Total(), 0);
  clock.Set(At(2027, 1, 3, 12, 0));
  const kalvo::core::TExpirySweepResult r = kalvo::core::SweepExpired(B->Connection());
  EXPECT_EQ(r.UserGrants, 1);
  EXPECT_EQ(r.GroupGrants, 1);
  EXPECT_EQ(r.Memberships, 1);
  EXPECT_EQ(B->UserGrants(), (coretest::TPairs{{"bob", "Reports"}, {"carol", "Reports"}}));
  EXPECT_TRUE(B->GroupGrants().empty());
  EXPECT_EQ(B->Memberships(), (coretest::TPairs{{"carol", "staff"}}));
  EXPECT_EQ(Expired(),
            (std::vector<std::string>{
                "system expired alice "
                "{\"permission\":\"Reports\",\"to\":\"user\",\"until\":\"2027-01-03T12:00:00Z\"}",
                "system expired staff "
                "{\"permission\":\"Audit\",\"to\":\"group\",\"until\":\"2027-01-03T12:00:00Z\"}",
                "system expired staff "
                "{\"until\":\"2027-01-03T12:00:00Z\",\"user\":\"bob\"}"}));
  EXPECT_EQ(kalvo::core::SweepExpired(B->Connection()).Total(), 0);
  // The connection's own actor is back, and a revoke is still a revoke.
  EXPECT_EQ(B->Connection()->AuditActor(), "");
  ASSERT_TRUE(Own()->RemovePermission("bob", "Reports"));
  EXPECT_EQ(Expired().size(), 3u);
  kalvo::core::TAuditFilter revoked;
  revoked.Action = "permission revoked";
  EXPECT_EQ(kalvo::core::CountAuditLog(B->Connection(), revoked), 1);
}

// Servers sweeping at the same moment: every row goes once, with one audit row.
TEST_P(ExpirySweepTest, SeveralServersSweepingAtOnceRemoveEachRowOnce) {
  TTestClock clock(At(2027, 1, 2, 20, 0));
  B->Connection()->StartTransaction();
  for (int i = 0; i < 60; ++i) {
    const std::string user = "temp" + std::to_string(i);
    B->AddUser(user, user + " password");
    Own()->AddPermission(user, "Reports", kJan3Noon);
    Members()->AddMember(user, "staff", kJan3Noon);
  }
  B->Connection()->Commit();
  clock.Set(At(2027, 1, 4, 0, 0));
  constexpr int kServers = 4;
  std::vector<std::unique_ptr<TComponent>> owners;
  std::vector<TSQLConnection*> connections;
  for (int i = 0; i < kServers; ++i) {
    TvexSecurityManager* m = nullptr;
    owners.push_back(B->AnotherSession(m));
    connections.push_back(kalvo::core::SecurityConnection(m));
  }
  std::atomic<long long> removed{0};
  std::vector<std::string> errors(kServers);
  std::vector<std::thread> threads;
  for (int i = 0; i < kServers; ++i)
    threads.emplace_back([&, i] {
      try {
        removed += kalvo::core::SweepExpired(connections[i]).Total();
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  for (std::thread& t : threads) t.join();
  for (const std::string& e : errors) EXPECT_EQ(e, "");
  EXPECT_EQ(removed.load(), 120);
  EXPECT_EQ(Expired().size(), 100u);  // ReadAuditLog's limit above; the count below is exact
  kalvo::core::TAuditFilter f;
  f.Action = "expired";
  EXPECT_EQ(kalvo::core::CountAuditLog(B->Connection(), f), 120);
  EXPECT_TRUE(B->UserGrants().empty());
  EXPECT_TRUE(B->Memberships().empty());
}

// A database made before grants and memberships had end times gets the columns at the next start
// and keeps its rows, which never end.
TEST_P(ExpirySweepTest, AnOlderDatabaseGetsTheEndTimeColumns) {
  ASSERT_TRUE(Own()->AddPermission("carol", "Reports"));
  ASSERT_TRUE(Members()->AddMember("carol", "staff"));
  TSQLConnection* c = B->Connection();
  const bool sqlite = GetParam() == "sqlite";
  for (const char* table : {"user_permissions", "group_permissions", "group_members"}) {
    SCOPED_TRACE(table);
    if (sqlite) {
      // SQLite drops a column only once nothing refers to it.
      c->ExecSQL(std::string("DROP INDEX ") + table + "_valid_until");
      c->ExecSQL(std::string("DROP TRIGGER audit_") + table + "_removed");
      c->ExecSQL(std::string("ALTER TABLE ") + table + " DROP COLUMN valid_until");
    } else {
      c->ExecSQL(std::string("ALTER TABLE ") + table + " DROP COLUMN valid_until CASCADE");
    }
  }
  EXPECT_FALSE(kalvo::core::EnsureSecuritySchema(c));
  EXPECT_FALSE(kalvo::core::EnsureSecuritySchema(c));  // and again: nothing to add
  for (const char* table : {"user_permissions", "group_permissions", "group_members"}) {
    SCOPED_TRACE(table);
    const std::string sql =
        sqlite
            ? std::string("SELECT count(*) FROM pragma_table_info('") + table +
                  "') WHERE name = 'valid_until'"
            : std::string("SELECT count(*) FROM information_schema.columns WHERE table_name = '") +
                  table + "' AND column_name = 'valid_until' AND table_schema = current_schema()";
    EXPECT_EQ(c->Select(sql)[0][0].ToString(), "1");
  }
  TvexSecurityManager* m = nullptr;
  std::unique_ptr<TComponent> owner = B->AnotherSession(m);
  TvexLoginThrottle throttle;
  m->SetLoginThrottle(&throttle);
  ASSERT_TRUE(m->Login("carol", "carol password"));
  EXPECT_TRUE(m->HasPermission("Reports"));
  EXPECT_EQ(m->EffectivePermissions("carol").Find("Reports")->Until, std::vector<std::string>{""});
}

INSTANTIATE_TEST_SUITE_P(Backends, ExpirySweepTest, ::testing::Values("sqlite", "postgresql"));

}  // namespace
