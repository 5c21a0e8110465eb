// SPDX-License-Identifier: Apache-2.0
// Sign-in, passwords and permission checks over every backend.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "Backends.h"
#include <kalvo/platform/classes/DateTime.h>
#include <kalvo/platform/db/SqlConnection.h>

using coretest::TBackend;

namespace {

class SignInTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    B = std::make_unique<TBackend>(GetParam());
    if (!B->Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
    M()->SetLoginThrottle(&Throttle);
    M()->SetMaxFailedLogins(3);
    M()->SetFailureWindowSeconds(60);
    M()->SetLockoutSeconds(300);
    B->AddUser("alice", "correct horse");
    B->AddUser("bob", "battery staple");
    B->AddUser("mallory", "disabled user", false);
    B->AddGroup("staff");
    for (const char* p : {"Read", "Write", "Audit"}) B->AddPermission(p);
  }
  TvexSecurityManager* M() { return B->Manager(); }
  TvexLoginThrottle::TClock::time_point Now{};
  TvexLoginThrottle Throttle{[this] { return Now; }};
  std::unique_ptr<TBackend> B;
};

TEST_P(SignInTest, RefusedAttemptsShareOneMessage) {
  struct Case {
    const char* what;
    const char* user;
    const char* password;
  };
  const Case cases[] = {{"wrong password", "alice", "wrong horse"},
                        {"unknown user", "dave", "correct horse"},
                        {"name in other case", "Alice", "correct horse"},
                        {"disabled user, right password", "mallory", "disabled user"},
                        {"empty name", "", "correct horse"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(M()->Login(c.user, c.password));
    EXPECT_FALSE(M()->SignedIn());
    EXPECT_EQ(M()->UserName(), "");
    EXPECT_EQ(M()->LastLoginMessage(), "The user name or password is not valid.");
  }
  ASSERT_TRUE(M()->Login("alice", "correct horse"));
  EXPECT_EQ(M()->UserName(), "alice");
  EXPECT_EQ(M()->LastLoginMessage(), "");
  // A failed sign-in signs the previous user out.
  EXPECT_FALSE(M()->Login("bob", "wrong"));
  EXPECT_EQ(M()->UserName(), "");
}

TEST_P(SignInTest, ThrottlesAfterFailuresUntilTheLockEnds) {
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(M()->Login("alice", "guess " + std::to_string(i)));
  EXPECT_TRUE(Throttle.IsLocked("alice"));
  EXPECT_FALSE(M()->Login("alice", "correct horse"));
  EXPECT_EQ(M()->LastLoginMessage(), "The user name or password is not valid.");
  // Other accounts are not affected; unknown names lock the same way.
  EXPECT_TRUE(M()->Login("bob", "battery staple"));
  for (int i = 0; i < 3; ++i) M()->Login("nobody", "x");
  EXPECT_TRUE(Throttle.IsLocked("nobody"));

  Now += std::chrono::seconds(301);
  EXPECT_TRUE(M()->Login("alice", "correct horse"));
  // Failures spread wider than the window never lock.
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(M()->Login("bob", "wrong"));
    Now += std::chrono::seconds(i % 2 ? 61 : 1);
  }
  EXPECT_FALSE(Throttle.IsLocked("bob"));
}

TEST_P(SignInTest, RecordsAccessCountAndLastAccess) {
  ASSERT_TRUE(M()->Login("alice", "correct horse"));
  ASSERT_TRUE(M()->Login("alice", "correct horse"));
  EXPECT_FALSE(M()->Login("alice", "wrong"));
  TDataSet* users = B->Users();
  ASSERT_TRUE(M()->UserBindary()->Locate("alice"));
  EXPECT_EQ(users->FieldByName("access_count")->AsInteger(), 2);
  EXPECT_EQ(users->FieldByName("last_access_date")->AsDateTime(), Date());
  const double t = users->FieldByName("last_access_time")->AsDateTime();
  EXPECT_GE(t, 0.0);
  EXPECT_LT(t, 1.0);
  EXPECT_FALSE(users->FieldByName("last_access_time")->IsNull());
  ASSERT_TRUE(M()->UserBindary()->Locate("bob"));
  EXPECT_EQ(users->FieldByName("access_count")->AsInteger(), 0);
  EXPECT_TRUE(users->FieldByName("last_access_date")->IsNull());
}

