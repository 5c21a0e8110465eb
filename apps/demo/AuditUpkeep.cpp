// SPDX-License-Identifier: Apache-2.0
#include "apps/demo/AuditUpkeep.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>

#include "apps/demo/DemoSettings.h"
#include <kalvo/core-contract/AuditChain.h>
#include <kalvo/core-contract/AuditTrail.h>
#include <kalvo/core-contract/ExpirySweep.h>
#include <kalvo/platform/db/ConnectionPool.h>
#include <kalvo/platform/db/SqlConnection.h>

void CheckDemoAuditLog(const TDemoSettings& settings) {
  TSQLConnection c(nullptr);
  c.SetPool(settings.Pool);
  const kalvo::core::TAuditVerdict v = kalvo::core::VerifyAuditChain(&c);
  if (v.Intact) {
    std::printf("Audit log: %s Head hash %s.\n", v.Message.c_str(), v.HeadHash.c_str());
    return;
  }
  const std::string what = "the audit log was tampered with: " + v.Message;
  if (!settings.AcceptBrokenAuditLog)
    throw std::runtime_error(what +
                             " Not serving; check the database (kalvo-db audit --verify), "
                             "or start with --accept-broken-audit-log to serve anyway.");
  std::fprintf(stderr, "kalvo-demo: WARNING: %s Serving anyway (--accept-broken-audit-log).\n",
               what.c_str());
}

TAuditPruner::TAuditPruner(const TDemoSettings& settings) : FSettings(settings) {
  if (settings.AuditRetentionDays > 0) PruneOnce();
  SweepOnce();
  FThread = std::thread([this] {
    std::unique_lock<std::mutex> lock(FLock);
    for (int round = 1; !FWake.wait_for(lock, std::chrono::minutes(1), [this] { return FStop; });
         ++round) {
      lock.unlock();
      FlushOnce();
      SweepOnce();
      if (FSettings.AuditRetentionDays > 0 && round % 60 == 0) PruneOnce();
      lock.lock();
    }
  });
}

TAuditPruner::~TAuditPruner() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStop = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TAuditPruner::FlushOnce() {
  try {
    TSQLConnection c(nullptr);
    c.SetPool(FSettings.Pool);
    kalvo::core::FlushSignInCounts(&c);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kalvo-demo: writing the counted sign-ins failed: %s\n", e.what());
  }
}

void TAuditPruner::SweepOnce() {
  try {
    TSQLConnection c(nullptr);
    c.SetPool(FSettings.Pool);
    const kalvo::core::TExpirySweepResult r = kalvo::core::SweepExpired(&c);
    if (r.Total() > 0)
      std::printf("Expired: %lld user grants, %lld group grants, %lld memberships removed.\n",
                  r.UserGrants, r.GroupGrants, r.Memberships);
    std::fflush(stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kalvo-demo: removing ended grants failed: %s\n", e.what());
  }
}

void TAuditPruner::PruneOnce() {
  try {
    const std::time_t cut =
        std::time(nullptr) - static_cast<std::time_t>(FSettings.AuditRetentionDays) * 86400;
    std::tm utc{};
    gmtime_r(&cut, &utc);
    char before[32];
    std::strftime(before, sizeof before, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
    TSQLConnection c(nullptr);
    c.SetPool(FSettings.Pool);
    c.SetAuditActor("kalvo-demo");
    const long long removed = kalvo::core::PruneAuditLog(&c, before);
    if (removed > 0)
      std::printf("Audit log: pruned %lld rows logged before %s.\n", removed, before);
    std::fflush(stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kalvo-demo: audit log pruning failed: %s\n", e.what());
  }
}
