// SPDX-License-Identifier: Apache-2.0
// The second factor: codes at the edges of their step and one step of skew with a clock moved by
// hand, a code accepted once, recovery codes once each, the sign-in throttle, the secrets sealed
// with the server key, and the reset, on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include "Backends.h"
#include <kalvo/core-contract/AuditTrail.h>
#include <kalvo/core-contract/LoginThrottle.h>
#include <kalvo/core-contract/SecondFactor.h>
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/db/SqlConnection.h>

using coretest::TBackend;

namespace {

TvexSecondFactor::TKey Key(char fill) {
  return TvexSecondFactor::KeyFromText(std::string(40, fill));
}

class SecondFactorTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    B = std::make_unique<TBackend>(GetParam());
    if (!B->Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
    M()->SetLoginThrottle(&Throttle);
    M()->SetMaxFailedLogins(3);
    B->AddUser("alice", "alice password");
    B->AddUser("bob", "bob password");
    F = std::make_unique<TvexSecondFactor>(M(), Key('k'), [this] { return Now; });
  }
  TvexSecurityManager* M() { return B->Manager(); }
  // alice enrolled at Now, her recovery codes kept.
  std::string Enroll() {
    const auto e = F->Begin("alice");
    Codes = F->Confirm("alice", TvexSecondFactor::CodeAt(e.Secret, Now));
    return e.Secret;
  }
  std::string Stored(const std::string& column) {
    return B->Connection()
        ->Select("SELECT " + column + " FROM second_factors WHERE user_name = 'alice'")[0][0]
        .ToString();
  }
  std::unique_ptr<TBackend> B;
  TvexLoginThrottle::TClock::time_point ThrottleNow{};
  TvexLoginThrottle Throttle{[this] { return ThrottleNow; }};
  long long Now = 1'800'000'010;  // 10 s into a step
  std::unique_ptr<TvexSecondFactor> F;
  std::vector<std::string> Codes;
};

TEST(SecondFactorCodes, MatchRfc6238) {
  // RFC 6238 appendix B's SHA-1 secret "12345678901234567890", its last six digits.
  const std::string secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
  EXPECT_EQ(TvexSecondFactor::CodeAt(secret, 59), "287082");
  EXPECT_EQ(TvexSecondFactor::CodeAt(secret, 1111111109), "081804");
  EXPECT_EQ(TvexSecondFactor::CodeAt(secret, 2000000000), "279037");
}

TEST_P(SecondFactorTest, EnrolmentGivesAUriTenRecoveryCodesAndNeedsAValidCode) {
  const auto e = F->Begin("alice");
  EXPECT_EQ(e.Secret.size(), 32u);
  EXPECT_EQ(e.Uri, "otpauth://totp/Kalvo%20IW%20Security:alice?secret=" + e.Secret +
                       "&issuer=Kalvo%20IW%20Security&algorithm=SHA1&digits=6&period=30");
  EXPECT_FALSE(F->Enrolled("alice"));
  try {
    F->Confirm("alice", "000000" == TvexSecondFactor::CodeAt(e.Secret, Now) ? "111111" : "000000");
    FAIL() << "a wrong code confirmed";
  } catch (const Exception& x) {
    EXPECT_EQ(x.Message(), TvexSecondFactor::kWrongCodeMessage);
  }
  EXPECT_FALSE(F->Enrolled("alice"));
  const auto codes = F->Confirm("alice", TvexSecondFactor::CodeAt(e.Secret, Now));
  EXPECT_EQ(codes.size(), 10u);
  EXPECT_TRUE(F->Enrolled("alice"));
  EXPECT_EQ(F->RecoveryCodesLeft("alice"), 10);
  try {
    F->Begin("alice");
    FAIL() << "a second enrolment replaced a confirmed one";
  } catch (const Exception& x) {
    EXPECT_EQ(x.Message(), "alice already has a second factor.");
  }
  try {
    F->Confirm("bob", "123456");
    FAIL();
  } catch (const Exception& x) {
    EXPECT_EQ(x.Message(), "No second factor is being set up for bob.");
  }
  try {
    F->Begin("nobody");
    FAIL();
  } catch (const Exception& x) {
    EXPECT_EQ(x.Message(), "The user nobody does not exist.");
  }
}

