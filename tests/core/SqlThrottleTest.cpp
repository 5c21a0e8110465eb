// SPDX-License-Identifier: Apache-2.0
// The sign-in throttle kept in the database: the same rules as the in-memory one (one table of
// cases run on memory, SQLite and PostgreSQL), two servers' throttles on one database counting
// together, atomic counting from two threads, bounded rows, and sign-in through it.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "Backends.h"
#include <kalvo/core-contract/LoginThrottle.h>
#include <kalvo/core-contract/SqlSignInThrottle.h>
#include <kalvo/platform/db/SqlConnection.h>

using coretest::TBackend;
using namespace std::chrono_literals;

namespace {

// One step of a case: 'f' a failure (Expect: what RecordFailure answers), 'r' whether an attempt
// is refused, 's' a success, 't' time passes (Seconds).
struct TStep {
  char Op;
  const char* Account = "";
  const char* Address = "";
  bool Expect = false;
  int Seconds = 0;
  const char* Device = "";  // the id of a known device of the account ("" none)
  bool Known = true;        // the name is an account's
};
TStep Fail(const char* account, const char* address, bool refused = false) {
  return {'f', account, address, refused};
}
TStep Asks(const char* account, const char* address, bool refused) {
  return {'r', account, address, refused};
}
TStep Success(const char* account, const char* address) { return {'s', account, address}; }
TStep Wait(int seconds) { return {'t', "", "", false, seconds}; }
// The same for a name that is no account's, and for an account's known device.
TStep FailUnknown(const char* name, const char* address, bool refused = false) {
  return {'f', name, address, refused, 0, "", false};
}
TStep AsksUnknown(const char* name, const char* address, bool refused) {
  return {'r', name, address, refused, 0, "", false};
}
TStep FailDevice(const char* account, const char* address, const char* device,
                 bool refused = false) {
  return {'f', account, address, refused, 0, device};
}
TStep AsksDevice(const char* account, const char* address, const char* device, bool refused) {
  return {'r', account, address, refused, 0, device};
}

struct TCase {
  const char* Name;
  std::vector<TStep> Steps;
  int MaxGlobalFailures = 1000;
};

const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases = {
      {"the pair locks for the lockout, the owner elsewhere waits a second",
       {Fail("alice", "203.0.113.9"), Fail("alice", "203.0.113.9"),
        Fail("alice", "203.0.113.9", true), Asks("alice", "203.0.113.9", true),
        Asks("alice", "192.0.2.1", true), Wait(1), Asks("alice", "192.0.2.1", false),
        Asks("alice", "203.0.113.9", true), Wait(299), Asks("alice", "203.0.113.9", false)}},
      {"failures from many addresses back off with a doubling delay up to the bound",
       {Fail("bob", "192.0.2.1"),
        Fail("bob", "192.0.2.2"),
        Fail("bob", "192.0.2.3", true),
        Asks("bob", "192.0.2.50", true),
        Wait(1),
        Asks("bob", "192.0.2.50", false),
        Fail("bob", "192.0.2.4", true),
        Wait(1),
        Asks("bob", "192.0.2.50", true),
        Wait(1),
        Asks("bob", "192.0.2.50", false),
        Fail("bob", "192.0.2.5", true),
        Wait(3),
        Asks("bob", "192.0.2.50", true),
        Wait(1),
        Asks("bob", "192.0.2.50", false),
        Fail("bob", "192.0.2.6", true),
        Fail("bob", "192.0.2.7", true),
        Fail("bob", "192.0.2.8", true),
        Wait(7),
        Asks("bob", "192.0.2.50", true),
        Wait(1),
        Asks("bob", "192.0.2.50", false)}},
      {"one address trying name after name is locked, other addresses are not",
       {Fail("u1", "198.51.100.7"), Fail("u2", "198.51.100.7"), Fail("u3", "198.51.100.7"),
        Fail("u4", "198.51.100.7"), Fail("u5", "198.51.100.7"), Fail("u6", "198.51.100.7"),
        Fail("u7", "198.51.100.7"), Fail("u8", "198.51.100.7"), Fail("u9", "198.51.100.7"),
        Asks("carol", "198.51.100.7", false), Fail("u10", "198.51.100.7"),
        Asks("carol", "198.51.100.7", true), Asks("carol", "192.0.2.1", false), Wait(300),
        Asks("carol", "198.51.100.7", false)}},
      {"a flood from many sources refuses everyone until its window ends",
       {Fail("g1", "192.0.2.11"), Fail("g2", "192.0.2.12"), Fail("g3", "192.0.2.13"),
        Fail("g4", "192.0.2.14"), Asks("dave", "192.0.2.99", false), Fail("g5", "192.0.2.15"),
        Asks("dave", "192.0.2.99", true), Asks("dave", "", true), Wait(60),
        Asks("dave", "192.0.2.99", false)},
       5},
      {"a success forgets the account's failures",
       {Fail("erin", "192.0.2.1"), Fail("erin", "192.0.2.1"), Success("erin", "192.0.2.1"),
        Fail("erin", "192.0.2.1"), Fail("erin", "192.0.2.1"), Asks("erin", "192.0.2.1", false),
        Fail("erin", "192.0.2.1", true), Asks("erin", "192.0.2.1", true)}},
      {"failures older than the window are forgotten",
       {Fail("frank", "192.0.2.1"), Fail("frank", "192.0.2.1"), Wait(61),
        Fail("frank", "192.0.2.1"), Asks("frank", "192.0.2.1", false)}},
      {"after a pair lock ends a single failure does not lock again",
       {Fail("gina", "192.0.2.1"), Fail("gina", "192.0.2.1"), Fail("gina", "192.0.2.1", true),
        Wait(300), Asks("gina", "192.0.2.1", false), Fail("gina", "192.0.2.1"), Wait(8),
        Asks("gina", "192.0.2.1", false)}},
      {"made-up names exhaust a global limit of their own, never the accounts'",
       {FailUnknown("x1", "192.0.2.11"), FailUnknown("x2", "192.0.2.12"),
        FailUnknown("x3", "192.0.2.13"), FailUnknown("x4", "192.0.2.14"),
        FailUnknown("x5", "192.0.2.15"), AsksUnknown("x6", "192.0.2.99", true),
        Asks("dave", "192.0.2.99", false), Fail("g1", "192.0.2.21"), Fail("g2", "192.0.2.22"),
        Fail("g3", "192.0.2.23"), Fail("g4", "192.0.2.24"), Fail("g5", "192.0.2.25"),
        Asks("dave", "192.0.2.99", true), Wait(60), Asks("dave", "192.0.2.99", false),
        AsksUnknown("x6", "192.0.2.99", false)},
       5},
      {"a known device is held by its own failures only",
       {Fail("ivy", "203.0.113.9"), Fail("ivy", "203.0.113.9"), Fail("ivy", "203.0.113.9", true),
        Fail("u1", "192.0.2.1"), Fail("u2", "192.0.2.2"), Asks("ivy", "192.0.2.1", true),
        AsksDevice("ivy", "203.0.113.9", "d1", false), FailDevice("ivy", "203.0.113.9", "d1"),
        FailDevice("ivy", "203.0.113.9", "d1"), Asks("ivy", "192.0.2.77", true),
        FailDevice("ivy", "203.0.113.9", "d1", true), AsksDevice("ivy", "203.0.113.9", "d1", true),
        AsksDevice("ivy", "203.0.113.9", "d2", false),
        AsksDevice("jim", "203.0.113.9", "d1", false), Wait(300),
        AsksDevice("ivy", "203.0.113.9", "d1", false)},
       5},
      {"without an address only the account rules apply",
       {Fail("hank", ""), Fail("hank", ""), Fail("hank", "", true), Asks("hank", "", true),
        Wait(300), Asks("hank", "", false)}},
  };
  return cases;
}

