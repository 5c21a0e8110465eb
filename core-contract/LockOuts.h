// SPDX-License-Identifier: Apache-2.0
// What a security manager's sign-in throttle holds now (accounts, client addresses, the global
// limits), for administrators to see and clear, both recorded in the audit log (AuditTrail.h) where
// the database keeps one.
//
// Contract: reads the manager's LoginThrottle (the process-wide one unless set), so an application
// server lists the locks it holds itself; several servers each hold their own. Times are seconds
// relative to now, as the throttle's clock is monotonic.
#pragma once

#include <string>
#include <vector>

class TvexSecurityManager;

namespace kalvo::core {

inline constexpr const char* kAuditLockOutsListed = "lock-outs listed";
inline constexpr const char* kAuditLockOutCleared = "lock-out cleared";
inline constexpr const char* kAuditAddressLockCleared = "address lock cleared";
inline constexpr const char* kAuditGlobalLimitCleared = "global sign-in limit cleared";

struct TvexLockOut {
  std::string Account;
  long long SecondsSinceLocked = 0;
  long long SecondsLeft = 0;
  int Failures = 0;
  int Addresses = 0;  // client addresses it is locked from (0: only the account's delay)
};

// The held accounts in name order; records "lock-outs listed" (with their number) when Audit.
std::vector<TvexLockOut> LockedAccounts(TvexSecurityManager* Manager, bool Audit);
// Lifts the lock of Account; records "lock-out cleared" for it. False (nothing recorded) when the
// account was not held.
bool ClearLockOut(TvexSecurityManager* Manager, const std::string& Account);

struct TvexAddressLock {
  std::string Address;
  long long SecondsLeft = 0;
  int Failures = 0;
};
// The client addresses locked now (the address rule), in address order.
std::vector<TvexAddressLock> LockedAddresses(TvexSecurityManager* Manager);
// Lifts the address's lock; records "address lock cleared" for it. False (nothing recorded) when
// it was not locked.
bool ClearAddressLock(TvexSecurityManager* Manager, const std::string& Address);

struct TvexGlobalLimit {
  int Failures = 0;           // on known accounts within the current window
  long long SecondsLeft = 0;  // while it refuses every sign-in on known accounts; else 0
  int UnknownFailures = 0;    // on names that are no account's
  long long UnknownSecondsLeft = 0;
  bool Refusing() const { return SecondsLeft > 0 || UnknownSecondsLeft > 0; }
};
TvexGlobalLimit GlobalLimit(TvexSecurityManager* Manager);
// Ends the global limits' windows; records "global sign-in limit cleared". False (nothing recorded)
// when neither was refusing.
bool ClearGlobalLimit(TvexSecurityManager* Manager);

}  // namespace kalvo::core
