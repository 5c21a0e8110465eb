#include "core-contract/LockOuts.h"

#include <chrono>

#include "core-contract/AuditTrail.h"
#include "core-contract/SecurityManager.h"

namespace vexcore {

std::vector<TvexLockOut> LockedAccounts(TvexSecurityManager* Manager, bool Audit) {
  TvexLoginThrottle* throttle = Manager->LoginThrottle();
  const auto now = throttle->Now();
  std::vector<TvexLockOut> out;
  for (const TvexLoginThrottle::THold& h : throttle->Held()) {
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    out.push_back({h.Account, duration_cast<seconds>(now - h.LockedAt).count(),
                   duration_cast<seconds>(h.LockedUntil - now).count(), h.Failures});
  }
  if (Audit)
    AuditManagerEvent(Manager, kAuditLockOutsListed, "",
                      "{\"held\":" + std::to_string(out.size()) + "}");
  return out;
}

bool ClearLockOut(TvexSecurityManager* Manager, const std::string& Account) {
  if (!Manager->LoginThrottle()->Release(Account)) return false;
  AuditManagerEvent(Manager, kAuditLockOutCleared, Account);
  return true;
}

}  // namespace vexcore