TvexSignInThrottle::TSettings Settings() {
  TvexSignInThrottle::TSettings s;
  s.MaxFailures = 3;
  s.Window = 60s;
  s.Lockout = 300s;
  s.MaxAddressFailures = 10;
  s.MaxBackoff = 8s;
  s.GlobalWindow = 60s;
  return s;
}

class SqlThrottleTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "memory") return;
    B = std::make_unique<TBackend>(GetParam());
    if (!B->Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
  }
  // A throttle as one server has it; on SQL backends over a connection of its own to the
  // backend's database.
  std::unique_ptr<TvexSignInThrottle> Make(std::size_t capacity = 50000, int pruneEvery = 64) {
    if (!B) return std::make_unique<TvexLoginThrottle>([this] { return MemoryNow; }, capacity);
    auto* c = new TSQLConnection(B->Owner());
    c->SetDriver(B->Connection()->Driver());
    c->SetConnectionString(B->Connection()->ConnectionString());
    return std::make_unique<TvexSqlSignInThrottle>(
        c, [this] { return SqlNow; }, capacity, pruneEvery);
  }
  void Advance(std::chrono::seconds s) {
    MemoryNow += s;
    SqlNow += s;
  }
  TvexSqlSignInThrottle& Sql(TvexSignInThrottle& t) {
    return dynamic_cast<TvexSqlSignInThrottle&>(t);
  }
  long long ScalarOf(const std::string& sql) {
    return B->Connection()->Select(sql).at(0).at(0).Integer();
  }
  std::unique_ptr<TBackend> B;
  TvexLoginThrottle::TClock::time_point MemoryNow{};
  TvexSqlSignInThrottle::TClock::time_point SqlNow{
      std::chrono::sys_days{std::chrono::year{2026} / 3 / 1}};
};

