// SPDX-License-Identifier: Apache-2.0
// TIWSessionRoom: decides whether a new session fits the server's session budgets and, when it
// does not, which session it displaces.
//
// Contract: called with the controller's session map locked. Only anonymous sessions (not
// TIWSession::Authenticated) are ever chosen, least recently used first; when the newcomer's
// client address is at its cap, only that address's sessions are candidates, so one address can't
// push out the visitors of another. Busy: no candidate, the newcomer must be refused.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

struct TIWSession;

struct TIWSessionBudget {
  int MaxSessions = 1000;
  int MaxAnonymous = 500;
  int MaxPerAddress = 100;  // <= 0: no cap
};

struct TIWSessionRoom {
  using TMap = std::unordered_map<std::string, std::shared_ptr<TIWSession>>;
  enum class TKind { Free, Evict, Busy };
  TKind Kind = TKind::Free;
  TMap::iterator Victim;  // valid when Kind is Evict

  static TIWSessionRoom Find(TMap& sessions, const std::string& address,
                             const TIWSessionBudget& budget);
};
