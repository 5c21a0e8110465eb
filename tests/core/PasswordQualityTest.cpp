// SPDX-License-Identifier: Apache-2.0
// Password quality: libpwquality's reasons on every path of the manager that sets a password, and
// no judgement at all when the application asks for none.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Backends.h"
#include <kalvo/core-contract/PasswordQuality.h>
#include <kalvo/platform/classes/Exceptions.h>

using coretest::TBackend;

namespace {

constexpr const char* kDictionary =
    "The password fails the dictionary check - it is based on a dictionary word.";

TEST(PasswordQuality, RefusesWithPwqualitysReason) {
  struct Case {
    const char* Password;
    int Min;
    const char* Expected;
  };
  const Case cases[] = {
      {"password1", 50, kDictionary},
      {"abcdefgh", 50,
       "The password fails the dictionary check - it is too simplistic/systematic."},
      {"Xk4-tree", 80, "The password is too weak (quality 73, at least 80 is needed)."},
      {"Xk4-tree", 70, ""},
      {"Kalvo-demo-2027", 50, ""},
      {"password1", 0, ""},  // no judgement asked for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Password);
    EXPECT_EQ(kalvo::core::PasswordQualityRefusal(c.Password, c.Min), c.Expected);
  }
  EXPECT_EQ(kalvo::core::PasswordQualityRefusal("tall-alice-7-river", 50, "alice"),
            "The password contains the user name in some form.");
}

TEST(PasswordQuality, SettingComesFromTheEnvironment) {
  unsetenv("KALVO_MIN_PASSWORD_QUALITY");
  EXPECT_EQ(kalvo::core::MinPasswordQualitySetting(), kalvo::core::kDefaultMinPasswordQuality);
  setenv("KALVO_MIN_PASSWORD_QUALITY", "0", 1);
  EXPECT_EQ(kalvo::core::MinPasswordQualitySetting(), 0);
  setenv("KALVO_MIN_PASSWORD_QUALITY", "101", 1);
  try {
    kalvo::core::MinPasswordQualitySetting();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "KALVO_MIN_PASSWORD_QUALITY must be a number from 0 to 100.");
  }
  unsetenv("KALVO_MIN_PASSWORD_QUALITY");
}

class PasswordQualityPaths : public ::testing::TestWithParam<std::string> {};

TEST_P(PasswordQualityPaths, EveryPathThatSetsAPasswordRefusesAWeakOne) {
  TBackend b(GetParam());
  if (!b.Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
  TvexSecurityManager* m = b.Manager();
  b.AddUser("alice", "Old-enough-2026");
  // Raised after the guards were installed (the backend wires them): every path follows it.
  m->SetMinPasswordQuality(50);
  ASSERT_TRUE(m->Login("alice", "Old-enough-2026"));
  auto refused = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const Exception& e) {
      return e.Message();
    }
    return std::string("(accepted)");
  };
  EXPECT_EQ(refused([&] { m->ModifyPassword("password1"); }), kDictionary);
  EXPECT_EQ(refused([&] { m->HashPassword("password1"); }), kDictionary);
  EXPECT_EQ(refused([&] { m->CheckPasswordRules("password1"); }), kDictionary);
  // A page that writes the typed text into the field: the guard judges it before hashing.
  TDataSet* users = b.Users();
  ASSERT_TRUE(users->Locate("user_name", TValue("alice")));
  users->Edit();
  users->FieldByName("password_hash")->SetAsString("password1");
  EXPECT_EQ(refused([&] { users->Post(); }), kDictionary);
  users->Cancel();
  EXPECT_TRUE(m->CheckPassword("Old-enough-2026"));
  EXPECT_EQ(refused([&] { m->ModifyPassword("New-and-strong-2027"); }), "(accepted)");
  try {
    m->SetMinPasswordQuality(101);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "MinPasswordQuality must be from 0 to 100.");
  }
  EXPECT_EQ(m->MinPasswordQuality(), 50);
}

INSTANTIATE_TEST_SUITE_P(Databases, PasswordQualityPaths,
                         ::testing::Values("memory", "sqlite", "postgresql"));

}  // namespace
