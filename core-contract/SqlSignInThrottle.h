// SPDX-License-Identifier: Apache-2.0
// TvexSqlSignInThrottle: the sign-in throttle (the rules are TvexSignInThrottle's) kept in the
// database table sign_in_throttle, so that every server on one database counts the same failures
// and a restart lifts no lock.
//
// Contract:
// - Thread-safe: the calls take turns on a mutex of the object, since the connection is not
//   thread-safe. The connection is this throttle's alone (with a pool it borrows a server
//   connection per call, so one object per process costs one pooled connection only while it
//   works). Database errors propagate (EDatabaseError and its kinds): a sign-in that can't be
//   counted is not let through unchecked.
// - Atomic between servers: every change is one statement (INSERT ... ON CONFLICT DO UPDATE to
//   count, UPDATE ... WHERE failures >= ? to lock, DELETE ... RETURNING to release); no value is
//   read and then written back, so two servers counting at once both count.
// - Rows are keyed by a 128-bit digest of the rule and the names (a 200 KiB name costs what a short
//   one does); the account's name is kept, cut to kAccountBytes, for the administrators' list.
//   Bounded: every PruneEvery-th failure of an object deletes the expired rows and, above
//   `capacity` rows, the oldest unlocked ones (then the oldest locked ones); the table thus holds
//   at most capacity + 3 * PruneEvery rows per server between two prunes.
// - Times are wall-clock milliseconds of the servers (their clocks must agree to about a second).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <kalvo/core-contract/SignInThrottle.h>

class TSQLConnection;

class TvexSqlSignInThrottle : public TvexSignInThrottle {
 public:
  using TClock = std::chrono::system_clock;
  using TNow = std::function<TClock::time_point()>;
  static constexpr std::size_t kAccountBytes = 160;

  // `connection` must hold the table (EnsureSecuritySchema makes it) and outlive the throttle.
  // `now` replaces the system clock (tests move time by hand).
  explicit TvexSqlSignInThrottle(TSQLConnection* connection, TNow now = {},
                                 std::size_t capacity = 50000, int pruneEvery = 64);

  using TvexSignInThrottle::IsLocked;
  using TvexSignInThrottle::RecordFailure;
  using TvexSignInThrottle::RecordSuccess;
  using TvexSignInThrottle::Refuses;
  bool Refuses(const TAttempt& attempt) override;
  bool RecordFailure(const TAttempt& attempt, const TSettings& settings) override;
  void RecordSuccess(const std::string& account, const std::string& address) override;
  std::vector<THold> Held() override;
  bool Release(const std::string& account) override;
  // Address rows keep the address in the account column (for this list).
  std::vector<TAddressHold> HeldAddresses() override;
  bool ReleaseAddress(const std::string& address) override;
  TGlobalState Global() override;
  bool ReleaseGlobal() override;

  // Rows of the table now (every rule, every server's).
  std::size_t Rows();
  // Deletes expired rows, then the oldest above the capacity (RecordFailure does it now and then).
  void Prune();

 private:
  long long NowMs() const;
  static std::string Key(char kind, const std::string& a, const std::string& b = {});
  // Counts one failure in the row `key` (made when missing, its window restarted when it ended);
  // answers the failures of the window now.
  long long Count(const std::string& key, char kind, const std::string& account, long long now,
                  std::chrono::seconds window);
  // Locks the row for `lockout` when it has `threshold` failures or more, starting a new window
  // when the lock ends (pair and address rules).
  void LockAtThreshold(const std::string& key, long long now, std::chrono::seconds lockout,
                       int threshold);
  void PruneLocked(long long now);

  TSQLConnection* FConnection;
  TNow FNow;
  std::size_t FCapacity;
  int FPruneEvery;
  int FSincePrune = 0;
  std::mutex FMutex;
};
