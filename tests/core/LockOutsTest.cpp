// SPDX-License-Identifier: Apache-2.0
// Lock-outs: the throttle's held accounts with their failures and times, clearing one, and both
// recorded in the audit log on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include "Backends.h"
#include <kalvo/core-contract/AuditTrail.h>
#include <kalvo/core-contract/LockOuts.h>

using coretest::TBackend;

namespace {

class LockOutsTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    B = std::make_unique<TBackend>(GetParam());
    if (!B->Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
    M()->SetLoginThrottle(&Throttle);
    M()->SetMaxFailedLogins(3);
    M()->SetLockoutSeconds(600);
    B->AddUser("admin", "admin password");
    B->AddUser("bob", "bob password");
  }
  TvexSecurityManager* M() { return B->Manager(); }
  void Fail(const std::string& user, int times) {
    for (int i = 0; i < times; ++i) EXPECT_FALSE(M()->Login(user, "wrong password"));
  }
  std::unique_ptr<TBackend> B;
  TvexLoginThrottle::TClock::time_point Now{};
  TvexLoginThrottle Throttle{[this] { return Now; }};
};

TEST_P(LockOutsTest, HeldAccountsAreListedAndClearedWithTheirRecord) {
  Fail("bob", 3);
  Now += std::chrono::seconds(40);
  Fail("ghost", 3);  // no such user: held all the same, telling nothing about the name
  Fail("admin", 2);  // not yet held
  Now += std::chrono::seconds(20);
  ASSERT_TRUE(M()->Login("admin", "admin password"));

  const auto held = kalvo::core::LockedAccounts(M(), true);
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].Account, "bob");
  EXPECT_EQ(held[0].Failures, 3);
  EXPECT_EQ(held[0].SecondsSinceLocked, 60);
  EXPECT_EQ(held[0].SecondsLeft, 540);
  EXPECT_EQ(held[1].Account, "ghost");
  EXPECT_EQ(held[1].SecondsSinceLocked, 20);

  EXPECT_TRUE(kalvo::core::ClearLockOut(M(), "bob"));
  EXPECT_FALSE(kalvo::core::ClearLockOut(M(), "bob"));    // no longer held: nothing recorded
  EXPECT_FALSE(kalvo::core::ClearLockOut(M(), "admin"));  // failures, but no lock
  EXPECT_EQ(kalvo::core::LockedAccounts(M(), false).size(), 1u);
  M()->Logout();
  EXPECT_TRUE(M()->Login("bob", "bob password"));

  const auto rows = kalvo::core::ReadAuditLog(B->Connection(), {}, 0, 3);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Action, "sign-in succeeded");
  EXPECT_EQ(rows[1].Action, "lock-out cleared");
  EXPECT_EQ(rows[1].Actor, "admin");
  EXPECT_EQ(rows[1].Subject, "bob");
  EXPECT_EQ(rows[2].Action, "lock-outs listed");
  EXPECT_EQ(rows[2].Details, R"({"held":2})");

  Now += std::chrono::seconds(600);  // ghost's lock ends on its own
  EXPECT_TRUE(kalvo::core::LockedAccounts(M(), false).empty());
}

INSTANTIATE_TEST_SUITE_P(Databases, LockOutsTest, ::testing::Values("sqlite", "postgresql"));

}  // namespace
