// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/server/SessionStore.h>

#include <algorithm>
#include <vector>

#include <kalvo/platform/web/Application.h>
#include <kalvo/platform/web/ServerController.h>
#include <kalvo/platform/web/server/Random.h>
#include <kalvo/platform/web/server/SessionRoom.h>

using Clock = std::chrono::steady_clock;

namespace {
long long Ticks() { return Clock::now().time_since_epoch().count(); }
}  // namespace

TIWSession::TIWSession(std::string id, std::string csrfToken, std::string clientAddress)
    : Id(std::move(id)),
      CsrfToken(std::move(csrfToken)),
      MapKey(Id),
      ClientAddress(std::move(clientAddress)) {
  Created = Clock::now();
  LastUsed = Created.time_since_epoch().count();
}

TIWSession::~TIWSession() { Application.reset(); }

std::string TIWSession::Account() const {
  TMutexLock lock(AccountMutex);
  return FAccount;
}

void TIWSession::SetAccount(const std::string& account) {
  TMutexLock lock(AccountMutex);
  FAccount = account;
}

void TIWSession::Rotate() {
  Id = NewRandomToken();
  CsrfToken = NewRandomToken();
  IdRotated = true;
}

TIWSessionStore::TIWSessionStore(TIWServerController& controller) : C(controller) {}

TIWSessionStore::~TIWSessionStore() { Clear(); }

void TIWSessionStore::Clear() {
  TMap sessions;
  {
    TMutexLock lock(Mutex);
    sessions.swap(Sessions);
  }
  sessions.clear();
}

int TIWSessionStore::Count() const {
  TMutexLock lock(Mutex);
  return static_cast<int>(Sessions.size());
}

void TIWSessionStore::CountByKind(int& signedIn, int& anonymous) const {
  signedIn = anonymous = 0;
  TMutexLock lock(Mutex);
  for (const auto& [id, s] : Sessions) ++(s->Authenticated.load() ? signedIn : anonymous);
}

std::shared_ptr<TIWSession> TIWSessionStore::Get(const std::string& id) const {
  TMutexLock lock(Mutex);
  auto it = Sessions.find(id);
  return it == Sessions.end() ? nullptr : it->second;
}

void TIWSessionStore::ExpireSessions() {
  std::vector<std::shared_ptr<TIWSession>> ended;  // destroyed outside the map lock
  auto now = Clock::now();
  {
    TMutexLock lock(Mutex);
    for (auto it = Sessions.begin(); it != Sessions.end();) {
      TIWSession& s = *it->second;
      auto idle = now - Clock::time_point(Clock::duration(s.LastUsed.load()));
      if (idle > C.SessionIdleTimeout() || now - s.Created > C.SessionAbsoluteTimeout()) {
        ended.push_back(std::move(it->second));
        it = Sessions.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& s : ended) {
    TMutexLock wait(s->Lock);  // let a running request finish first
  }
}

std::shared_ptr<TIWSession> TIWSessionStore::Find(const std::string& id) {
  if (id.empty()) return nullptr;
  std::shared_ptr<TIWSession> ended;
  std::shared_ptr<TIWSession> found;
  {
    TMutexLock lock(Mutex);
    auto it = Sessions.find(id);
    if (it == Sessions.end()) return nullptr;
    TIWSession& s = *it->second;
    auto now = Clock::now();
    auto idle = now - Clock::time_point(Clock::duration(s.LastUsed.load()));
    if (idle > C.SessionIdleTimeout() || now - s.Created > C.SessionAbsoluteTimeout()) {
      ended = std::move(it->second);
      Sessions.erase(it);
    } else {
      found = it->second;
      s.LastUsed = Ticks();
    }
  }
  if (ended) TMutexLock wait(ended->Lock);
  return found;
}

std::shared_ptr<TIWSession> TIWSessionStore::Create(const std::string& address) {
  if (Count() >= std::min(C.MaxSessions(), C.MaxAnonymousSessions())) ExpireSessions();
  std::vector<std::shared_ptr<TIWSession>> evicted;  // destroyed outside the map lock
  const std::string id = NewRandomToken();
  auto session = std::make_shared<TIWSession>(id, NewRandomToken(), address);
  session->Application = std::make_unique<TIWApplication>(&C, session.get());
  const TIWSessionBudget budget{C.MaxSessions(), C.MaxAnonymousSessions(),
                                C.MaxSessionsPerAddress()};
  {
    TMutexLock lock(Mutex);
    // More than one only when a budget was lowered while sessions were open.
    for (;;) {
      TIWSessionRoom room = TIWSessionRoom::Find(Sessions, address, budget);
      if (room.Kind == TIWSessionRoom::TKind::Free) break;
      if (room.Kind == TIWSessionRoom::TKind::Busy) return nullptr;
      evicted.push_back(std::move(room.Victim->second));
      Sessions.erase(room.Victim);
    }
    Sessions.emplace(id, session);
  }
  for (auto& e : evicted) TMutexLock wait(e->Lock);  // let a running request finish
  return session;
}

void TIWSessionStore::KeepAccountCap(const TIWSession& session) {
  const std::string account = session.Account();
  const int cap = C.MaxSessionsPerAccount();
  if (account.empty() || cap <= 0) return;
  std::vector<std::shared_ptr<TIWSession>> ended;  // let go outside the map lock
  {
    TMutexLock lock(Mutex);
    std::vector<TMap::iterator> others;
    for (auto it = Sessions.begin(); it != Sessions.end(); ++it)
      if (it->second.get() != &session && it->second->Authenticated &&
          it->second->Account() == account)
        others.push_back(it);
    if (static_cast<int>(others.size()) < cap) return;
    std::sort(others.begin(), others.end(), [](TMap::iterator a, TMap::iterator b) {
      return a->second->LastUsed.load() < b->second->LastUsed.load();
    });
    const std::size_t excess = others.size() - static_cast<std::size_t>(cap - 1);
    for (std::size_t i = 0; i < excess; ++i) {
      ended.push_back(std::move(others[i]->second));
      Sessions.erase(others[i]);
    }
  }
  if (!ended.empty())
    C.Log("ended " + std::to_string(ended.size()) + " session(s) of " + account + ": at most " +
          std::to_string(cap) + " signed in per account");
}

void TIWSessionStore::Rekey(TIWSession& session) {
  session.IdRotated = false;
  TMutexLock lock(Mutex);
  auto it = Sessions.find(session.MapKey);
  session.MapKey = session.Id;
  if (it == Sessions.end()) return;
  auto keep = std::move(it->second);
  Sessions.erase(it);
  Sessions.emplace(session.Id, std::move(keep));
}
