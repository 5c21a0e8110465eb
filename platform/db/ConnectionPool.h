// SPDX-License-Identifier: Apache-2.0
// TSqlConnectionPool: a bounded set of driver connections to one database (PostgreSQL or SQLite),
// lent to the TSQLConnections of a process one operation (or one explicit transaction) at a time.
//
// Why lend per operation: a TSQLConnection's tables keep their rows in memory and re-read them
// when the data may have changed, so nothing of a connection's database session outlives an
// operation except an explicit transaction and session-level locks. A TSQLConnection with a pool
// therefore borrows a driver when an operation starts and gives it back when the outermost
// operation ends outside a transaction; an idle signed-in session holds no database connection
// (nor, on SQLite, a page cache) at all, and the number of connections is capped per process.
//
// What a borrower's session carries follows the borrow: the audit actor is set on the driver each
// time it is lent (TSQLConnection::DriverInterface); foreign keys and the busy timeout are the same
// for every driver of the pool (set when it connects); an explicit transaction keeps its driver
// until it ends. Change detection: a SQLite data version only tells one connection about the
// others' commits, and its values differ between connections, so the drivers of one pool report a
// data version of the pool's own instead (TSqlPoolShared): it goes up once for every commit of
// the pool's drivers and for every commit from elsewhere, and so compares across borrows
// whichever driver answers.
//
// Contracts:
// - At most MaxSize drivers exist at once. Acquire waits up to Wait for one to come back; then
//   EDatabaseBusy "The server is busy; try again.".
// - When the database cannot be reached, Acquire (and a TSQLConnection's reconnect) raise
//   EDatabaseUnavailable "The database is not available; try again later." and write the
//   driver's own reason (which may name hosts or socket paths) to the log sink only.
// - SQLite: the pool's drivers write one at a time, taking turns in the process (a writer waits up
//   to BusyTimeout for its turn) before SQLite's own lock, which then only waits for writers of
//   other processes.
// - Thread-safe; a lent driver is used by its borrower's thread only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <kalvo/platform/classes/Exceptions.h>

class TSqlDriver;

// What the drivers of one pool share: a data version every one of them can compare, and the turn
// to write. Thread-safe.
//
// The version counts each commit of the pool's own drivers once (Committed), and each change a
// watcher connection of its own (one more connection, never lent, opened at the first look) sees
// from elsewhere: another process, or a connection outside the pool. The watcher's number is read
// after every commit of the pool, so that those commits are not counted twice and a page does not
// re-read its rows for a change it has already read.
class TSqlPoolShared {
 public:
  TSqlPoolShared(std::string driver, std::string connectionString);
  ~TSqlPoolShared();
  TSqlPoolShared(const TSqlPoolShared&) = delete;
  TSqlPoolShared& operator=(const TSqlPoolShared&) = delete;

  // The version now: higher than any answer given before a commit that has happened since; never
  // lower than an earlier answer. Where the watcher can't tell (PostgreSQL, a failed connection)
  // every look counts as a change.
  long long Version();
  // Called by a driver of the pool after its commit; answers the version now.
  long long Committed();
  // Waits up to `wait` for the turn to write; false when it did not come. LeaveWrite ends a turn
  // that EnterWrite gave (from any thread: a transaction may end on another request's thread).
  bool EnterWrite(std::chrono::milliseconds wait);
  void LeaveWrite() noexcept;

 private:
  long long WatchedLocked();  // the watcher's own data version; -1 when it can't tell
  std::string FDriver;
  std::string FConnectionString;
  std::unique_ptr<TSqlDriver> FWatcher;
  bool FWatcherFailed = false;
  std::mutex FMutex;  // the version and the watcher
  long long FVersion = 0;
  long long FWatched = -1;
  // The turn to write has a lock of its own: the version is asked far more often, and a writer
  // handing on its turn should not queue behind those looks.
  std::mutex FTurnMutex;
  std::condition_variable FTurn;
  bool FWriting = false;
};

// EDatabaseUnavailable and EDatabaseBusy are declared with the other exceptions (Exceptions.h).

inline constexpr const char* kDatabaseBusyMessage = "The server is busy; try again.";
inline constexpr const char* kDatabaseUnavailableMessage =
    "The database is not available; try again later.";

class TSqlConnectionPool {
 public:
  // EDatabaseError "Unknown database driver '<name>'" for an unknown driver, and "The pool size
  // must be at least 1" for a smaller MaxSize. Connects lazily.
  TSqlConnectionPool(std::string driver, std::string connectionString, int maxSize,
                     std::chrono::milliseconds wait = std::chrono::seconds(3));
  ~TSqlConnectionPool();
  TSqlConnectionPool(const TSqlConnectionPool&) = delete;
  TSqlConnectionPool& operator=(const TSqlConnectionPool&) = delete;

  const std::string& Driver() const { return FDriver; }
  const std::string& ConnectionString() const { return FConnectionString; }
  int MaxSize() const { return FMaxSize; }
  int Open() const;   // drivers that exist (lent or idle)
  int InUse() const;  // drivers lent now
  // SQLite: how long a driver waits for a lock (ms, default 5000), set when it connects; also the
  // longest wait for the turn to write. Set before the first Acquire.
  int BusyTimeout() const { return FBusyTimeout; }
  void SetBusyTimeout(int ms) { FBusyTimeout = ms; }
  const std::shared_ptr<TSqlPoolShared>& Shared() const { return FShared; }

  // Where connection failures are reported (default: standard error).
  void SetLogSink(std::function<void(const std::string&)> sink);
  void Log(const std::string& line) const;

  // A connected driver of its own for the caller (see the contracts above).
  std::unique_ptr<TSqlDriver> Acquire();
  // Takes a driver back: kept for the next borrower when it is still connected and idle, else
  // closed. Wakes one waiting borrower.
  void Release(std::unique_ptr<TSqlDriver> driver) noexcept;
  // Connects `driver` to this pool's database; EDatabaseUnavailable (reason logged) on failure.
  void Connect(TSqlDriver& driver) const;

 private:
  std::string FDriver;
  std::string FConnectionString;
  int FMaxSize;
  std::chrono::milliseconds FWait;
  int FBusyTimeout = 5000;
  std::shared_ptr<TSqlPoolShared> FShared;
  mutable std::mutex FMutex;
  std::condition_variable FReturned;
  std::vector<std::unique_ptr<TSqlDriver>> FIdle;
  int FOpen = 0;
  int FLent = 0;
  std::function<void(const std::string&)> FLog;
};