// Passes every call on to the test's throttle; calls Hook at a success, the moment between a
// sign-in's read of the account and its count.
class THookedThrottle : public TvexSignInThrottle {
 public:
  THookedThrottle(TvexSignInThrottle& inner, std::function<void()> hook)
      : Inner(inner), Hook(std::move(hook)) {}
  bool Refuses(const TAttempt& attempt) override { return Inner.Refuses(attempt); }
  bool RecordFailure(const TAttempt& attempt, const TSettings& settings) override {
    return Inner.RecordFailure(attempt, settings);
  }
  void RecordSuccess(const std::string& account, const std::string& address) override {
    Inner.RecordSuccess(account, address);
    Hook();
  }
  TvexSignInThrottle& Inner;
  std::function<void()> Hook;
};

// Another server signs the same account in between this sign-in's read of the row and its write:
// the count lands on top of the other one's.
TEST_P(SignInTest, ASimultaneousSignInOfTheSameAccountStillSucceedsAndCountsBoth) {
  if (!B->Connection()) GTEST_SKIP() << "the memory backend has no second writer";
  TSQLConnection other(nullptr);
  other.SetDriver(B->Connection()->Driver());
  other.SetConnectionString(B->Connection()->ConnectionString());
  int writes = 0;
  THookedThrottle hooked(Throttle, [&] {
    ++writes;
    other.ExecSQL("UPDATE users SET access_count = 5 WHERE user_name = ?",
                  {TValue(std::string("alice"))});
  });
  M()->SetLoginThrottle(&hooked);
  EXPECT_TRUE(M()->Login("alice", "correct horse"));
  M()->SetLoginThrottle(&Throttle);
  EXPECT_EQ(writes, 1);
  ASSERT_TRUE(M()->UserBindary()->Locate("alice"));
  EXPECT_EQ(B->Users()->FieldByName("access_count")->AsInteger(), 6);
}

// Eight sessions (each its own connection, as eight servers or browser tabs) sign one account in
// at the same moment: every one succeeds, every one is counted.
TEST_P(SignInTest, EightSimultaneousSignInsOfOneAccountAllSucceedAndAllCount) {
  if (!B->Connection()) GTEST_SKIP() << "the memory backend has no second writer";
  ASSERT_TRUE(M()->Login("alice", "correct horse"));
  M()->Logout();
  constexpr int kSessions = 8;
  std::vector<std::unique_ptr<TComponent>> owners;
  std::vector<TvexSecurityManager*> managers(kSessions);
  for (int i = 0; i < kSessions; ++i) owners.push_back(B->AnotherSession(managers[i]));
  std::atomic<int> ready{0};
  std::vector<int> signedIn(kSessions, 0);
  std::vector<std::string> errors(kSessions);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSessions; ++i)
    threads.emplace_back([&, i] {
      ++ready;
      while (ready.load() < kSessions) std::this_thread::yield();
      try {
        signedIn[i] = managers[i]->Login("alice", "correct horse") ? 1 : 0;
        if (!signedIn[i]) errors[i] = managers[i]->LastLoginMessage();
      } catch (const Exception& e) {
        errors[i] = e.Message();
      }
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kSessions; ++i) {
    SCOPED_TRACE("session " + std::to_string(i));
    EXPECT_EQ(signedIn[i], 1);
    EXPECT_EQ(errors[i], "");
    EXPECT_EQ(managers[i]->UserName(), "alice");
  }
  ASSERT_TRUE(M()->UserBindary()->Locate("alice"));
  EXPECT_EQ(B->Users()->FieldByName("access_count")->AsInteger(), 1 + kSessions);
}

