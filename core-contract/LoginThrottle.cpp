// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/LoginThrottle.h>

#include <sodium.h>

#include <algorithm>
#include <cstdint>

TvexLoginThrottle::TvexLoginThrottle(TNow now, std::size_t capacity)
    : FNow(std::move(now)), FCapacity(std::max<std::size_t>(capacity, 1)) {
  if (sodium_init() < 0) std::abort();
  randombytes_buf(FSecret.data(), FSecret.size());
}

TvexLoginThrottle& TvexLoginThrottle::Shared() {
  static TvexLoginThrottle shared;
  return shared;
}

TvexLoginThrottle::TClock::time_point TvexLoginThrottle::NowLocked() const {
  return FNow ? FNow() : TClock::now();
}

TvexLoginThrottle::TKey TvexLoginThrottle::Key(char kind, const std::string& a,
                                               const std::string& b) const {
  crypto_generichash_state st;
  crypto_generichash_init(&st, FSecret.data(), FSecret.size(), 16);
  const std::uint64_t length = a.size();  // keeps ("ab", "c") apart from ("a", "bc")
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(&kind), 1);
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(&length), sizeof length);
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(a.data()), a.size());
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(b.data()), b.size());
  TKey key;
  crypto_generichash_final(&st, key.data(), key.size());
  return key;
}

TvexLoginThrottle::TEntry& TvexLoginThrottle::Entry(TTable& table, const TKey& key,
                                                    TClock::time_point now,
                                                    std::chrono::seconds window) {
  auto it = table.find(key);
  if (it == table.end()) {
    MakeRoom(table, now);
    it = table.emplace(key, TEntry{}).first;
    it->second.WindowStart = now;
  }
  TEntry& e = it->second;
  e.Window = window;
  if (now - e.WindowStart > window && now >= e.LockedUntil) {
    e.WindowStart = now;
    e.Failures = 0;
  }
  return e;
}

bool TvexLoginThrottle::Refuses(const TAttempt& attempt) {
  const std::string& account = attempt.Account;
  const std::string& address = attempt.Address;
  std::lock_guard lock(FMutex);
  const auto now = NowLocked();
  auto locked = [&](const TTable& t, const TKey& k) {
    auto it = t.find(k);
    return it != t.end() && now < it->second.LockedUntil;
  };
  // A known device answers to its own lock only.
  if (!attempt.Device.empty()) return locked(FDevices, Key('d', account, attempt.Device));
  if (now < FGlobal[attempt.KnownAccount ? 0 : 1].RefusedUntil) return true;
  if (locked(FPairs, Key('p', account, address)) || locked(FAccounts, Key('u', account)))
    return true;
  return !address.empty() && locked(FAddresses, Key('a', address));
}

bool TvexLoginThrottle::RecordFailure(const TAttempt& attempt, const TSettings& settings) {
  const std::string& account = attempt.Account;
  const std::string& address = attempt.Address;
  std::lock_guard lock(FMutex);
  const auto now = NowLocked();
  const int maxFailures = std::max(settings.MaxFailures, 1);

  if (!attempt.Device.empty()) {
    TEntry& device = Entry(FDevices, Key('d', account, attempt.Device), now, settings.Window);
    if (++device.Failures < maxFailures) return false;
    device.LockedUntil = now + settings.Lockout;
    device.Failures = 0;
    device.WindowStart = device.LockedUntil;
    return true;
  }

  TGlobal& global = FGlobal[attempt.KnownAccount ? 0 : 1];
  global.Window = settings.GlobalWindow;
  if (now - global.Start > settings.GlobalWindow) {
    global.Start = now;
    global.Failures = 0;
  }
  if (++global.Failures >= std::max(settings.MaxGlobalFailures, 1))
    global.RefusedUntil = global.Start + settings.GlobalWindow;

  // The account from this address: the lock of old, now on the pair only.
  TEntry& pair = Entry(FPairs, Key('p', account, address), now, settings.Window);
  bool refused = false;
  pair.Account = account.substr(0, kAccountBytes);
  if (++pair.Failures >= maxFailures) {
    pair.LockedAt = now;
    pair.LockFailures = pair.Failures;
    pair.LockedUntil = now + settings.Lockout;
    // The lock counts as its own window: after it ends, a single failure does not lock again.
    pair.Failures = 0;
    pair.WindowStart = pair.LockedUntil;
    refused = true;
  }

  // The account from anywhere: a delay that doubles with every failure past the threshold.
  TEntry& user = Entry(FAccounts, Key('u', account), now, settings.Window);
  user.Account = account.substr(0, kAccountBytes);
  if (++user.Failures >= maxFailures) {
    if (!(now < user.LockedUntil)) user.LockedAt = now;
    user.LockFailures = user.Failures;
    const int doublings = std::min(user.Failures - maxFailures, 30);
    const auto delay =
        std::min<std::chrono::seconds>(std::chrono::seconds(1LL << doublings), settings.MaxBackoff);
    user.LockedUntil = now + delay;
    refused = true;
  }

  if (!address.empty()) {
    TEntry& from = Entry(FAddresses, Key('a', address), now, settings.Window);
    from.Account = address.substr(0, kAccountBytes);
    if (++from.Failures >= std::max(settings.MaxAddressFailures, 1)) {
      from.LockedAt = now;
      from.LockFailures = from.Failures;
      from.LockedUntil = now + settings.Lockout;
      from.Failures = 0;
      from.WindowStart = from.LockedUntil;
    }
  }
  return refused;
}

