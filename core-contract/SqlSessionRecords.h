// SPDX-License-Identifier: Apache-2.0
// TvexSqlSessionRecords: the signed-in sessions of every server on one database, kept in the table
// session_records so that another server can take a session over (its server died or restarted)
// and so that ending a session on one server ends it on all of them.
//
// Contract:
// - Nothing secret is stored: a row is keyed by a SHA-256 digest of the session's token (the
//   session cookie) and holds the user's name, a SHA-256 digest of the password hash the session
//   signed in with (TvexSecurityManager::CredentialDigest) and two expiry times. Whoever reads
//   the table can neither present a session nor learn a password hash.
// - A record is live while both times are ahead: idle_until moves with the session's use
//   (Touch), absolute_until never moves. A takeover (Take) moves the record to the new token in
//   one statement, so of two servers that try at once exactly one gets it.
// - Thread-safe: calls take turns on a mutex of the object (the connection is not thread-safe);
//   the connection is the object's own (pooled, it borrows per call). Database errors propagate.
// - Times are wall-clock milliseconds of the servers (their clocks must agree to about a second).
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

class TSQLConnection;

class TvexSqlSessionRecords {
 public:
  using TClock = std::chrono::system_clock;
  using TNow = std::function<TClock::time_point()>;

  struct TRecord {
    std::string UserName;
    std::string CredentialDigest;
  };

  // `connection` must hold the table (EnsureSecuritySchema makes it) and outlive the object.
  // `now` replaces the system clock (tests move time by hand).
  explicit TvexSqlSessionRecords(TSQLConnection* connection, TNow now = {});

  // The hex SHA-256 of a text (how tokens and credentials are stored).
  static std::string Digest(const std::string& text);

  // Records a session signed in now (or replaces the record of that token).
  void Keep(const std::string& token, const std::string& userName,
            const std::string& credentialDigest, std::chrono::seconds idle,
            std::chrono::seconds absolute);
  // The live record of that token, if any.
  std::optional<TRecord> Find(const std::string& token);
  // Moves the live record of `from` to `to` (a takeover gives the session a new token): true when
  // this call moved it, false when it is gone, void, or another call moved it first.
  bool Take(const std::string& from, const std::string& to);
  // True while the record is live, false when the session ended elsewhere (signed out, taken
  // over, void) — then the caller ends it here too. Moves idle_until on to `idle` from now (when
  // it fell a minute behind: most looks only read) and stores the session's credential digest
  // when it changed (the session changed its own password).
  bool Touch(const std::string& token, std::chrono::seconds idle,
             const std::string& credentialDigest);
  // Ends a session everywhere.
  void Forget(const std::string& token);
  // Deletes void records (Keep does it now and then).
  void Prune();
  // Live records now (every server's).
  long long LiveCount();

 private:
  long long NowMs() const;
  TSQLConnection* FConnection;
  TNow FNow;
  std::mutex FMutex;
  unsigned FKept = 0;
};
