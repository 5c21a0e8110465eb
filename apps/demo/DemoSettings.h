// The demo's settings, taken from the command line once at start-up and read by every session.
#pragma once

#include <string>
#include <vector>

struct TDemoSettings {
  std::string Driver = "sqlite";  // "sqlite" or "postgresql"
  std::string ConnectionString;   // the SQLite file or a libpq conninfo
  int Port = 8080;
  std::string BindAddress = "127.0.0.1";
  std::vector<std::string> Hosts;  // Host names answered besides the bind address and localhost
  std::vector<std::string> TrustedProxies;  // whose X-Forwarded-For names the client
};

// The process's settings (set by main before the server starts, read-only afterwards).
TDemoSettings& DemoSettings();
