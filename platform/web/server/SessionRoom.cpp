// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/server/SessionRoom.h>

#include <kalvo/platform/web/server/SessionStore.h>

TIWSessionRoom TIWSessionRoom::Find(TMap& sessions, const std::string& address,
                                    const TIWSessionBudget& budget) {
  int anonymous = 0, sameAddress = 0;
  TMap::iterator oldest = sessions.end(), oldestHere = sessions.end();
  for (auto it = sessions.begin(); it != sessions.end(); ++it) {
    TIWSession& a = *it->second;
    const bool here = a.ClientAddress == address;
    sameAddress += here;
    if (a.Authenticated) continue;
    ++anonymous;
    const long long used = a.LastUsed.load();
    if (oldest == sessions.end() || used < oldest->second->LastUsed.load()) oldest = it;
    if (here && (oldestHere == sessions.end() || used < oldestHere->second->LastUsed.load()))
      oldestHere = it;
  }
  TIWSessionRoom room;
  const bool addressFull = budget.MaxPerAddress > 0 && sameAddress >= budget.MaxPerAddress;
  const bool full =
      static_cast<int>(sessions.size()) >= budget.MaxSessions || anonymous >= budget.MaxAnonymous;
  if (!addressFull && !full) return room;
  TMap::iterator victim = addressFull ? oldestHere : oldest;
  if (victim == sessions.end()) {
    room.Kind = TKind::Busy;
  } else {
    room.Kind = TKind::Evict;
    room.Victim = victim;
  }
  return room;
}
