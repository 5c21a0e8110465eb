// SPDX-License-Identifier: Apache-2.0
// The sign-in throttle: per account and address, per account with backoff, per address, globally;
// bounded whatever the names; and sign-in's own refusal of over-long names.
#include <gtest/gtest.h>

#include "Backends.h"
#include <kalvo/core-contract/LoginThrottle.h>

using coretest::TBackend;
using namespace std::chrono_literals;

namespace {

class ThrottleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    S.MaxFailures = 3;
    S.Window = 60s;
    S.Lockout = 300s;
    S.MaxAddressFailures = 10;
    S.MaxBackoff = 8s;
  }
  TvexLoginThrottle::TClock::time_point Now{};
  TvexLoginThrottle T{[this] { return Now; }};
  TvexSignInThrottle::TSettings S;
};

TEST_F(ThrottleTest, AStrangerCannotLockTheOwnerOutFromElsewhere) {
  for (int i = 0; i < 3; ++i) T.RecordFailure("alice", "203.0.113.9", S);
  EXPECT_TRUE(T.Refuses("alice", "203.0.113.9"));  // the guesser is stopped for the lockout
  EXPECT_TRUE(T.Refuses("alice", "192.0.2.1"));    // everyone waits out a short delay ...
  Now += 1s;
  EXPECT_FALSE(T.Refuses("alice", "192.0.2.1"));  // ... and then the owner elsewhere may try
  EXPECT_TRUE(T.Refuses("alice", "203.0.113.9"));
  Now += 299s;
  EXPECT_FALSE(T.Refuses("alice", "203.0.113.9"));
}

TEST_F(ThrottleTest, FailuresFromManyAddressesBackOffWithAGrowingDelay) {
  // One guesser, a new address for every guess: each failure past the threshold doubles the wait.
  const std::chrono::seconds expected[] = {1s, 2s, 4s, 8s, 8s};
  for (int i = 0; i < 2; ++i) T.RecordFailure("alice", "198.51.100." + std::to_string(i), S);
  EXPECT_FALSE(T.Refuses("alice", "192.0.2.1"));
  int k = 10;
  for (auto delay : expected) {
    SCOPED_TRACE(delay.count());
    T.RecordFailure("alice", "198.51.100." + std::to_string(k++), S);
    Now += delay - 1s;
    EXPECT_TRUE(T.Refuses("alice", "192.0.2.1"));
    Now += 1s;
    EXPECT_FALSE(T.Refuses("alice", "192.0.2.1"));
  }
  // The owner's success forgets the account's failures.
  T.RecordSuccess("alice", "192.0.2.1");
  T.RecordFailure("alice", "198.51.100.99", S);
  EXPECT_FALSE(T.Refuses("alice", "192.0.2.1"));
}

TEST_F(ThrottleTest, OneAddressTryingNameAfterNameIsLocked) {
  for (int i = 0; i < 10; ++i) T.RecordFailure("user" + std::to_string(i), "203.0.113.9", S);
  EXPECT_TRUE(T.Refuses("someone-else", "203.0.113.9"));
  EXPECT_FALSE(T.Refuses("someone-else", "192.0.2.1"));
  // Signing in to one's own account from there does not lift it.
  T.RecordSuccess("mallory", "203.0.113.9");
  EXPECT_TRUE(T.Refuses("someone-else", "203.0.113.9"));
  Now += 301s;
  EXPECT_FALSE(T.Refuses("someone-else", "203.0.113.9"));
}

TEST_F(ThrottleTest, AFloodFromEverywhereHitsTheGlobalBound) {
  S.MaxGlobalFailures = 50;
  S.GlobalWindow = 60s;
  for (int i = 0; i < 49; ++i)
    T.RecordFailure("u" + std::to_string(i), "10.0.0." + std::to_string(i), S);
  EXPECT_FALSE(T.Refuses("bob", "192.0.2.1"));
  T.RecordFailure("u49", "10.0.1.1", S);
  EXPECT_TRUE(T.Refuses("bob", "192.0.2.1"));
  Now += 61s;
  EXPECT_FALSE(T.Refuses("bob", "192.0.2.1"));
}

