// SPDX-License-Identifier: Apache-2.0
// What the demo server tells the machinery that runs it: whether its database answers (for
// /readyz) and, under systemd, when it is ready and when it stops (sd_notify).
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

class TSqlDriver;

// Asks the database "SELECT 1" over a connection of its own (never one of the pool's, so that a
// busy pool does not pass for a database that is down), reconnecting after a failure. An answer
// is reused for a quarter of a second and concurrent callers share one look, so that probes
// cost the database little. Thread-safe.
class TDemoReadiness {
 public:
  TDemoReadiness(std::string driver, std::string connectionString);
  ~TDemoReadiness();
  bool Ready();

 private:
  std::string FDriverName;
  std::string FConnectionString;
  std::mutex FMutex;
  std::unique_ptr<TSqlDriver> FDriver;
  std::chrono::steady_clock::time_point FAt{};
  bool FReady = false;
};

// sd_notify wrappers: nothing happens when the process was not started by systemd with
// Type=notify (no NOTIFY_SOCKET).
void DemoNotifyReady(const std::string& status);
void DemoNotifyStopping();
