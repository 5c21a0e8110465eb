// SPDX-License-Identifier: Apache-2.0
// Device cookies: what verifies and what does not, the key kept in the database, and what a known
// browser gets through at sign-in while floods from elsewhere refuse everyone else.
#include <gtest/gtest.h>

#include "Backends.h"
#include <kalvo/core-contract/DeviceCookie.h>
#include <kalvo/core-contract/LoginThrottle.h>
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/db/SqlConnection.h>

using coretest::TBackend;
using namespace std::chrono_literals;

namespace {

TvexDeviceCookie::TKey KeyOf(char c) { return TvexDeviceCookie::KeyFromText(std::string(32, c)); }

TEST(DeviceCookie, OnlyAnUnchangedTokenOfThisKeyAndAccountWithinItsLifetimeVerifies) {
  TvexDeviceCookie::TClock::time_point now{std::chrono::sys_days{std::chrono::year{2027} / 1 / 2}};
  TvexDeviceCookie cookie(KeyOf('k'), 3600s, [&] { return now; });
  const std::string token = cookie.Issue("alice");
  const std::string id = cookie.Verify("alice", token);
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(token.substr(0, 32), id);
  EXPECT_NE(cookie.Verify("alice", cookie.Issue("alice")), id);  // each browser its own device
  std::string changed = token;
  changed[40] = changed[40] == '0' ? '1' : '0';
  std::string later = token;
  later.replace(33, 10, std::to_string(std::stoll(token.substr(33, 10)) + 100));
  struct TCase {
    const char* What;
    std::string Account, Token;
  } cases[] = {{"another account", "bob", token},
               {"a changed byte", "alice", changed},
               {"a changed issue time", "alice", later},
               {"nothing", "alice", ""},
               {"not a token", "alice", "x.y.z"},
               {"another key", "alice", TvexDeviceCookie(KeyOf('o')).Issue("alice")}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(cookie.Verify(c.Account, c.Token), "");
  }
  now += 3601s;
  EXPECT_EQ(cookie.Verify("alice", token), "");  // outlived its lifetime
  // The name is per account and says nothing of it.
  EXPECT_EQ(cookie.CookieName("alice").size(), 33u);
  EXPECT_EQ(cookie.CookieName("alice").rfind("KALVODEV_", 0), 0u);
  EXPECT_NE(cookie.CookieName("alice"), cookie.CookieName("bob"));
  EXPECT_EQ(cookie.CookieName("alice").find("alice"), std::string::npos);
}

TEST(DeviceCookie, AShortKeyIsRefusedAndTheSharedKeyIsMadeOnceAndKept) {
  try {
    TvexDeviceCookie::KeyFromText("too short");
    FAIL() << "accepted";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "The device key must be at least 32 bytes long.");
  }
  TBackend b("sqlite");
  const auto first = TvexDeviceCookie::SharedDeviceKey(b.Connection());
  const auto again = TvexDeviceCookie::SharedDeviceKey(b.Connection());
  EXPECT_EQ(first, again);
  EXPECT_NE(first, TvexDeviceCookie::TKey{});
  TvexDeviceCookie one(first), two(again);
  EXPECT_NE(two.Verify("alice", one.Issue("alice")), "");  // every server on it agrees
}

class KnownDeviceTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    B = std::make_unique<TBackend>(GetParam());
    if (!B->Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
    M()->SetLoginThrottle(&Throttle);
    M()->SetDeviceCookie(&Cookie);
    M()->SetMaxGlobalFailures(40);
    B->AddUser("admin", "the admin's password");
    B->AddUser("bob", "bob's password");
  }
  TvexSecurityManager* M() { return B->Manager(); }
  std::unique_ptr<TBackend> B;
  TvexLoginThrottle Throttle;
  TvexDeviceCookie Cookie{KeyOf('d')};
};

// Failed sign-ins on made-up names from many addresses: the accounts' own limit is untouched.
TEST_P(KnownDeviceTest, MadeUpNamesNeverRefuseARealAccount) {
  for (int i = 0; i < 60; ++i)
    EXPECT_FALSE(
        M()->Login("nobody-" + std::to_string(i), "guess", "198.51.100." + std::to_string(i % 40)));
  EXPECT_GT(Throttle.Global().UnknownSecondsLeft, 0);
  EXPECT_EQ(Throttle.Global().SecondsLeft, 0);
  EXPECT_TRUE(M()->Login("admin", "the admin's password", "192.0.2.1"));
}

// Failures on a real account from many addresses: the account's backoff and then the global limit
// refuse whoever has no device cookie; the browser that signed in before goes on.
TEST_P(KnownDeviceTest, ABrowserThatSignedInBeforeIsNotHeldByOthersFailures) {
  const std::string token = Cookie.Issue("admin");
  M()->SetMaxGlobalFailures(8);  // each account's backoff lets few of the guesses count
  for (int i = 0; i < 40; ++i)
    M()->Login(i % 2 ? "admin" : "bob", "guess " + std::to_string(i),
               "198.51.100." + std::to_string(i));
  EXPECT_GT(Throttle.Global().SecondsLeft, 0);
  EXPECT_FALSE(M()->Login("admin", "the admin's password", "192.0.2.1"));
  EXPECT_FALSE(M()->Login("admin", "the admin's password", "192.0.2.1", Cookie.Issue("bob")));
  EXPECT_TRUE(M()->Login("admin", "the admin's password", "192.0.2.1", token));
  // Its own failures hold it: five wrong passwords lock that device.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(M()->Login("admin", "wrong", "192.0.2.1", token));
  EXPECT_FALSE(M()->Login("admin", "the admin's password", "192.0.2.1", token));
}

INSTANTIATE_TEST_SUITE_P(Backends, KnownDeviceTest,
                         ::testing::Values("memory", "sqlite", "postgresql"));

}  // namespace