TEST_P(SecondFactorTest, CodesHoldForTheirStepAndOneStepEitherWay) {
  const std::string secret = Enroll();
  const long long step = Now / 30 * 30;  // start of the enrolment's step
  struct Case {
    const char* What;
    long long CodeTime;   // which step's code is typed
    long long CheckTime;  // when
    TvexSecondFactor::TCheck Expected;
  };
  // Each case moves on by whole steps, so that a code is never one of an earlier accepted step.
  const Case cases[] = {
      {"the next step's code at its first second", step + 30, step + 30,
       TvexSecondFactor::TCheck::Accepted},
      {"a step's code at its last second", step + 89, step + 89,
       TvexSecondFactor::TCheck::Accepted},
      {"one step behind the clock", step + 120, step + 150, TvexSecondFactor::TCheck::Accepted},
      {"one step ahead of the clock", step + 240, step + 210, TvexSecondFactor::TCheck::Accepted},
      {"two steps behind the clock", step + 300, step + 360, TvexSecondFactor::TCheck::Refused},
      {"two steps ahead of the clock", step + 480, step + 420, TvexSecondFactor::TCheck::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Now = c.CheckTime;
    EXPECT_EQ(F->Check("alice", TvexSecondFactor::CodeAt(secret, c.CodeTime), "10.0.0.1"),
              c.Expected);
  }
}

TEST_P(SecondFactorTest, ACodeIsAcceptedOnceAndNoEarlierOneAfterIt) {
  const std::string secret = Enroll();
  // The code that confirmed the enrolment was used by it.
  EXPECT_EQ(F->Check("alice", TvexSecondFactor::CodeAt(secret, Now), ""),
            TvexSecondFactor::TCheck::Refused);
  Now += 30;
  const std::string code = TvexSecondFactor::CodeAt(secret, Now);
  EXPECT_EQ(F->Check("alice", code, ""), TvexSecondFactor::TCheck::Accepted);
  EXPECT_EQ(F->Check("alice", code, ""), TvexSecondFactor::TCheck::Refused);
  // Another session (or server) presenting it too.
  TvexSecurityManager* other = nullptr;
  auto session = B->AnotherSession(other);
  TvexSecondFactor elsewhere(other, Key('k'), [this] { return Now; });
  EXPECT_EQ(elsewhere.Check("alice", code, ""), TvexSecondFactor::TCheck::Refused);
  // The step before, still within the skew, is older than the one used.
  EXPECT_EQ(F->Check("alice", TvexSecondFactor::CodeAt(secret, Now - 30), ""),
            TvexSecondFactor::TCheck::Refused);
  Now += 30;
  EXPECT_EQ(elsewhere.Check("alice", TvexSecondFactor::CodeAt(secret, Now), ""),
            TvexSecondFactor::TCheck::Accepted);
}

TEST_P(SecondFactorTest, RecoveryCodesWorkOnceEach) {
  Enroll();
  ASSERT_EQ(Codes.size(), 10u);
  for (std::size_t i = 0; i < Codes.size(); ++i) {
    SCOPED_TRACE(Codes[i]);
    // Typed as people do: upper case, without the dash.
    std::string typed = Codes[i];
    typed.erase(5, 1);
    for (char& ch : typed) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(F->Check("alice", i % 2 ? typed : Codes[i], ""), TvexSecondFactor::TCheck::Accepted);
    EXPECT_EQ(F->Check("alice", Codes[i], ""), TvexSecondFactor::TCheck::Refused);
    EXPECT_EQ(F->RecoveryCodesLeft("alice"), static_cast<int>(9 - i));
    Throttle.RecordSuccess(TvexSecondFactor::ThrottleAccount("alice"));  // each refusal counted
  }
  // Bob can't use alice's codes, nor has any.
  EXPECT_EQ(F->Check("bob", Codes[0], ""), TvexSecondFactor::TCheck::Refused);
  const auto rows =
      kalvo::core::ReadAuditLog(B->Connection(), {"", "alice", "recovery", "", ""}, 0, 20);
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0].Details, R"({"address":"","recovery_codes_left":0})");
}

