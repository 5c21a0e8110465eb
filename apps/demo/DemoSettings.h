// The demo's settings, taken from the command line once at start-up and read by every session.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TSqlConnectionPool;
class TSQLConnection;
class TvexSignInThrottle;

struct TDemoSettings {
  std::string Driver = "sqlite";  // "sqlite" or "postgresql"
  std::string ConnectionString;   // the SQLite file or a libpq conninfo
  int Port = 8080;
  std::string BindAddress = "127.0.0.1";
  std::vector<std::string> Hosts;  // Host names answered besides the bind address and localhost
  std::vector<std::string> TrustedProxies;  // whose X-Forwarded-For names the client
  // PostgreSQL: at most this many server connections for all sessions together. Two servers
  // with the default stay far below PostgreSQL's default of 100 connections.
  int PoolSize = 10;
  std::string Instance;              // the routing cookie's value behind a proxy; "" for none
  std::vector<std::string> Origins;  // public origins besides the request's own
  bool SecureCookies = false;
  std::shared_ptr<TSqlConnectionPool> Pool;  // PostgreSQL only; made by main before serving
  // Sign-in throttling for every session of the process, kept in the database so that all servers
  // on it count the same failures and a restart keeps the locks: one object over a connection of
  // its own (pooled on PostgreSQL), its calls taking turns. Made by main before serving.
  std::shared_ptr<TSQLConnection> ThrottleConnection;
  std::shared_ptr<TvexSignInThrottle> Throttle;
};

// The process's settings (set by main before the server starts, read-only afterwards).
TDemoSettings& DemoSettings();

// Makes the process's sign-in throttle (Throttle over ThrottleConnection) for Driver and
// ConnectionString, or Pool when set; replaces one made before. The database must hold the schema.
void MakeSignInThrottle(TDemoSettings& settings);
