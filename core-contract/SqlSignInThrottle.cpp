// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/SqlSignInThrottle.h>

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <map>

#include <kalvo/platform/db/SqlConnection.h>

namespace {

using std::chrono::milliseconds;

long long Ms(std::chrono::seconds s) { return std::chrono::duration_cast<milliseconds>(s).count(); }

long long AsNumber(const TValue& v) {
  if (v.IsInteger()) return v.Integer();
  if (v.IsFloat()) return static_cast<long long>(v.Float());
  if (v.IsString()) return std::stoll(v.String());
  return 0;
}

// The row's window ended (and its lock with it): the failure now starts a new one. "excluded" is
// the row the failure would have inserted, its window_start the time now.
constexpr const char* kRestart =
    "(excluded.window_start - sign_in_throttle.window_start > excluded.window_ms"
    " AND excluded.window_start >= sign_in_throttle.locked_until)";

// Failures on known accounts, and on names that are no account's.
const std::string kGlobalKey = "g";
const std::string kUnknownKey = "n";

}  // namespace

TvexSqlSignInThrottle::TvexSqlSignInThrottle(TSQLConnection* connection, TNow now,
                                             std::size_t capacity, int pruneEvery)
    : FConnection(connection),
      FNow(std::move(now)),
      FCapacity(std::max<std::size_t>(capacity, 1)),
      FPruneEvery(std::max(pruneEvery, 1)) {
  if (sodium_init() < 0) std::abort();
}

long long TvexSqlSignInThrottle::NowMs() const {
  const auto now = FNow ? FNow() : TClock::now();
  return std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count();
}

std::string TvexSqlSignInThrottle::Key(char kind, const std::string& a, const std::string& b) {
  // Unkeyed, unlike the in-memory throttle's: every server must compute the same key. An attacker
  // who knows the function still needs a second preimage (2^128 work) to land on someone's row.
  crypto_generichash_state st;
  crypto_generichash_init(&st, nullptr, 0, 16);
  static constexpr unsigned char kDomain[] = "kalvo sign-in throttle";
  const std::uint64_t length = a.size();  // keeps ("ab", "c") apart from ("a", "bc")
  crypto_generichash_update(&st, kDomain, sizeof kDomain);
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(&kind), 1);
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(&length), sizeof length);
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(a.data()), a.size());
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(b.data()), b.size());
  unsigned char digest[16];
  crypto_generichash_final(&st, digest, sizeof digest);
  char hex[2 * sizeof digest + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(1, kind) + hex;
}

long long TvexSqlSignInThrottle::Count(const std::string& key, char kind,
                                       const std::string& account, long long now,
                                       std::chrono::seconds window) {
  const std::string restart = kRestart;
  const std::string sql =
      "INSERT INTO sign_in_throttle (throttle_key, kind, account, window_start, window_ms,"
      " failures, locked_until, locked_at, lock_failures, expires_at)"
      " VALUES (?, ?, ?, ?, ?, 1, 0, 0, 0, ?)"
      " ON CONFLICT (throttle_key) DO UPDATE SET"
      " failures = CASE WHEN " +
      restart +
      " THEN 1 ELSE sign_in_throttle.failures + 1 END,"
      " window_start = CASE WHEN " +
      restart +
      " THEN excluded.window_start ELSE sign_in_throttle.window_start END,"
      " window_ms = excluded.window_ms, account = excluded.account,"
      " expires_at = CASE WHEN " +
      restart +
      " THEN excluded.expires_at"
      " WHEN sign_in_throttle.window_start + excluded.window_ms > sign_in_throttle.expires_at"
      " THEN sign_in_throttle.window_start + excluded.window_ms"
      " ELSE sign_in_throttle.expires_at END"
      " RETURNING failures";
  const TValue name = account.empty() ? TValue() : TValue(account.substr(0, kAccountBytes));
  const auto rows = FConnection->Select(
      sql, {key, std::string(1, kind), name, now, Ms(window), now + Ms(window)});
  return rows.empty() || rows[0].empty() ? 0 : AsNumber(rows[0][0]);
}

void TvexSqlSignInThrottle::LockAtThreshold(const std::string& key, long long now,
                                            std::chrono::seconds lockout, int threshold) {
  // Only the statement that still finds the threshold reached locks: the lock resets the count,
  // so a second server arriving a moment later changes nothing. The lock counts as its own
  // window: after it ends, a single failure does not lock again.
  const long long until = now + Ms(lockout);
  FConnection->ExecSQL(
      "UPDATE sign_in_throttle SET locked_at = ?, lock_failures = failures, locked_until = ?,"
      " failures = 0, window_start = ?, expires_at = ? + window_ms"
      " WHERE throttle_key = ? AND failures >= ?",
      {now, until, until, until, key, threshold});
}

