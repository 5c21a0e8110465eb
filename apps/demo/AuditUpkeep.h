// SPDX-License-Identifier: Apache-2.0
// The demo server's care of the audit log: the chain checked at start, old rows pruned on a timer.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

struct TDemoSettings;

// Checks the audit log's hash chain through the settings' pool and prints the verdict on standard
// output ("Audit log: The audit log's chain holds (...)."). A broken chain throws
// std::runtime_error naming the first bad row, unless AcceptBrokenAuditLog, when it prints
// "WARNING: the audit log was tampered with: ..." to standard error and goes on.
void CheckDemoAuditLog(const TDemoSettings& settings);

// On a thread of its own until destroyed: every minute writes the counted failed sign-ins of the
// minutes that are over (so that a quiet server's log shows them too), and with
// AuditRetentionDays > 0 prunes once at construction and then every hour. Every minute too (and
// once at construction) it removes the grants and memberships whose end time has passed
// (ExpirySweep.h; several servers may do so at once). Errors go to standard error; the next round
// tries again.
class TAuditPruner {
 public:
  explicit TAuditPruner(const TDemoSettings& settings);
  ~TAuditPruner();
  TAuditPruner(const TAuditPruner&) = delete;
  TAuditPruner& operator=(const TAuditPruner&) = delete;

 private:
  void PruneOnce();
  void FlushOnce();
  void SweepOnce();
  const TDemoSettings& FSettings;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FStop = false;
  std::thread FThread;
};
