// TSqlConnectionPool: a bounded set of driver connections to one database, lent to the
// TSQLConnections of a process one operation (or one explicit transaction) at a time.
//
// Why lend per operation: a TSQLConnection's tables keep their rows in memory and re-read them
// when the data may have changed (PostgreSQL: on every First), so nothing of a connection's server
// session outlives an operation except an explicit transaction and session-level locks. A
// TSQLConnection with a pool therefore borrows a driver when an operation starts and gives it
// back when the outermost operation ends outside a transaction; an idle signed-in session holds
// no server connection at all, and the number of server connections is capped per process.
//
// Contracts:
// - At most MaxSize drivers exist at once. Acquire waits up to Wait for one to come back; then
//   EDatabaseBusy "The server is busy; try again.".
// - When the database cannot be reached, Acquire (and a TSQLConnection's reconnect) raise
//   EDatabaseUnavailable "The database is not available; try again later." and write the
//   driver's own reason (which may name hosts or socket paths) to the log sink only.
// - Thread-safe; a lent driver is used by its borrower's thread only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/classes/Exceptions.h"

class TSqlDriver;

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
  mutable std::mutex FMutex;
  std::condition_variable FReturned;
  std::vector<std::unique_ptr<TSqlDriver>> FIdle;
  int FOpen = 0;
  int FLent = 0;
  std::function<void(const std::string&)> FLog;
};