bool TvexSqlSignInThrottle::Refuses(const TAttempt& attempt) {
  const std::string& account = attempt.Account;
  const std::string& address = attempt.Address;
  std::lock_guard lock(FMutex);
  const long long now = NowMs();
  if (!attempt.Device.empty())  // a known device answers to its own lock only
    return !FConnection
                ->Select(
                    "SELECT 1 FROM sign_in_throttle WHERE throttle_key = ? AND locked_until > ?",
                    {Key('d', account, attempt.Device), now})
                .empty();
  const std::string& global = attempt.KnownAccount ? kGlobalKey : kUnknownKey;
  const std::string from = address.empty() ? global : Key('a', address);
  const auto rows = FConnection->Select(
      "SELECT 1 FROM sign_in_throttle WHERE throttle_key IN (?, ?, ?, ?) AND locked_until > ?",
      {global, Key('p', account, address), Key('u', account), from, now});
  return !rows.empty();
}

bool TvexSqlSignInThrottle::RecordFailure(const TAttempt& attempt, const TSettings& settings) {
  const std::string& account = attempt.Account;
  const std::string& address = attempt.Address;
  std::lock_guard lock(FMutex);
  const long long now = NowMs();
  const int maxFailures = std::max(settings.MaxFailures, 1);

  if (!attempt.Device.empty()) {
    const std::string device = Key('d', account, attempt.Device);
    if (Count(device, 'd', "", now, settings.Window) < maxFailures) return false;
    LockAtThreshold(device, now, settings.Lockout, maxFailures);
    return true;
  }

  // Everything: the window's end is the refusal's end.
  const int maxGlobal = std::max(settings.MaxGlobalFailures, 1);
  const std::string& global = attempt.KnownAccount ? kGlobalKey : kUnknownKey;
  if (Count(global, global[0], "", now, settings.GlobalWindow) >= maxGlobal)
    FConnection->ExecSQL(
        "UPDATE sign_in_throttle SET locked_until = window_start + window_ms,"
        " expires_at = window_start + window_ms WHERE throttle_key = ? AND failures >= ?",
        {global, maxGlobal});

  bool refused = false;
  const std::string pair = Key('p', account, address);
  if (Count(pair, 'p', account, now, settings.Window) >= maxFailures) {
    LockAtThreshold(pair, now, settings.Lockout, maxFailures);
    refused = true;
  }

  // The account from anywhere: a delay that doubles with every failure past the threshold. A
  // later delay never shortens an earlier one, whichever server writes last.
  const std::string user = Key('u', account);
  const long long failures = Count(user, 'u', account, now, settings.Window);
  if (failures >= maxFailures) {
    const long long doublings = std::min<long long>(failures - maxFailures, 30);
    const long long delay = std::min(1000LL << doublings, Ms(settings.MaxBackoff));
    const long long until = now + delay;
    FConnection->ExecSQL(
        "UPDATE sign_in_throttle SET"
        " locked_at = CASE WHEN locked_until > ? THEN locked_at ELSE ? END,"
        " lock_failures = failures,"
        " locked_until = CASE WHEN locked_until > ? THEN locked_until ELSE ? END,"
        " expires_at = CASE WHEN expires_at > ? THEN expires_at ELSE ? END"
        " WHERE throttle_key = ?",
        {now, now, until, until, until, until, user});
    refused = true;
  }

  if (!address.empty()) {
    const std::string from = Key('a', address);
    const int maxAddress = std::max(settings.MaxAddressFailures, 1);
    if (Count(from, 'a', address, now, settings.Window) >= maxAddress)
      LockAtThreshold(from, now, settings.Lockout, maxAddress);
  }

  if (++FSincePrune >= FPruneEvery) {
    FSincePrune = 0;
    PruneLocked(now);
  }
  return refused;
}

void TvexSqlSignInThrottle::RecordSuccess(const std::string& account, const std::string& address) {
  std::lock_guard lock(FMutex);
  FConnection->ExecSQL("DELETE FROM sign_in_throttle WHERE throttle_key IN (?, ?, ?)",
                       {Key('p', account, address), Key('p', account, ""), Key('u', account)});
}

std::vector<TvexSignInThrottle::THold> TvexSqlSignInThrottle::Held() {
  std::lock_guard lock(FMutex);
  const long long now = NowMs();
  const auto rows = FConnection->Select(
      "SELECT account, kind, locked_at, locked_until, lock_failures FROM sign_in_throttle"
      " WHERE kind IN ('p', 'u') AND account IS NOT NULL AND locked_until > ?",
      {now});
  struct TSpan {
    THold Hold;
    long long Since = 0, Until = 0;
  };
  std::map<std::string, TSpan> held;
  for (const TSqlRow& r : rows) {
    const std::string account = r[0].ToString();
    const bool pair = r[1].ToString() == "p";
    const long long since = AsNumber(r[2]), until = AsNumber(r[3]);
    auto [it, fresh] = held.try_emplace(account);
    TSpan& s = it->second;
    s.Hold.Account = account;
    s.Hold.Failures = std::max<int>(s.Hold.Failures, static_cast<int>(AsNumber(r[4])));
    if (pair) ++s.Hold.Addresses;
    if (fresh || since < s.Since) s.Since = since;
    if (fresh || until > s.Until) s.Until = until;
  }
  std::vector<THold> out;
  for (auto& [account, s] : held) {
    s.Hold.SecondsSinceLocked = (now - s.Since) / 1000;
    s.Hold.SecondsLeft = (s.Until - now) / 1000;
    out.push_back(std::move(s.Hold));
  }
  return out;
}

