// SPDX-License-Identifier: Apache-2.0
// TIWSession and TIWSessionStore: the record of one browser session, which owns the session's
// application, and the controller's table of sessions by id (finding, creating, re-keying after a
// rotation, ending by timeout, eviction by the session budgets).
//
// Contracts:
// - A TIWSession's fields other than the atomics are the gate's and are read or written only with
//   Lock held (the marked ones checked by clang's -Wthread-safety; Application's pointer is set
//   at creation and reset at destruction, what it points to is used under Lock); LastUsed, Used
//   and Authenticated are read by the eviction scan without it. ClientAddress is set at creation
//   and never changes.
// - The record outlives its application: the application is destroyed first (it is current
//   meanwhile, see TIWApplication), with every field of the record still valid.
// - TIWSessionStore's map has a mutex of its own that is never held while a session's lock is
//   taken; sessions that end (timeout, eviction, Clear) are let go outside it, after waiting for a
//   request that is running in them.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>

#include <kalvo/platform/classes/Mutex.h>

class TIWApplication;
class TIWServerController;

struct TIWSession {
  // Without an application; the store gives it one.
  TIWSession(std::string id, std::string csrfToken, std::string clientAddress);
  ~TIWSession();
  TIWSession(const TIWSession&) = delete;
  TIWSession& operator=(const TIWSession&) = delete;

  // A new id and CSRF token (sign-in); the store files the session under the new id after the
  // answer (TIWSessionStore::Rekey), the old one stops naming it at once.
  void Rotate() KALVO_REQUIRES(Lock);

  TMutex Lock;
  std::string Id KALVO_GUARDED_BY(Lock);
  std::string CsrfToken KALVO_GUARDED_BY(Lock);
  // The id the store files the session under until the next answer.
  std::string MapKey KALVO_GUARDED_BY(Lock);
  bool IdRotated KALVO_GUARDED_BY(Lock) = false;
  long long Sequence KALVO_GUARDED_BY(Lock) = 0;
  // The answer to Sequence, replayed on a retry while it is small; a larger one is not kept and
  // its retry answers a reload (ReplayReload) instead.
  std::string CachedAnswer KALVO_GUARDED_BY(Lock);
  bool ReplayReload KALVO_GUARDED_BY(Lock) = false;
  bool Started KALVO_GUARDED_BY(Lock) = false;  // the new-session hook has run
  std::chrono::steady_clock::time_point Created;
  std::atomic<long long> LastUsed{0};  // steady_clock ticks
  std::atomic<bool> Used{false};       // has had an accepted event
  std::atomic<bool> Authenticated{false};
  const std::string ClientAddress;
  // The account a signed-in session belongs to ("" when none was named), for the cap on sessions
  // per account. Under AccountMutex: the store's scan reads it with its map locked (map first).
  std::string Account() const KALVO_EXCLUDES(AccountMutex);
  void SetAccount(const std::string& account) KALVO_EXCLUDES(AccountMutex);
  // Last, so that it is destroyed first.
  std::unique_ptr<TIWApplication> Application;

 private:
  mutable TMutex AccountMutex;
  std::string FAccount KALVO_GUARDED_BY(AccountMutex);
};

class TIWSessionStore {
 public:
  using TMap = std::unordered_map<std::string, std::shared_ptr<TIWSession>>;

  // Timeouts and budgets are read from the controller's settings at each call.
  explicit TIWSessionStore(TIWServerController& controller);
  ~TIWSessionStore();  // Clear
  TIWSessionStore(const TIWSessionStore&) = delete;
  TIWSessionStore& operator=(const TIWSessionStore&) = delete;

  int Count() const KALVO_EXCLUDES(Mutex);
  // Sessions signed in and anonymous now (for the metrics).
  void CountByKind(int& signedIn, int& anonymous) const KALVO_EXCLUDES(Mutex);
  // The session of that id, no timeout check; nullptr when none.
  std::shared_ptr<TIWSession> Get(const std::string& id) const KALVO_EXCLUDES(Mutex);
  // The live session of that id, marked as used now; a session past a timeout is ended instead.
  // nullptr for "" and for an unknown or ended session.
  std::shared_ptr<TIWSession> Find(const std::string& id) KALVO_EXCLUDES(Mutex);
  // A new session of that client address, filed under its id; nullptr when the budgets leave no
  // room even after evicting (SessionRoom.h).
  std::shared_ptr<TIWSession> Create(const std::string& clientAddress) KALVO_EXCLUDES(Mutex);
  // Keeps the signed-in sessions of `session`'s account within the controller's
  // MaxSessionsPerAccount: the least recently used others of that account end (never `session`),
  // so one account can't fill the table however often it signs in. Called by a request of
  // `session` with its lock held: the ended sessions are let go without waiting for their locks
  // (two sign-ins of one account would wait on each other); a request still running in one keeps
  // it alive until it is done.
  void KeepAccountCap(const TIWSession& session) KALVO_EXCLUDES(Mutex);
  // Files a session whose id was rotated under its new id (and clears IdRotated).
  void Rekey(TIWSession& session) KALVO_REQUIRES(session.Lock) KALVO_EXCLUDES(Mutex);
  // Ends sessions past their idle or absolute timeout.
  void ExpireSessions() KALVO_EXCLUDES(Mutex);
  // Ends every session.
  void Clear() KALVO_EXCLUDES(Mutex);

 private:
  TIWServerController& C;
  mutable TMutex Mutex;
  TMap Sessions KALVO_GUARDED_BY(Mutex);
};