void TvexLoginThrottle::RecordSuccess(const std::string& account, const std::string& address) {
  std::lock_guard lock(FMutex);
  FPairs.erase(Key('p', account, address));
  FPairs.erase(Key('p', account, ""));
  FAccounts.erase(Key('u', account));
}

std::vector<TvexSignInThrottle::TAddressHold> TvexLoginThrottle::HeldAddresses() {
  std::lock_guard lock(FMutex);
  const auto now = NowLocked();
  std::vector<TAddressHold> out;
  for (const auto& [key, e] : FAddresses)
    if (now < e.LockedUntil && !e.Account.empty())
      out.push_back({e.Account,
                     std::chrono::duration_cast<std::chrono::seconds>(e.LockedUntil - now).count(),
                     e.LockFailures});
  return out;
}

bool TvexLoginThrottle::ReleaseAddress(const std::string& address) {
  std::lock_guard lock(FMutex);
  auto it = FAddresses.find(Key('a', address));
  if (it == FAddresses.end()) return false;
  const bool was = NowLocked() < it->second.LockedUntil;
  FAddresses.erase(it);
  return was;
}

TvexSignInThrottle::TGlobalState TvexLoginThrottle::Global() {
  std::lock_guard lock(FMutex);
  const auto now = NowLocked();
  auto state = [&](const TGlobal& g, int& failures, long long& left) {
    const bool current = now - g.Start <= g.Window;
    failures = current ? g.Failures : 0;
    left = now < g.RefusedUntil
               ? std::chrono::duration_cast<std::chrono::seconds>(g.RefusedUntil - now).count() + 1
               : 0;
  };
  TGlobalState s;
  state(FGlobal[0], s.Failures, s.SecondsLeft);
  state(FGlobal[1], s.UnknownFailures, s.UnknownSecondsLeft);
  return s;
}

bool TvexLoginThrottle::ReleaseGlobal() {
  std::lock_guard lock(FMutex);
  const auto now = NowLocked();
  bool was = false;
  for (TGlobal& g : FGlobal) {
    was = was || now < g.RefusedUntil;
    g = TGlobal{};
  }
  return was;
}

std::size_t TvexLoginThrottle::Size() {
  std::lock_guard lock(FMutex);
  return FPairs.size();
}

std::size_t TvexLoginThrottle::BytesUsed() {
  std::lock_guard lock(FMutex);
  return (FPairs.size() + FAccounts.size() + FAddresses.size() + FDevices.size()) * kEntryBytes;
}

void TvexLoginThrottle::MakeRoom(TTable& table, TClock::time_point now) {
  if (table.size() < FCapacity) return;
  std::erase_if(table, [now](const auto& kv) {
    const TEntry& e = kv.second;
    return now >= e.LockedUntil && now - e.WindowStart > e.Window;
  });
  // Unlocked entries go before locked ones, so that a flood of made-up names cannot lift a lock.
  while (table.size() >= FCapacity) {
    auto oldest = std::min_element(table.begin(), table.end(), [now](const auto& a, const auto& b) {
      const bool la = now < a.second.LockedUntil, lb = now < b.second.LockedUntil;
      if (la != lb) return !la;
      return a.second.WindowStart < b.second.WindowStart;
    });
    table.erase(oldest);
  }
}

std::vector<TvexSignInThrottle::THold> TvexLoginThrottle::Held() {
  std::lock_guard lock(FMutex);
  const auto now = NowLocked();
  std::map<std::string, THold> held;
  std::map<std::string, TClock::time_point> since, until;
  auto note = [&](const TEntry& e, bool pair) {
    if (!(now < e.LockedUntil) || e.Account.empty()) return;
    THold& h = held[e.Account];
    h.Account = e.Account;
    h.Failures = std::max(h.Failures, e.LockFailures);
    if (pair) ++h.Addresses;
    auto s = since.find(e.Account);
    if (s == since.end() || e.LockedAt < s->second) since[e.Account] = e.LockedAt;
    auto u = until.find(e.Account);
    if (u == until.end() || u->second < e.LockedUntil) until[e.Account] = e.LockedUntil;
  };
  for (const auto& [key, e] : FAccounts) note(e, false);
  for (const auto& [key, e] : FPairs) note(e, true);
  std::vector<THold> out;
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  for (auto& [account, h] : held) {
    h.SecondsSinceLocked = duration_cast<seconds>(now - since[account]).count();
    h.SecondsLeft = duration_cast<seconds>(until[account] - now).count();
    out.push_back(std::move(h));
  }
  return out;
}

bool TvexLoginThrottle::Release(const std::string& account) {
  std::lock_guard lock(FMutex);
  const auto now = NowLocked();
  const std::string shown = account.substr(0, kAccountBytes);
  bool was = false;
  if (auto it = FAccounts.find(Key('u', account)); it != FAccounts.end()) {
    was = now < it->second.LockedUntil;
    FAccounts.erase(it);
  }
  for (auto it = FPairs.begin(); it != FPairs.end();) {
    if (it->second.Account == shown) {
      was = was || now < it->second.LockedUntil;
      it = FPairs.erase(it);
    } else {
      ++it;
    }
  }
  return was;
}