TEST_P(SqlThrottleTest, RulesHoldAsInMemory) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    if (B) B->Connection()->ExecSQL("DELETE FROM sign_in_throttle");
    auto t = Make();
    auto s = Settings();
    s.MaxGlobalFailures = c.MaxGlobalFailures;
    for (std::size_t i = 0; i < c.Steps.size(); ++i) {
      const TStep& step = c.Steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1));
      switch (step.Op) {
        case 'f':
          EXPECT_EQ(t->RecordFailure({step.Account, step.Address, step.Device, step.Known}, s),
                    step.Expect);
          break;
        case 'r':
          EXPECT_EQ(t->Refuses({step.Account, step.Address, step.Device, step.Known}), step.Expect);
          break;
        case 's':
          t->RecordSuccess(step.Account, step.Address);
          break;
        default:
          Advance(std::chrono::seconds(step.Seconds));
      }
    }
  }
}

TEST_P(SqlThrottleTest, HeldAccountsAreListedAndReleased) {
  auto t = Make();
  const auto s = Settings();
  for (int i = 0; i < 3; ++i) t->RecordFailure("alice", "203.0.113.9", s);
  Advance(10s);
  const auto held = t->Held();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].Account, "alice");
  EXPECT_EQ(held[0].Failures, 3);
  EXPECT_EQ(held[0].Addresses, 1);
  EXPECT_EQ(held[0].SecondsSinceLocked, 10);
  EXPECT_EQ(held[0].SecondsLeft, 290);
  EXPECT_TRUE(t->Release("alice"));
  EXPECT_FALSE(t->Refuses("alice", "203.0.113.9"));
  EXPECT_TRUE(t->Held().empty());
  EXPECT_FALSE(t->Release("alice"));
  EXPECT_FALSE(t->Release("nobody"));
}

TEST_P(SqlThrottleTest, AddressLocksAndTheGlobalLimitAreListedAndReleased) {
  auto t = Make();
  auto s = Settings();
  s.MaxGlobalFailures = 30;
  for (int i = 0; i < 10; ++i) t->RecordFailure("u" + std::to_string(i), "198.51.100.7", s);
  for (int i = 0; i < 30; ++i)
    t->RecordFailure({"made-up-" + std::to_string(i), "192.0.2." + std::to_string(i), "", false},
                     s);
  Advance(10s);
  const auto addresses = t->HeldAddresses();
  ASSERT_EQ(addresses.size(), 1u);
  EXPECT_EQ(addresses[0].Address, "198.51.100.7");
  EXPECT_EQ(addresses[0].Failures, 10);
  EXPECT_EQ(addresses[0].SecondsLeft, 290);
  const auto global = t->Global();
  EXPECT_EQ(global.Failures, 10);
  EXPECT_EQ(global.SecondsLeft, 0);
  EXPECT_EQ(global.UnknownFailures, 30);
  EXPECT_EQ(global.UnknownSecondsLeft, 51);
  EXPECT_TRUE(t->ReleaseAddress("198.51.100.7"));
  EXPECT_FALSE(t->Refuses("carol", "198.51.100.7"));
  EXPECT_TRUE(t->HeldAddresses().empty());
  EXPECT_FALSE(t->ReleaseAddress("198.51.100.7"));
  EXPECT_TRUE(t->Refuses({"made-up", "203.0.113.1", "", false}));
  EXPECT_TRUE(t->ReleaseGlobal());
  EXPECT_FALSE(t->Refuses({"made-up", "203.0.113.1", "", false}));
  EXPECT_EQ(t->Global().UnknownFailures, 0);
  EXPECT_FALSE(t->ReleaseGlobal());
}

INSTANTIATE_TEST_SUITE_P(Throttles, SqlThrottleTest,
                         ::testing::Values("memory", "sqlite", "postgresql"));

// What two servers on one database do: each has its own throttle over its own connection.
class SharedThrottleTest : public SqlThrottleTest {};

TEST_P(SharedThrottleTest, TwoServersCountTheSameFailures) {
  auto a = Make(), b = Make();
  const auto s = Settings();
  EXPECT_FALSE(a->RecordFailure("alice", "203.0.113.9", s));
  EXPECT_FALSE(b->RecordFailure("alice", "203.0.113.9", s));
  EXPECT_FALSE(a->Refuses("alice", "203.0.113.9"));
  EXPECT_TRUE(a->RecordFailure("alice", "203.0.113.9", s));
  EXPECT_TRUE(b->Refuses("alice", "203.0.113.9"));
  ASSERT_EQ(b->Held().size(), 1u);
  EXPECT_EQ(b->Held()[0].Failures, 3);
  EXPECT_TRUE(b->Release("alice"));
  EXPECT_FALSE(a->Refuses("alice", "203.0.113.9"));
  // A server that starts again finds the locks of before.
  for (int i = 0; i < 3; ++i) a->RecordFailure("bob", "192.0.2.1", s);
  a.reset();
  EXPECT_TRUE(Make()->Refuses("bob", "192.0.2.1"));
}