bool TvexSqlSignInThrottle::Release(const std::string& account) {
  std::lock_guard lock(FMutex);
  const long long now = NowMs();
  const auto rows = FConnection->Select(
      "DELETE FROM sign_in_throttle WHERE throttle_key = ? OR (kind = 'p' AND account = ?)"
      " RETURNING locked_until",
      {Key('u', account), account.substr(0, kAccountBytes)});
  return std::any_of(rows.begin(), rows.end(),
                     [now](const TSqlRow& r) { return AsNumber(r[0]) > now; });
}

std::vector<TvexSignInThrottle::TAddressHold> TvexSqlSignInThrottle::HeldAddresses() {
  std::lock_guard lock(FMutex);
  const long long now = NowMs();
  std::vector<TAddressHold> out;
  for (const TSqlRow& r :
       FConnection->Select("SELECT account, locked_until, lock_failures FROM sign_in_throttle"
                           " WHERE kind = 'a' AND account IS NOT NULL AND locked_until > ?",
                           {now}))
    out.push_back(
        {r[0].ToString(), (AsNumber(r[1]) - now) / 1000, static_cast<int>(AsNumber(r[2]))});
  return out;
}

bool TvexSqlSignInThrottle::ReleaseAddress(const std::string& address) {
  std::lock_guard lock(FMutex);
  const long long now = NowMs();
  const auto rows = FConnection->Select(
      "DELETE FROM sign_in_throttle WHERE throttle_key = ? RETURNING locked_until",
      {Key('a', address)});
  return std::any_of(rows.begin(), rows.end(),
                     [now](const TSqlRow& r) { return AsNumber(r[0]) > now; });
}

TvexSignInThrottle::TGlobalState TvexSqlSignInThrottle::Global() {
  std::lock_guard lock(FMutex);
  const long long now = NowMs();
  TGlobalState s;
  for (const TSqlRow& r :
       FConnection->Select("SELECT throttle_key, failures, window_start, window_ms, locked_until"
                           " FROM sign_in_throttle WHERE throttle_key IN (?, ?)",
                           {kGlobalKey, kUnknownKey})) {
    const bool known = r[0].ToString() == kGlobalKey;
    const bool current = now - AsNumber(r[2]) <= AsNumber(r[3]);
    const long long until = AsNumber(r[4]);
    const int failures = current ? static_cast<int>(AsNumber(r[1])) : 0;
    const long long left = until > now ? (until - now) / 1000 + 1 : 0;
    (known ? s.Failures : s.UnknownFailures) = failures;
    (known ? s.SecondsLeft : s.UnknownSecondsLeft) = left;
  }
  return s;
}

bool TvexSqlSignInThrottle::ReleaseGlobal() {
  std::lock_guard lock(FMutex);
  const long long now = NowMs();
  const auto rows = FConnection->Select(
      "DELETE FROM sign_in_throttle WHERE throttle_key IN (?, ?) RETURNING locked_until",
      {kGlobalKey, kUnknownKey});
  return std::any_of(rows.begin(), rows.end(),
                     [now](const TSqlRow& r) { return AsNumber(r[0]) > now; });
}

std::size_t TvexSqlSignInThrottle::Rows() {
  std::lock_guard lock(FMutex);
  const auto rows = FConnection->Select("SELECT COUNT(*) FROM sign_in_throttle");
  return rows.empty() ? 0 : static_cast<std::size_t>(AsNumber(rows[0][0]));
}

void TvexSqlSignInThrottle::Prune() {
  std::lock_guard lock(FMutex);
  PruneLocked(NowMs());
}

void TvexSqlSignInThrottle::PruneLocked(long long now) {
  FConnection->ExecSQL(
      "DELETE FROM sign_in_throttle WHERE expires_at < ? AND throttle_key NOT IN (?, ?)",
      {now, kGlobalKey, kUnknownKey});
  const auto count = FConnection->Select("SELECT COUNT(*) FROM sign_in_throttle");
  const long long over =
      (count.empty() ? 0 : AsNumber(count[0][0])) - static_cast<long long>(FCapacity);
  if (over <= 0) return;
  // Unlocked rows go before locked ones, so that a flood of made-up names cannot lift a lock.
  FConnection->ExecSQL(
      "DELETE FROM sign_in_throttle WHERE throttle_key IN (SELECT throttle_key FROM"
      " sign_in_throttle WHERE throttle_key NOT IN (?, ?) ORDER BY CASE WHEN locked_until > ?"
      " THEN 1 ELSE 0 END, window_start LIMIT ?)",
      {kGlobalKey, kUnknownKey, now, over});
}
