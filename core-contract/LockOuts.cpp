#include "core-contract/LockOuts.h"

#include <algorithm>

#include "core-contract/AuditTrail.h"
#include "core-contract/SecurityManager.h"

namespace vexcore {

std::vector<TvexLockOut> LockedAccounts(TvexSecurityManager* Manager, bool Audit) {
  std::vector<TvexLockOut> out;
  for (const TvexSignInThrottle::THold& h : Manager->LoginThrottle()->Held())
    out.push_back({h.Account, h.SecondsSinceLocked, h.SecondsLeft, h.Failures, h.Addresses});
  std::sort(out.begin(), out.end(),
            [](const TvexLockOut& a, const TvexLockOut& b) { return a.Account < b.Account; });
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
