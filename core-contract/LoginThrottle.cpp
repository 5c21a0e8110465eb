#include "core-contract/LoginThrottle.h"

#include <algorithm>

TvexLoginThrottle::TvexLoginThrottle(TNow now, std::size_t capacity)
    : FNow(std::move(now)), FCapacity(std::max<std::size_t>(capacity, 1)) {}

TvexLoginThrottle& TvexLoginThrottle::Shared() {
  static TvexLoginThrottle shared;
  return shared;
}

TvexLoginThrottle::TClock::time_point TvexLoginThrottle::NowLocked() const {
  return FNow ? FNow() : TClock::now();
}

bool TvexLoginThrottle::IsLocked(const std::string& account) {
  std::lock_guard lock(FMutex);
  auto it = FEntries.find(account);
  return it != FEntries.end() && NowLocked() < it->second.LockedUntil;
}

bool TvexLoginThrottle::RecordFailure(const std::string& account, const TSettings& settings) {
  std::lock_guard lock(FMutex);
  const auto now = NowLocked();
  auto it = FEntries.find(account);
  if (it == FEntries.end()) {
    MakeRoom(now);
    it = FEntries.emplace(account, TEntry{}).first;
    it->second.WindowStart = now;
  }
  TEntry& e = it->second;
  e.Window = settings.Window;
  if (now - e.WindowStart > settings.Window) {
    e.WindowStart = now;
    e.Failures = 0;
  }
  ++e.Failures;
  if (e.Failures >= std::max(settings.MaxFailures, 1)) {
    e.LockedUntil = now + settings.Lockout;
    e.LockedAt = now;
    e.LockFailures = e.Failures;
    // The lock counts as its own window: after it ends, a single failure does not lock again.
    e.Failures = 0;
    e.WindowStart = e.LockedUntil;
    return true;
  }
  return false;
}

void TvexLoginThrottle::RecordSuccess(const std::string& account) {
  std::lock_guard lock(FMutex);
  FEntries.erase(account);
}

std::size_t TvexLoginThrottle::Size() {
  std::lock_guard lock(FMutex);
  return FEntries.size();
}

void TvexLoginThrottle::MakeRoom(TClock::time_point now) {
  if (FEntries.size() < FCapacity) return;
  std::erase_if(FEntries, [now](const auto& kv) {
    const TEntry& e = kv.second;
    return now >= e.LockedUntil && now - e.WindowStart > e.Window;
  });
  // Unlocked entries go before locked ones, so that a flood of made-up names cannot lift a lock.
  while (FEntries.size() >= FCapacity) {
    auto oldest =
        std::min_element(FEntries.begin(), FEntries.end(), [now](const auto& a, const auto& b) {
          const bool la = now < a.second.LockedUntil, lb = now < b.second.LockedUntil;
          if (la != lb) return !la;
          return a.second.WindowStart < b.second.WindowStart;
        });
    FEntries.erase(oldest);
  }
}

std::vector<TvexLoginThrottle::THold> TvexLoginThrottle::Held() {
  std::lock_guard lock(FMutex);
  const auto now = NowLocked();
  std::vector<THold> out;
  for (const auto& [account, e] : FEntries)
    if (now < e.LockedUntil) out.push_back({account, e.LockedAt, e.LockedUntil, e.LockFailures});
  return out;
}

bool TvexLoginThrottle::Release(const std::string& account) {
  std::lock_guard lock(FMutex);
  auto it = FEntries.find(account);
  if (it == FEntries.end() || !(NowLocked() < it->second.LockedUntil)) return false;
  FEntries.erase(it);
  return true;
}
