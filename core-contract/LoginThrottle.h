// Per-account throttling of failed sign-ins: after MaxFailures failures within Window, the account
// is locked for Lockout, whether or not such an account exists (so a lock tells nothing about it).
//
// Contract: thread-safe. One process-wide instance (Shared) serves every security manager unless a
// manager is given its own; several application servers each throttle on their own. The table is
// bounded: expired entries go first, then the oldest unlocked ones, locked ones last.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class TvexLoginThrottle {
 public:
  using TClock = std::chrono::steady_clock;
  using TNow = std::function<TClock::time_point()>;

  struct TSettings {
    int MaxFailures = 5;
    std::chrono::seconds Window{900};
    std::chrono::seconds Lockout{900};
  };

  // `now` replaces the steady clock (tests move time by hand).
  explicit TvexLoginThrottle(TNow now = {}, std::size_t capacity = 100000);
  static TvexLoginThrottle& Shared();

  bool IsLocked(const std::string& account);
  // Counts one failure; answers true when the account is locked from now on.
  bool RecordFailure(const std::string& account, const TSettings& settings);
  // A successful sign-in forgets the account's failures.
  void RecordSuccess(const std::string& account);
  std::size_t Size();

  // An account held now: when the lock began and ends, and the failures that set it off.
  struct THold {
    std::string Account;
    TClock::time_point LockedAt;
    TClock::time_point LockedUntil;
    int Failures = 0;
  };
  // The accounts locked now, in name order.
  std::vector<THold> Held();
  // Lifts the account's lock and forgets its failures; false when it was not locked.
  bool Release(const std::string& account);
  TClock::time_point Now() const { return NowLocked(); }

 private:
  struct TEntry {
    TClock::time_point WindowStart;
    int Failures = 0;
    TClock::time_point LockedUntil;
    std::chrono::seconds Window{0};
    TClock::time_point LockedAt;
    int LockFailures = 0;
  };
  TClock::time_point NowLocked() const;
  void MakeRoom(TClock::time_point now);

  TNow FNow;
  std::size_t FCapacity;
  std::mutex FMutex;
  std::map<std::string, TEntry> FEntries;
};
