// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/LockOuts.h>

#include <algorithm>

#include <kalvo/core-contract/AuditTrail.h>
#include <kalvo/core-contract/SecurityManager.h>

namespace kalvo::core {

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

std::vector<TvexAddressLock> LockedAddresses(TvexSecurityManager* Manager) {
  std::vector<TvexAddressLock> out;
  for (const TvexSignInThrottle::TAddressHold& h : Manager->LoginThrottle()->HeldAddresses())
    out.push_back({h.Address, h.SecondsLeft, h.Failures});
  std::sort(out.begin(), out.end(), [](const TvexAddressLock& a, const TvexAddressLock& b) {
    return a.Address < b.Address;
  });
  return out;
}

bool ClearAddressLock(TvexSecurityManager* Manager, const std::string& Address) {
  if (!Manager->LoginThrottle()->ReleaseAddress(Address)) return false;
  AuditManagerEvent(Manager, kAuditAddressLockCleared, Address);
  return true;
}

TvexGlobalLimit GlobalLimit(TvexSecurityManager* Manager) {
  const TvexSignInThrottle::TGlobalState s = Manager->LoginThrottle()->Global();
  return {s.Failures, s.SecondsLeft, s.UnknownFailures, s.UnknownSecondsLeft};
}

bool ClearGlobalLimit(TvexSecurityManager* Manager) {
  if (!Manager->LoginThrottle()->ReleaseGlobal()) return false;
  AuditManagerEvent(Manager, kAuditGlobalLimitCleared, "");
  return true;
}

}  // namespace kalvo::core