TEST_P(SignInTest, RehashesWhenTheParametersChanged) {
  ASSERT_TRUE(M()->UserBindary()->Locate("alice"));
  const std::string before = coretest::FieldText(B->Users(), "password_hash");
  EXPECT_NE(before.find("$m=8,t=1,"), std::string::npos) << before;
  M()->SetPasswordOpsLimit(2);
  ASSERT_TRUE(M()->Login("alice", "correct horse"));
  ASSERT_TRUE(M()->UserBindary()->Locate("alice"));
  const std::string after = coretest::FieldText(B->Users(), "password_hash");
  EXPECT_NE(after.find("$m=8,t=2,"), std::string::npos) << after;
  ASSERT_TRUE(M()->Login("alice", "correct horse"));
  ASSERT_TRUE(M()->UserBindary()->Locate("alice"));
  EXPECT_EQ(coretest::FieldText(B->Users(), "password_hash"), after);
}

TEST_P(SignInTest, PasswordsAreCheckedChangedAndRuled) {
  M()->SetMaxFailedLogins(10);  // wrong current passwords count as failures too
  EXPECT_FALSE(M()->CheckPassword("correct horse"));
  try {
    M()->ModifyPassword("new password");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "No user is signed in.");
  }
  ASSERT_TRUE(M()->Login("alice", "correct horse"));
  EXPECT_TRUE(M()->CheckPassword("correct horse"));
  EXPECT_FALSE(M()->CheckPassword("Correct horse"));

  struct Case {
    std::string password;
    const char* message;
  };
  const Case refused[] = {
      {"short", "The password must be at least 8 characters long."},
      {std::string(129, 'x'), "The password must be at most 128 characters long."},
      {"correct horse", "The new password must be different from the current one."}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.message);
    try {
      M()->ModifyPassword(c.password);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // Eight characters of which some take several bytes are eight characters.
  M()->ModifyPassword("h\xc3\xa9llo w\xc3\xb6");
  EXPECT_TRUE(M()->CheckPassword("h\xc3\xa9llo w\xc3\xb6"));
  M()->ModifyPassword(std::string(128, 'y'));
  EXPECT_FALSE(M()->CheckPassword("correct horse"));
  M()->Logout();
  EXPECT_FALSE(M()->Login("alice", "correct horse"));
  EXPECT_TRUE(M()->Login("alice", std::string(128, 'y')));
  EXPECT_FALSE(M()->Login("alice", std::string(129, 'y')));
}

TEST_P(SignInTest, TheUserDatasetStoresOnlyHashes) {
  TDataSet* users = B->Users();
  ASSERT_TRUE(M()->UserBindary()->Locate("bob"));
  const std::string kept = coretest::FieldText(users, "password_hash");
  // Editing without touching the password keeps the stored hash.
  users->Edit();
  users->FieldByName("full_name")->SetAsString("Robert");
  users->Post();
  EXPECT_EQ(coretest::FieldText(users, "password_hash"), kept);
  // What an edit page writes as typed is stored as its hash.
  users->Edit();
  users->FieldByName("password_hash")->SetAsString("typed on the page");
  users->Post();
  const std::string stored = coretest::FieldText(users, "password_hash");
  EXPECT_TRUE(TvexPasswordHasher::LooksLikeHash(stored)) << stored;
  EXPECT_EQ(stored.find("typed on the page"), std::string::npos);
  EXPECT_TRUE(M()->Login("bob", "typed on the page"));
  // A typed password that breaks the rules stops the post, with the rule's message.
  users->Edit();
  users->FieldByName("password_hash")->SetAsString("short");
  try {
    users->Post();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The password must be at least 8 characters long.");
  }
  EXPECT_EQ(users->State(), dsEdit);
  users->Cancel();
  const std::string hashed = M()->HashPassword("page hashes it");
  EXPECT_TRUE(TvexPasswordHasher::LooksLikeHash(hashed));
  EXPECT_NE(hashed, M()->HashPassword("page hashes it"));  // salted
}

