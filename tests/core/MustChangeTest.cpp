// SPDX-License-Identifier: Apache-2.0
// "Must change the password at next sign-in" over every backend: the flag set and cleared by key,
// read for the signed-in user, cleared by the user's own change of password, recorded in the audit
// log, and added as a column to a database made before it.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "Backends.h"
#include <kalvo/core-contract/AuditTrail.h>
#include <kalvo/core-contract/MustChange.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/platform/db/SqlConnection.h>

using coretest::TBackend;

namespace {

class MustChangeTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    B = std::make_unique<TBackend>(GetParam());
    if (!B->Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
    M()->SetLoginThrottle(&Throttle);
    B->AddUser("alice", "alice password");
    B->AddUser("bob", "bob password");
  }
  TvexSecurityManager* M() { return B->Manager(); }
  bool Flag(const std::string& user) { return kalvo::core::UserMustChangePassword(M(), user); }
  std::unique_ptr<TBackend> B;
  TvexLoginThrottle::TClock::time_point Now{};
  TvexLoginThrottle Throttle{[this] { return Now; }};
};

TEST_P(MustChangeTest, TheFlagIsSetAndClearedPerUser) {
  EXPECT_FALSE(Flag("alice"));
  EXPECT_FALSE(Flag("bob"));
  EXPECT_FALSE(Flag("nobody"));
  struct Step {
    const char* what;
    const char* user;
    bool value;
    bool alice, bob;
  };
  const Step steps[] = {{"alice flagged", "alice", true, true, false},
                        {"alice flagged again", "alice", true, true, false},
                        {"bob flagged", "bob", true, true, true},
                        {"alice cleared", "alice", false, false, true},
                        {"bob cleared", "bob", false, false, false}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    kalvo::core::SetUserMustChangePassword(M(), s.user, s.value);
    EXPECT_EQ(Flag("alice"), s.alice);
    EXPECT_EQ(Flag("bob"), s.bob);
  }
  try {
    kalvo::core::SetUserMustChangePassword(M(), "nobody", true);
    FAIL() << "an unknown user was flagged";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The user 'nobody' does not exist.");
  }
}

TEST_P(MustChangeTest, TheSignedInUsersOwnChangeClearsIt) {
  EXPECT_FALSE(M()->MustChangePassword());  // nobody signed in
  kalvo::core::SetUserMustChangePassword(M(), "alice", true);
  kalvo::core::SetUserMustChangePassword(M(), "bob", true);
  ASSERT_TRUE(M()->Login("alice", "alice password"));
  EXPECT_TRUE(M()->MustChangePassword());
  // Another session's view of the store agrees (the gate of another server reads the same row).
  TvexSecurityManager* other = nullptr;
  auto session = B->AnotherSession(other);
  EXPECT_TRUE(kalvo::core::UserMustChangePassword(other, "alice"));

  M()->ModifyPassword("alice's own password");
  EXPECT_FALSE(M()->MustChangePassword());
  EXPECT_FALSE(kalvo::core::UserMustChangePassword(other, "alice"));
  EXPECT_TRUE(Flag("bob"));  // only the user who changed it
  M()->Logout();
  EXPECT_FALSE(M()->MustChangePassword());
}

TEST_P(MustChangeTest, WithoutAFieldNobodyIsFlaggedAndSettingOneRefuses) {
  M()->UserBindary()->SetMustChangePasswordField("");
  EXPECT_FALSE(Flag("alice"));
  kalvo::core::SetUserMustChangePassword(M(), "alice", false);
  try {
    kalvo::core::SetUserMustChangePassword(M(), "alice", true);
    FAIL() << "a flag was set where nothing holds it";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "The user dataset has no field for \"must change the password\"");
  }
  ASSERT_TRUE(M()->Login("alice", "alice password"));
  EXPECT_FALSE(M()->MustChangePassword());
  M()->ModifyPassword("alice's own password");  // nothing to clear, nothing refused
}

INSTANTIATE_TEST_SUITE_P(Backends, MustChangeTest,
                         ::testing::Values("memory", "sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

class MustChangeAuditTest : public MustChangeTest {};

TEST_P(MustChangeAuditTest, SettingAndClearingAreRecordedApartFromThePassword) {
  const long long seen = kalvo::core::CountAuditLog(B->Connection(), {});
  ASSERT_TRUE(M()->Login("alice", "alice password"));
  kalvo::core::SetUserMustChangePassword(M(), "bob", true);
  kalvo::core::SetUserMustChangePassword(M(), "alice", true);
  M()->ModifyPassword("alice's own password");
  std::vector<kalvo::core::TAuditEntry> all = kalvo::core::ReadAuditLog(
      B->Connection(), {}, 0, kalvo::core::CountAuditLog(B->Connection(), {}) - seen);
  std::vector<std::tuple<std::string, std::string, std::string, nlohmann::json>> rows;
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (it->Action != "sign-in succeeded")
      rows.emplace_back(it->Actor, it->Action, it->Subject, nlohmann::json::parse(it->Details));
  const nlohmann::json flag = nlohmann::json::parse(R"({"fields":["must_change_password"]})");
  const nlohmann::json password = nlohmann::json::parse(R"({"fields":["password"]})");
  const decltype(rows) expected{{"alice", "user edited", "bob", flag},
                                {"alice", "user edited", "alice", flag},
                                {"alice", "password changed", "alice", password},
                                {"alice", "user edited", "alice", flag}};
  EXPECT_EQ(rows, expected);
}

INSTANTIATE_TEST_SUITE_P(Databases, MustChangeAuditTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST(MustChangeSchemaTest, AnOlderSqliteDatabaseGetsTheColumnOnceAndKeepsItsRows) {
  const std::string file =
      (std::filesystem::temp_directory_path() / "kalvo-must-change-upgrade.db").string();
  std::filesystem::remove(file);
  {
    TSQLConnection c(nullptr);
    c.SetDriver("sqlite");
    c.SetConnectionString(file);
    // The users table as databases made before the flag have it.
    c.ExecSQL(
        "CREATE TABLE users (id INTEGER PRIMARY KEY, user_name TEXT NOT NULL UNIQUE, full_name "
        "TEXT, password_hash TEXT, access_count INTEGER, created_date DATE, created_time TIME, "
        "enabled BOOLEAN, last_access_date DATE, last_access_time TIME)");
    c.ExecSQL("INSERT INTO users (user_name, enabled) VALUES ('old', 1)");
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run ? "second start" : "first start");
      kalvo::core::EnsureSecuritySchema(&c);
      const std::vector<TSqlRow> rows =
          c.Select("SELECT user_name, must_change_password FROM users");
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0][0].ToString(), "old");
      EXPECT_EQ(rows[0][1].ToString(), "0");
      EXPECT_EQ(c.Select("SELECT name FROM sqlite_master WHERE type = 'trigger' AND name = "
                         "'audit_users_must_change'")
                    .size(),
                1u);
    }
  }
  std::filesystem::remove(file);
}

}  // namespace
