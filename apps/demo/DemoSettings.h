// SPDX-License-Identifier: Apache-2.0
// The demo's settings, taken from the command line once at start-up and read by every session.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kalvo/core-contract/PasswordQuality.h>
#include <kalvo/core-contract/SecondFactor.h>

class TSqlConnectionPool;
class TSQLConnection;
class TvexSignInThrottle;
class TvexDeviceCookie;
class TvexSqlSessionRecords;

struct TDemoSettings {
  std::string Driver = "sqlite";  // "sqlite" or "postgresql"
  std::string ConnectionString;   // the SQLite file or a libpq conninfo
  int Port = 8080;
  std::string BindAddress = "127.0.0.1";
  std::vector<std::string> Hosts;  // Host names answered besides the bind address and localhost
  std::vector<std::string> TrustedProxies;  // whose X-Forwarded-For names the client
  // At most this many database connections for all sessions together; 0 takes DefaultPoolSize.
  int PoolSize = 0;
  std::string Instance;              // the routing cookie's value behind a proxy; "" for none
  std::vector<std::string> Origins;  // public origins besides the request's own
  bool SecureCookies = false;
  int MaxSessionsPerAddress = 100;  // sessions of one client address (0: no cap)
  int MaxSessionsPerAccount = 10;   // signed-in sessions of one account (0: no cap)
  // A file holding the key that signs device cookies; "" keeps a generated one in the database.
  std::string DeviceKeyFile;
  int BusyTimeout = 5000;  // SQLite: ms a write waits for a lock before the page says "busy"
  // A broken audit chain stops the start unless the operator said to serve anyway.
  bool AcceptBrokenAuditLog = false;
  // Audit rows older than this many days are pruned at start and every hour; 0 keeps them all.
  int AuditRetentionDays = 0;
  // Every session's connection borrows from it (OpenDemoDatabase makes it before serving): a
  // session holds no database connection between its requests.
  std::shared_ptr<TSqlConnectionPool> Pool;
  // Sign-in throttling for every session of the process, kept in the database so that all servers
  // on it count the same failures and a restart keeps the locks: one object over a connection of
  // its own (pooled when Pool is set), its calls taking turns. Made by main before serving.
  std::shared_ptr<TSQLConnection> ThrottleConnection;
  std::shared_ptr<TvexSignInThrottle> Throttle;
  // Signs the device cookies of browsers that signed in (made by OpenDemoDatabase: the key from
  // DeviceKeyFile, else the one kept in the database).
  std::shared_ptr<TvexDeviceCookie> DeviceCookie;
  // The signed-in sessions of every server on the database (DemoSessions.h), over a connection of
  // their own (pooled like the throttle's). Made with the throttle.
  std::shared_ptr<TSQLConnection> SessionConnection;
  std::shared_ptr<TvexSqlSessionRecords> Sessions;
  // The second factor (SecondFactor.h): its key from KALVO_SECOND_FACTOR_KEY, else the file named
  // here (--second-factor-key-file) or by KALVO_SECOND_FACTOR_KEY_FILE; on SQLite without either
  // a file next to the database ("<file>.second-factor-key", made on first start). PostgreSQL
  // without a key has no second factor (every server of one database needs the same key, which
  // the database must not hold). Made by OpenDemoDatabase.
  std::string SecondFactorKeyFile;
  std::optional<TvexSecondFactor::TKey> SecondFactorKey;
  // Holders of this permission must set up a second factor before anything else (empty: nobody;
  // --require-second-factor PERMISSION).
  std::string RequireSecondFactorFor;
  // The least password quality (libpwquality's score) of every password set through the demo's
  // pages: KALVO_MIN_PASSWORD_QUALITY or --min-password-quality, else the product's default.
  int MinPasswordQuality = kalvo::core::kDefaultMinPasswordQuality;
  // How often a signed-in session looks at its record (DemoSessionLive): a session ended on
  // another server ends here within this time.
  std::chrono::milliseconds SessionCheckInterval{1000};
};

// The process's settings (set by main before the server starts, read-only afterwards).
TDemoSettings& DemoSettings();

// The pool size when none is given: PostgreSQL 10 (two servers with it stay far below
// PostgreSQL's default of 100 connections); SQLite two connections per core, from 4 to 32: as many
// as the HTTP server runs handlers at once, so that no request waits for a connection (readers
// run side by side, writers take turns).
int DefaultPoolSize(const std::string& driver);

// Makes Pool for Driver and ConnectionString (PoolSize, BusyTimeout), brings the database up to
// date through one connection borrowed from it for the whole setup (PrepareDemoDatabase: on
// PostgreSQL its advisory lock lives on that connection), then makes the sign-in throttle.
// Answers whether the database was created. When the database can't be reached then, the
// error is EDatabaseError with the driver's reason (for the operator's console), not the pool's
// plain message.
bool OpenDemoDatabase(TDemoSettings& settings);

// Makes DeviceCookie: its key is DeviceKeyFile's content when that is set (Exception when the file
// can't be read or is too short), otherwise the one the database keeps (made on first use).
void MakeDeviceCookie(TDemoSettings& settings);
// Makes SecondFactorKey as said above (Exception when a named file can't be read or is short).
void MakeSecondFactorKey(TDemoSettings& settings);

// Makes the process's sign-in throttle (Throttle over ThrottleConnection) and session records
// (Sessions over SessionConnection) for Driver and ConnectionString, or Pool when set; replaces
// those made before. The database must hold the schema.
void MakeSignInThrottle(TDemoSettings& settings);