TEST_P(SecondFactorTest, FailuresAreThrottledLikePasswordsAndAPasswordDoesNotClearThem) {
  const std::string secret = Enroll();
  Now += 30;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(F->Check("alice", "00000" + std::to_string(i), "10.0.0.9"),
              TvexSecondFactor::TCheck::Refused);
    // The owner of the password signs in again between guesses: the code's count stays.
    ASSERT_TRUE(M()->Login("alice", "alice password", "10.0.0.9"));
  }
  // Held now, even for the right code, which is then not checked (nor used up).
  const std::string code = TvexSecondFactor::CodeAt(secret, Now);
  EXPECT_EQ(F->Check("alice", code, "10.0.0.9"), TvexSecondFactor::TCheck::Throttled);
  EXPECT_EQ(F->Check("alice", Codes[0], "10.0.0.9"), TvexSecondFactor::TCheck::Throttled);
  EXPECT_EQ(F->RecoveryCodesLeft("alice"), 10);
  ThrottleNow += std::chrono::seconds(M()->LockoutSeconds());
  EXPECT_EQ(F->Check("alice", code, "10.0.0.9"), TvexSecondFactor::TCheck::Accepted);
  const auto rows =
      kalvo::core::ReadAuditLog(B->Connection(), {"", "alice", "second factor", "", ""}, 0, 10);
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0].Action, "second factor accepted");
  EXPECT_EQ(rows[1].Action, "second factor throttled");
}

TEST_P(SecondFactorTest, SecretsAreSealedWithTheServerKey) {
  const std::string secret = Enroll();
  const std::string box = Stored("secret_box");
  EXPECT_EQ(box.find(secret), std::string::npos);
  Now += 30;
  // A server with another key (or a copy of the database without the key) opens nothing.
  TvexSecondFactor thief(M(), Key('x'), [this] { return Now; });
  try {
    thief.Check("alice", TvexSecondFactor::CodeAt(secret, Now), "");
    FAIL() << "another key opened the secret";
  } catch (const Exception& x) {
    EXPECT_EQ(x.Message(),
              "The stored second factor of alice can't be opened with this server's key.");
  }
  // A box moved to another account does not open there either.
  F->Begin("bob");
  B->Connection()->ExecSQL(
      "UPDATE second_factors SET secret_box = ?, confirmed = 1 WHERE user_name = 'bob'",
      {TValue(box)});
  try {
    F->Check("bob", TvexSecondFactor::CodeAt(secret, Now), "");
    FAIL() << "alice's box opened as bob's";
  } catch (const Exception& x) {
    EXPECT_EQ(x.Message(),
              "The stored second factor of bob can't be opened with this server's key.");
  }
}

TEST_P(SecondFactorTest, ResetRemovesTheFactorItsCodesAndTheUsersSessions) {
  Enroll();
  const std::string stamp = F->Stamp("alice");
  EXPECT_FALSE(stamp.empty());
  B->Connection()->ExecSQL(
      "INSERT INTO session_records (token_digest, user_name, credential_digest, idle_until, "
      "absolute_until) VALUES ('t1', 'alice', 'd', 1, 1), ('t2', 'bob', 'd', 1, 1)");
  EXPECT_TRUE(F->Reset("alice"));
  EXPECT_FALSE(F->Reset("alice"));
  EXPECT_FALSE(F->Enrolled("alice"));
  EXPECT_EQ(F->Stamp("alice"), "");
  EXPECT_EQ(F->RecoveryCodesLeft("alice"), 0);
  EXPECT_EQ(F->Check("alice", Codes[0], ""), TvexSecondFactor::TCheck::Refused);
  const auto left = B->Connection()->Select("SELECT user_name FROM session_records");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0][0].ToString(), "bob");
  const auto rows =
      kalvo::core::ReadAuditLog(B->Connection(), {"", "alice", "reset", "", ""}, 0, 5);
  ASSERT_EQ(rows.size(), 1u);
  // Enrolling again makes another stamp: sessions that knew the old one see the change.
  F->EnrollConfirmed("alice");
  EXPECT_NE(F->Stamp("alice"), stamp);
  EXPECT_TRUE(F->Enrolled("alice"));
}

TEST_P(SecondFactorTest, RemovingTheUserRemovesTheFactor) {
  Enroll();
  B->Connection()->ExecSQL("DELETE FROM users WHERE user_name = 'alice'");
  EXPECT_TRUE(B->Connection()->Select("SELECT 1 FROM second_factors").empty());
  EXPECT_TRUE(B->Connection()->Select("SELECT 1 FROM recovery_codes").empty());
}

INSTANTIATE_TEST_SUITE_P(Databases, SecondFactorTest, ::testing::Values("sqlite", "postgresql"));

}  // namespace
