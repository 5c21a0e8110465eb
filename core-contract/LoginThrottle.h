// SPDX-License-Identifier: Apache-2.0
// TvexLoginThrottle: the in-memory sign-in throttle (the rules are TvexSignInThrottle's).
//
// Contract: thread-safe. One process-wide instance (Shared) serves every security manager unless a
// manager is given another; several application servers each throttle on their own
// (TvexSqlSignInThrottle is the one they share). The state is bounded in entries and in bytes:
// accounts and addresses are kept as 16-byte keyed digests (a 200 KiB name costs what a short one
// does), and each of the three tables (account and address, account, address) holds at most
// `capacity` entries: expired entries go first, then the oldest unlocked ones, locked ones last.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <kalvo/core-contract/SignInThrottle.h>

class TvexLoginThrottle : public TvexSignInThrottle {
 public:
  using TClock = std::chrono::steady_clock;
  using TNow = std::function<TClock::time_point()>;
  // What one entry costs at most, map node included; the bound on the whole table follows.
  static constexpr std::size_t kAccountBytes = 160;
  static constexpr std::size_t kEntryBytes = 128 + kAccountBytes;

  // `now` replaces the steady clock (tests move time by hand).
  explicit TvexLoginThrottle(TNow now = {}, std::size_t capacity = 50000);
  static TvexLoginThrottle& Shared();

  using TvexSignInThrottle::IsLocked;
  using TvexSignInThrottle::RecordFailure;
  using TvexSignInThrottle::RecordSuccess;
  using TvexSignInThrottle::Refuses;
  bool Refuses(const TAttempt& attempt) override;
  bool RecordFailure(const TAttempt& attempt, const TSettings& settings) override;
  void RecordSuccess(const std::string& account, const std::string& address) override;
  std::vector<THold> Held() override;
  bool Release(const std::string& account) override;
  std::vector<TAddressHold> HeldAddresses() override;
  bool ReleaseAddress(const std::string& address) override;
  TGlobalState Global() override;
  bool ReleaseGlobal() override;

  // Entries of the account-and-address table (the largest).
  std::size_t Size();
  // Entries of all four tables (with the devices') times kEntryBytes: at most
  // 4 * capacity * kEntryBytes.
  std::size_t BytesUsed();

 private:
  using TKey = std::array<unsigned char, 16>;
  struct TEntry {
    TClock::time_point WindowStart;
    int Failures = 0;
    TClock::time_point LockedUntil;
    std::chrono::seconds Window{0};
    // For the administrators' list: whose entry it is (accounts and pairs only, at most
    // kAccountBytes of the name), when its lock began and after how many failures.
    std::string Account;
    TClock::time_point LockedAt;
    int LockFailures = 0;
  };
  using TTable = std::map<TKey, TEntry>;
  TClock::time_point NowLocked() const;
  TKey Key(char kind, const std::string& a, const std::string& b = {}) const;
  void MakeRoom(TTable& table, TClock::time_point now);
  TEntry& Entry(TTable& table, const TKey& key, TClock::time_point now,
                std::chrono::seconds window);

  TNow FNow;
  std::size_t FCapacity;
  std::array<unsigned char, 32> FSecret;  // keys the digests: collisions can't be aimed at
  std::mutex FMutex;
  TTable FPairs, FAccounts, FAddresses, FDevices;
  // [0]: failures on known accounts, [1]: on names that are no account's.
  struct TGlobal {
    TClock::time_point Start;
    int Failures = 0;
    TClock::time_point RefusedUntil;
    std::chrono::seconds Window{0};
  } FGlobal[2];
};