TEST_P(SharedThrottleTest, CountingAtOnceLosesNoFailure) {
  auto a = Make(), b = Make();
  auto s = Settings();
  s.MaxFailures = 1000;
  s.MaxAddressFailures = 1000;
  s.MaxGlobalFailures = 100000;
  constexpr int kEach = 40;
  auto work = [&s](TvexSignInThrottle* t) {
    for (int i = 0; i < kEach; ++i) t->RecordFailure("carol", "192.0.2.7", s);
  };
  std::thread ta(work, a.get()), tb(work, b.get());
  ta.join();
  tb.join();
  // Every row of the failure counted each of them once: pair, account, address, everything.
  EXPECT_EQ(ScalarOf("SELECT COUNT(*) FROM sign_in_throttle"), 4);
  EXPECT_EQ(ScalarOf("SELECT MIN(failures) FROM sign_in_throttle"), 2 * kEach);
  EXPECT_EQ(ScalarOf("SELECT MAX(failures) FROM sign_in_throttle"), 2 * kEach);
}

TEST_P(SharedThrottleTest, RowsStayBoundedAndLocksOutliveAFlood) {
  constexpr std::size_t kCapacity = 12;
  auto t = Make(kCapacity, 1);
  auto s = Settings();
  s.MaxGlobalFailures = 100000;
  for (int i = 0; i < 3; ++i) t->RecordFailure("alice", "203.0.113.9", s);
  // A 200 KiB name costs one row like any other.
  t->RecordFailure(std::string(200 * 1024, 'x'), "203.0.113.10", s);
  for (int i = 0; i < 60; ++i) {
    t->RecordFailure("made-up " + std::to_string(i), "198.51.100." + std::to_string(i), s);
    ASSERT_LE(Sql(*t).Rows(), kCapacity);
  }
  EXPECT_TRUE(t->Refuses("alice", "203.0.113.9"));
  EXPECT_LE(ScalarOf("SELECT MAX(LENGTH(account)) FROM sign_in_throttle"),
            static_cast<long long>(TvexSqlSignInThrottle::kAccountBytes));
  // Once every window and lock has ended, only the flood's own counter is left.
  // (A pair lock's row lasts one window past the lock: the lock counts as a window.)
  Advance(361s);
  Sql(*t).Prune();
  EXPECT_EQ(Sql(*t).Rows(), 1u);
  EXPECT_FALSE(t->Refuses("alice", "203.0.113.9"));
}

TEST_P(SharedThrottleTest, FailuresLeaveNoAuditRecord) {
  const long long before = ScalarOf("SELECT COUNT(*) FROM audit_log");
  auto t = Make();
  for (int i = 0; i < 4; ++i) t->RecordFailure("alice", "203.0.113.9", Settings());
  t->Release("alice");
  EXPECT_EQ(ScalarOf("SELECT COUNT(*) FROM audit_log"), before);
}

TEST_P(SharedThrottleTest, SignInOnOneServerIsRefusedAfterFailuresOnTheOther) {
  B->AddUser("dana", "dana password");
  TvexSecurityManager* other = nullptr;
  auto session = B->AnotherSession(other);
  auto a = Make(), b = Make();
  B->Manager()->SetLoginThrottle(a.get());
  other->SetLoginThrottle(b.get());
  for (TvexSecurityManager* m : {B->Manager(), other}) {
    m->SetMaxFailedLogins(3);
    m->SetLockoutSeconds(600);
  }
  EXPECT_FALSE(B->Manager()->Login("dana", "wrong", "192.0.2.1"));
  EXPECT_FALSE(other->Login("dana", "wrong", "192.0.2.1"));
  EXPECT_FALSE(B->Manager()->Login("dana", "wrong", "192.0.2.1"));
  // The right password on the other server is refused unchecked, as it would be on the first.
  EXPECT_FALSE(other->Login("dana", "dana password", "192.0.2.1"));
  EXPECT_FALSE(other->SignedIn());
  EXPECT_TRUE(a->Release("dana"));
  EXPECT_TRUE(other->Login("dana", "dana password", "192.0.2.1"));
  B->Manager()->SetLoginThrottle(nullptr);
  other->SetLoginThrottle(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Databases, SharedThrottleTest, ::testing::Values("sqlite", "postgresql"));

}  // namespace