TEST_P(SignInTest, PermissionsComeDirectlyOrThroughGroups) {
  M()->UserBindary()->UserPermissions()->AddPermission("alice", "Read");
  M()->GroupBindary()->GroupPermissions()->AddPermission("staff", "Write");
  M()->GroupBindary()->GroupMembershipBindary()->AddMember("bob", "staff");
  struct Case {
    const char* user;
    const char* password;
    const char* permission;
    bool held;
  };
  const Case cases[] = {
      {"alice", "correct horse", "Read", true},  {"alice", "correct horse", "Write", false},
      {"alice", "correct horse", "read", false}, {"bob", "battery staple", "Write", true},
      {"bob", "battery staple", "Read", false},  {"bob", "battery staple", "Audit", false},
      {"bob", "battery staple", "", false},
  };
  EXPECT_FALSE(M()->HasPermission("Read"));  // nobody signed in
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " " + c.permission);
    ASSERT_TRUE(M()->Login(c.user, c.password));
    EXPECT_EQ(M()->HasPermission(c.permission), c.held);
  }
  // Disabling a signed-in user takes their permissions at once.
  ASSERT_TRUE(M()->Login("bob", "battery staple"));
  B->SetEnabled("bob", false);
  EXPECT_FALSE(M()->HasPermission("Write"));
  // Leaving the group takes the group's permissions.
  ASSERT_TRUE(M()->Login("alice", "correct horse"));
  M()->GroupBindary()->GroupMembershipBindary()->AddMember("alice", "staff");
  EXPECT_TRUE(M()->HasPermission("Write"));
  M()->GroupBindary()->GroupMembershipBindary()->RemoveMember("alice", "staff");
  EXPECT_FALSE(M()->HasPermission("Write"));
}

INSTANTIATE_TEST_SUITE_P(Backends, SignInTest, ::testing::Values("memory", "sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST(PasswordHasher, ProductionDefaultsMeetTheFloor) {
  TvexSecurityManager m(nullptr);
  EXPECT_EQ(m.PasswordOpsLimit(), 2);
  EXPECT_EQ(m.PasswordMemLimitKiB(), 19 * 1024);
  EXPECT_EQ(m.MinPasswordLength(), 8);
  EXPECT_EQ(m.MaxPasswordLength(), 128);
  const std::string hash = m.HashPassword("a long passphrase");
  EXPECT_TRUE(hash.starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << hash;
  TvexPasswordHasher hasher = m.Hasher();
  EXPECT_TRUE(hasher.Verify(hash, "a long passphrase"));
  EXPECT_FALSE(hasher.NeedsRehash(hash));
  EXPECT_FALSE(hasher.Verify("a long passphrase", "a long passphrase"));  // clear text is no hash
}

}  // namespace

namespace {

TEST(LoginThrottle, TableStaysBounded) {
  TvexLoginThrottle::TClock::time_point now{};
  TvexLoginThrottle throttle([&] { return now; }, 3);
  const TvexLoginThrottle::TSettings settings{2, std::chrono::seconds(60),
                                              std::chrono::seconds(60)};
  throttle.RecordFailure("a", settings);
  EXPECT_TRUE(throttle.RecordFailure("a", settings));
  for (const char* name : {"b", "c", "d", "e"}) {
    now += std::chrono::seconds(1);
    throttle.RecordFailure(name, settings);
  }
  EXPECT_EQ(throttle.Size(), 3u);
  // The oldest unlocked entries went first: a flood of names does not lift a lock.
  EXPECT_TRUE(throttle.IsLocked("a"));
  throttle.RecordSuccess("e");
  EXPECT_EQ(throttle.Size(), 2u);
}

TEST(LoginThrottle, WrongCurrentPasswordsCountTowardsTheLock) {
  TBackend b("memory");
  TvexLoginThrottle throttle;
  b.Manager()->SetLoginThrottle(&throttle);
  b.Manager()->SetMaxFailedLogins(2);
  b.AddUser("alice", "correct horse");
  ASSERT_TRUE(b.Manager()->Login("alice", "correct horse"));
  EXPECT_FALSE(b.Manager()->CheckPassword("guess one"));
  EXPECT_FALSE(b.Manager()->CheckPassword("guess two"));
  EXPECT_TRUE(throttle.IsLocked("alice"));
  EXPECT_FALSE(b.Manager()->CheckPassword("correct horse"));
}

}  // namespace
