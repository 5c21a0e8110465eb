// SPDX-License-Identifier: Apache-2.0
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
// Two things keep the rules from being turned against the people they protect:
// - a name that is no account's counts towards a global limit of its own (the same number of
//   failures within the same window), which refuses only such names: a flood of made-up names
//   never refuses anyone's real account;
// - a browser that signed in to the account before (a device cookie, DeviceCookie.h) is held only
//   by its own count: MaxFailures failures of that device within Window lock that device for
//   Lockout; the account, address and global rules neither refuse it nor count its failures.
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

  // One attempt: the name, where it comes from, the id of the device cookie the browser holds for
  // that account ("" none or not valid) and whether the name is an existing account's.
  struct TAttempt {
    std::string Account;
    std::string Address;
    std::string Device;
    bool KnownAccount = true;
  };
  // True when the attempt must be refused now, unchecked.
  virtual bool Refuses(const TAttempt& attempt) = 0;
  // Counts one failed attempt; answers true when it is refused now.
  virtual bool RecordFailure(const TAttempt& attempt, const TSettings& settings) = 0;
  // An attempt at a known account from no known device.
  bool Refuses(const std::string& account, const std::string& address) {
    return Refuses(TAttempt{account, address, "", true});
  }
  bool RecordFailure(const std::string& account, const std::string& address,
                     const TSettings& settings) {
    return RecordFailure(TAttempt{account, address, "", true}, settings);
  }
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

  // A client address that is locked now (the address rule), for administrators.
  struct TAddressHold {
    std::string Address;
    long long SecondsLeft = 0;
    int Failures = 0;  // that led to the lock
  };
  virtual std::vector<TAddressHold> HeldAddresses() { return {}; }
  // Lifts the address's lock and forgets its failures; false when it was not locked.
  virtual bool ReleaseAddress(const std::string& address) {
    (void)address;
    return false;
  }
  // The global limits now: failures within the current window and, while refusing, how long
  // still; for known accounts and for names that are no account's.
  struct TGlobalState {
    int Failures = 0;
    long long SecondsLeft = 0;  // 0: not refusing
    int UnknownFailures = 0;
    long long UnknownSecondsLeft = 0;
  };
  virtual TGlobalState Global() { return {}; }
  // Ends both global windows (their counts start afresh); false when neither was refusing.
  virtual bool ReleaseGlobal() { return false; }

  // The same without a client address.
  bool IsLocked(const std::string& account) { return Refuses(account, ""); }
  bool RecordFailure(const std::string& account, const TSettings& settings) {
    return RecordFailure(account, "", settings);
  }
  void RecordSuccess(const std::string& account) { RecordSuccess(account, ""); }
};
