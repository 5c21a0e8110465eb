// SPDX-License-Identifier: Apache-2.0
// TvexSecondFactor: time-based one-time codes (RFC 6238: 6 digits, 30 s steps, HMAC-SHA-1, as
// authenticator apps make them) and recovery codes, kept in the default schema's tables
// second_factors and recovery_codes, as a second step of sign-in after the password.
//
// Contract:
// - Codes are computed and checked by liboath. A code is accepted within one step of clock skew
//   either way, and only once: a step at or before the last one accepted is refused, and the
//   update that accepts it is conditional, so two sessions presenting the same code at once can't
//   both pass.
// - Secrets are stored encrypted (XChaCha20-Poly1305, the user name as associated data, so a box
//   can't be moved to another account) with a key that comes from the operator's setting, never
//   from the database: a copy of the database alone gives no secret away. Recovery codes are stored
//   as keyed digests only and shown once, when they are made; each works once.
// - Checks at sign-in count towards the sign-in throttle (the manager's LoginThrottle and its
//   settings) under an account key of their own (the user name and a control character that no
//   user name contains), so that typing the password again never clears the code's failures.
// - Everything runs on the manager's SQL connection (SecurityConnection); errors of the database
//   propagate; refusals raise Exception with the texts below. Not thread-safe: one object per
//   session or tool, like the manager it serves.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

class TvexSecurityManager;
class TSQLConnection;

class TvexSecondFactor {
 public:
  static constexpr std::size_t kKeyBytes = 32;
  using TKey = std::array<unsigned char, kKeyBytes>;
  // Seconds since 1970 (tests move time by hand).
  using TNow = std::function<long long()>;
  static constexpr int kStepSeconds = 30;
  static constexpr int kDigits = 6;
  static constexpr int kSkewSteps = 1;
  static constexpr int kRecoveryCodes = 10;
  static constexpr const char* kIssuer = "Kalvo IW Security";

  static constexpr const char* kWrongCodeMessage = "The code is not valid.";
  static constexpr const char* kNoKeyMessage =
      "No second factor key is set (KALVO_SECOND_FACTOR_KEY or KALVO_SECOND_FACTOR_KEY_FILE).";

  // Manager: not owned, must outlive this object; its user dataset must be an SQL table.
  TvexSecondFactor(TvexSecurityManager* Manager, const TKey& Key, TNow Now = {});

  // The key from an operator's text: at least kKeyBytes bytes (Exception "The second factor key
  // must be at least 32 bytes long."), hashed into the key.
  static TKey KeyFromText(const std::string& Text);
  // The key from the settings: the environment variable KALVO_SECOND_FACTOR_KEY, else the file
  // named by File (or, when File is empty, by KALVO_SECOND_FACTOR_KEY_FILE). When none is set and
  // DefaultFile is not empty, DefaultFile is read, or made with a random key (mode 0600) when it
  // does not exist. Exception kNoKeyMessage when nothing gives a key, "Can't read the second factor
  // key file <path>." when the file can't be read.
  static TKey LoadKey(const std::string& File, const std::string& DefaultFile);

  // Whether User has a confirmed second factor.
  bool Enrolled(const std::string& User);
  // What changes whenever User's second factor is made or reset: "" when there is none (confirmed
  // or not). A session that signed in with one stamp ends when it changes.
  std::string Stamp(const std::string& User);

  struct TEnrolment {
    std::string Secret;  // base32, for typing into an app
    std::string Uri;     // otpauth://totp/...
  };
  // Starts setting up a second factor for User: a new random secret, stored unconfirmed (replacing
  // an unconfirmed one). Exception "<user> already has a second factor." when one is confirmed,
  // "The user <user> does not exist." for an unknown user.
  TEnrolment Begin(const std::string& User);
  // Confirms what Begin started with one code of the secret; answers the ten recovery codes, which
  // exist in the clear only in this answer. Exception kWrongCodeMessage for a wrong code (nothing
  // changes), "No second factor is being set up for <user>." without a Begin.
  std::vector<std::string> Confirm(const std::string& User, const std::string& Code);
  // For a tool: a new secret, confirmed at once (replacing any second factor User had), no
  // recovery codes.
  TEnrolment EnrollConfirmed(const std::string& User);

  enum class TCheck { Accepted, Refused, Throttled };
  // The second step of sign-in: a current code of User's confirmed second factor, or one of its
  // unused recovery codes (which is then used up). A refusal counts towards the throttle; a
  // throttled attempt is not checked. Recorded in the audit log (code accepted with the step,
  // recovery code used, refused, throttled).
  TCheck Check(const std::string& User, const std::string& Code, const std::string& Address);
  int RecoveryCodesLeft(const std::string& User);
  // Removes User's second factor and recovery codes and ends the user's recorded sessions
  // (session_records), with an audit row "second factor reset". False when there was none.
  bool Reset(const std::string& User);

  // The code of a base32 secret at a time, as an authenticator app shows it (tests, tools).
  static std::string CodeAt(const std::string& Secret, long long UnixTime);
  // The throttle's account key for User's codes.
  static std::string ThrottleAccount(const std::string& User);

 private:
  long long Now() const;
  TSQLConnection* Connection() const;
  std::string Seal(const std::string& User, const std::string& RawSecret) const;
  std::string Open(const std::string& User, const std::string& Box) const;
  std::string RecoveryDigest(const std::string& User, const std::string& Code) const;
  // The decrypted raw secret and the last accepted step; false when there is no row (of that
  // confirmation state).
  bool Load(const std::string& User, bool Confirmed, std::string& Raw, long long& LastStep);
  std::string StoreNew(const std::string& User, bool Confirmed);
  void Audit(const std::string& Action, const std::string& User, const std::string& Details);

  TvexSecurityManager* FManager;
  TKey FSecretKey;    // encrypts the secrets
  TKey FRecoveryKey;  // keys the recovery codes' digests
  TNow FNow;
};