TEST(LoginThrottleBounds, HugeDistinctNamesCostNoMoreThanShortOnes) {
  TvexLoginThrottle::TClock::time_point now{};
  TvexLoginThrottle t([&] { return now; }, 100);
  TvexSignInThrottle::TSettings s;
  s.MaxGlobalFailures = 1 << 30;
  const std::string filler(200 * 1024, 'x');
  for (int i = 0; i < 1000; ++i) {
    now += 1s;
    t.RecordFailure(std::to_string(i) + filler, "10.0." + std::to_string(i % 250) + ".1", s);
  }
  EXPECT_EQ(t.Size(), 100u);
  EXPECT_LE(t.BytesUsed(), 3 * 100 * TvexLoginThrottle::kEntryBytes);
}

TEST(SignInLimits, AnOverLongNameIsRefusedBeforeAnyOtherWork) {
  TBackend b("memory");
  TvexLoginThrottle throttle;
  b.Manager()->SetLoginThrottle(&throttle);
  std::vector<std::string> audit;
  b.Manager()->SetAuditLog([&](const std::string& l) { audit.push_back(l); });
  b.AddUser("alice", "correct horse");
  const std::string longName(151, 'a');
  EXPECT_FALSE(b.Manager()->Login(longName, "correct horse", "192.0.2.1"));
  EXPECT_EQ(b.Manager()->LastLoginMessage(), "The user name or password is not valid.");
  EXPECT_EQ(throttle.Size(), 0u);  // not counted, not stored
  EXPECT_EQ(audit,
            (std::vector<std::string>{"sign-in refused: a name of 151 bytes from 192.0.2.1"}));
  // The owner's own sign-in and the failed one are audited without the password.
  audit.clear();
  EXPECT_FALSE(b.Manager()->Login("alice", "wrong horse", "192.0.2.1"));
  EXPECT_TRUE(b.Manager()->Login("alice", "correct horse", "192.0.2.7"));
  EXPECT_EQ(audit, (std::vector<std::string>{"sign-in failed: 'alice' from 192.0.2.1",
                                             "sign-in: 'alice' from 192.0.2.7"}));
}

TEST(SignInLimits, TheManagersSettingsDriveTheAddressRule) {
  TBackend b("memory");
  TvexLoginThrottle throttle;
  b.Manager()->SetLoginThrottle(&throttle);
  b.Manager()->SetMaxAddressFailures(3);
  b.AddUser("alice", "correct horse");
  for (const char* name : {"bob", "carol", "dave"})
    EXPECT_FALSE(b.Manager()->Login(name, "guess", "203.0.113.9"));
  // That address is stopped for every account, the right password included; others are not.
  EXPECT_FALSE(b.Manager()->Login("alice", "correct horse", "203.0.113.9"));
  EXPECT_TRUE(b.Manager()->Login("alice", "correct horse", "192.0.2.1"));
}

TEST(SignInLimits, GrantsRevokesAndMembershipsAreAudited) {
  TBackend b("memory");
  std::vector<std::string> audit;
  b.AddUser("admin", "correct horse");
  b.AddUser("bob", "battery staple");
  b.AddGroup("staff");
  b.AddPermission("Read");
  TvexSecurityManager* m = b.Manager();
  ASSERT_TRUE(m->Login("admin", "correct horse"));
  m->SetAuditLog([&](const std::string& l) { audit.push_back(l); });
  ASSERT_TRUE(m->UserBindary()->UserPermissions()->AddPermission("bob", "Read"));
  ASSERT_TRUE(m->GroupBindary()->GroupPermissions()->AddPermission("staff", "Read"));
  ASSERT_TRUE(m->GroupBindary()->GroupMembershipBindary()->AddMember("bob", "staff"));
  ASSERT_TRUE(m->UserBindary()->UserPermissions()->RemovePermission("bob", "Read"));
  ASSERT_TRUE(m->GroupBindary()->GroupMembershipBindary()->RemoveMember("bob", "staff"));
  EXPECT_EQ(audit, (std::vector<std::string>{
                       "admin granted 'Read' to 'bob'", "admin granted 'Read' to 'staff'",
                       "admin added 'bob' to group 'staff'", "admin revoked 'Read' from 'bob'",
                       "admin removed 'bob' from group 'staff'"}));
}

}  // namespace
