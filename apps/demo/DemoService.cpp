// SPDX-License-Identifier: Apache-2.0
#include "apps/demo/DemoService.h"

#include <systemd/sd-daemon.h>

#include <kalvo/platform/db/SqlConnection.h>

TDemoReadiness::TDemoReadiness(std::string driver, std::string connectionString)
    : FDriverName(std::move(driver)), FConnectionString(std::move(connectionString)) {}

TDemoReadiness::~TDemoReadiness() = default;

bool TDemoReadiness::Ready() {
  std::lock_guard lock(FMutex);
  const auto now = std::chrono::steady_clock::now();
  if (now - FAt < std::chrono::milliseconds(250)) return FReady;
  try {
    if (!FDriver) FDriver = CreateSqlDriver(FDriverName);
    if (!FDriver->Connected()) FDriver->Connect(FConnectionString, 1000);
    FDriver->Execute("SELECT 1", {}, nullptr);
    FReady = true;
  } catch (...) {
    // The next look connects afresh: a connection that failed once is not trusted again.
    if (FDriver) FDriver->Disconnect();
    FReady = false;
  }
  FAt = std::chrono::steady_clock::now();
  return FReady;
}

void DemoNotifyReady(const std::string& status) {
  sd_notifyf(0, "READY=1\nSTATUS=%s\nMAINPID=%lu", status.c_str(),
             static_cast<unsigned long>(getpid()));
}

void DemoNotifyStopping() { sd_notify(0, "STOPPING=1\nSTATUS=Draining"); }
