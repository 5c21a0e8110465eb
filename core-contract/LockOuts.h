// The accounts that a security manager's sign-in throttle holds now, for administrators to see
// and clear, both recorded in the audit log (AuditTrail.h) where the database keeps one.
//
// Contract: reads the manager's LoginThrottle (the process-wide one unless set), so an application
// server lists the locks it holds itself; several servers each hold their own. Times are seconds
// relative to now, as the throttle's clock is monotonic.
#pragma once

#include <string>
#include <vector>

class TvexSecurityManager;

namespace vexcore {

inline constexpr const char* kAuditLockOutsListed = "lock-outs listed";
inline constexpr const char* kAuditLockOutCleared = "lock-out cleared";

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

}  // namespace vexcore
