// TvexSignInThrottle: what sign-in asks before it checks a password and tells after, so that
// guessing is slowed without handing anyone a way to lock another person out.
//
// The rules (TSettings):
// - one account from one client address: MaxFailures failures within Window lock that pair for
//   Lockout (the guesser is stopped, the owner elsewhere is not);
// - one account from every address: from the MaxFailures-th failure within Window on, each further
//   failure refuses the account for a growing delay (1 s, 2 s, 4 s, ... at most MaxBackoff), which
//   slows a guesser who spreads over many addresses and never locks the owner out for long;
// - one client address, any accounts: MaxAddressFailures failures within Window lock the address
//   for Lockout (one source can't try name after name);
// - everything: MaxGlobalFailures failures within GlobalWindow refuse every attempt until that
//   window ends (bounds the cost of a flood from many sources).
// A refused attempt is not a failure: it counts towards nothing. An empty address (a sign-in
// from a tool or a test, no client known) has no address rule.
//
// Contract: implementations are thread-safe and keep their state bounded whatever the names;
// the in-memory one is TvexLoginThrottle; TvexSqlSignInThrottle keeps the same state in the
// database, shared by the servers on it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

class TvexSignInThrottle {
 public:
  struct TSettings {
    int MaxFailures = 5;
    std::chrono::seconds Window{900};
    std::chrono::seconds Lockout{900};
    int MaxAddressFailures = 20;
    std::chrono::seconds MaxBackoff{60};
    int MaxGlobalFailures = 1000;
    std::chrono::seconds GlobalWindow{60};
  };

  virtual ~TvexSignInThrottle() = default;

  // True when an attempt for `account` from `address` must be refused now, unchecked.
  virtual bool Refuses(const std::string& account, const std::string& address) = 0;
  // Counts one failed attempt; answers true when that account is refused from that address now.
  virtual bool RecordFailure(const std::string& account, const std::string& address,
                             const TSettings& settings) = 0;
  // A successful sign-in forgets the account's failures (from every address); the address keeps
  // its own, so that signing in to one's own account doesn't wipe guesses at others.
  virtual void RecordSuccess(const std::string& account, const std::string& address) = 0;

  // An account that is refused now (from some address, or from every one), for administrators.
  struct THold {
    std::string Account;
    long long SecondsSinceLocked = 0;
    long long SecondsLeft = 0;  // until the last of its locks ends
    int Failures = 0;           // that led to its locks
    int Addresses = 0;          // client addresses it is locked from (0: only the account delay)
  };
  // The held accounts, in no particular order. An implementation that can't tell answers none.
  virtual std::vector<THold> Held() { return {}; }
  // Lifts every lock of the account and forgets its failures (its addresses keep theirs); false
  // when it was not held.
  virtual bool Release(const std::string& account) {
    (void)account;
    return false;
  }

  // The same without a client address.
  bool IsLocked(const std::string& account) { return Refuses(account, ""); }
  bool RecordFailure(const std::string& account, const TSettings& settings) {
    return RecordFailure(account, "", settings);
  }
  void RecordSuccess(const std::string& account) { RecordSuccess(account, ""); }
};
