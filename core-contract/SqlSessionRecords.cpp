// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/SqlSessionRecords.h>

#include <sodium.h>

#include <kalvo/platform/db/SqlConnection.h>

namespace {
long long Ms(std::chrono::seconds s) { return static_cast<long long>(s.count()) * 1000; }

long long AsNumber(const TValue& v) {
  if (v.IsInteger()) return v.Integer();
  if (v.IsFloat()) return static_cast<long long>(v.Float());
  if (v.IsString()) return std::stoll(v.String());
  return 0;
}

// How far behind idle_until may fall before a look writes it again.
constexpr long long kRefreshMs = 60 * 1000;
// Void records go every this many sign-ins of one server.
constexpr unsigned kPruneEvery = 64;
}  // namespace

TvexSqlSessionRecords::TvexSqlSessionRecords(TSQLConnection* connection, TNow now)
    : FConnection(connection), FNow(std::move(now)) {}

long long TvexSqlSessionRecords::NowMs() const {
  const auto t = FNow ? FNow() : TClock::now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::string TvexSqlSessionRecords::Digest(const std::string& text) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char hex[2 * sizeof digest + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex, 2 * sizeof digest);
}

void TvexSqlSessionRecords::Keep(const std::string& token, const std::string& userName,
                                 const std::string& credentialDigest, std::chrono::seconds idle,
                                 std::chrono::seconds absolute) {
  std::lock_guard lock(FMutex);
  const long long now = NowMs();
  FConnection->ExecSQL(
      "INSERT INTO session_records (token_digest, user_name, credential_digest, idle_until,"
      " absolute_until) VALUES (?, ?, ?, ?, ?)"
      " ON CONFLICT (token_digest) DO UPDATE SET user_name = excluded.user_name,"
      " credential_digest = excluded.credential_digest, idle_until = excluded.idle_until,"
      " absolute_until = excluded.absolute_until",
      {Digest(token), userName, credentialDigest, now + Ms(idle), now + Ms(absolute)});
  if (++FKept % kPruneEvery == 0)
    FConnection->ExecSQL("DELETE FROM session_records WHERE idle_until <= ? OR absolute_until <= ?",
                         {now, now});
}

std::optional<TvexSqlSessionRecords::TRecord> TvexSqlSessionRecords::Find(
    const std::string& token) {
  std::lock_guard lock(FMutex);
  const long long now = NowMs();
  const auto rows = FConnection->Select(
      "SELECT user_name, credential_digest FROM session_records"
      " WHERE token_digest = ? AND idle_until > ? AND absolute_until > ?",
      {Digest(token), now, now});
  if (rows.empty() || rows[0].size() < 2) return std::nullopt;
  return TRecord{rows[0][0].ToString(), rows[0][1].ToString()};
}

bool TvexSqlSessionRecords::Take(const std::string& from, const std::string& to) {
  std::lock_guard lock(FMutex);
  const long long now = NowMs();
  return FConnection->ExecSQL(
             "UPDATE session_records SET token_digest = ?"
             " WHERE token_digest = ? AND idle_until > ? AND absolute_until > ?",
             {Digest(to), Digest(from), now, now}) == 1;
}

bool TvexSqlSessionRecords::Touch(const std::string& token, std::chrono::seconds idle,
                                  const std::string& credentialDigest) {
  std::lock_guard lock(FMutex);
  const long long now = NowMs();
  const std::string key = Digest(token);
  const auto rows = FConnection->Select(
      "SELECT idle_until, credential_digest FROM session_records"
      " WHERE token_digest = ? AND idle_until > ? AND absolute_until > ?",
      {key, now, now});
  if (rows.empty() || rows[0].size() < 2) return false;
  // A write only when the time moved on by a minute or the digest changed: a busy session costs
  // the database one read a look, and a write lock held elsewhere holds up no page.
  const long long until = now + Ms(idle);
  if (AsNumber(rows[0][0]) + kRefreshMs > until && rows[0][1].ToString() == credentialDigest)
    return true;
  return FConnection->ExecSQL(
             "UPDATE session_records SET idle_until = ?, credential_digest = ?"
             " WHERE token_digest = ? AND idle_until > ? AND absolute_until > ?",
             {until, credentialDigest, key, now, now}) == 1;
}

void TvexSqlSessionRecords::Forget(const std::string& token) {
  std::lock_guard lock(FMutex);
  FConnection->ExecSQL("DELETE FROM session_records WHERE token_digest = ?", {Digest(token)});
}

void TvexSqlSessionRecords::Prune() {
  std::lock_guard lock(FMutex);
  const long long now = NowMs();
  FConnection->ExecSQL("DELETE FROM session_records WHERE idle_until <= ? OR absolute_until <= ?",
                       {now, now});
}

long long TvexSqlSessionRecords::LiveCount() {
  std::lock_guard lock(FMutex);
  const long long now = NowMs();
  const auto rows = FConnection->Select(
      "SELECT count(*) FROM session_records WHERE idle_until > ? AND absolute_until > ?",
      {now, now});
  return rows.empty() || rows[0].empty() ? 0 : AsNumber(rows[0][0]);
}
