// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/db/ConnectionPool.h>

#include <iostream>

#include <kalvo/platform/classes/Metrics.h>
#include <kalvo/platform/db/SqlConnection.h>

TSqlPoolShared::TSqlPoolShared(std::string driver, std::string connectionString)
    : FDriver(std::move(driver)), FConnectionString(std::move(connectionString)) {}

TSqlPoolShared::~TSqlPoolShared() = default;

long long TSqlPoolShared::WatchedLocked() {
  if (FWatcherFailed) return -1;
  try {
    if (!FWatcher) {
      FWatcher = CreateSqlDriver(FDriver);
      FWatcher->Connect(FConnectionString, 1000);
    }
    return FWatcher->DataVersion();
  } catch (const EDatabaseError&) {
    // Without a watcher every look is a change: tables re-read rather than miss a commit.
    FWatcher.reset();
    FWatcherFailed = true;
    return -1;
  }
}

long long TSqlPoolShared::Version() {
  std::lock_guard lock(FMutex);
  const long long watched = WatchedLocked();
  if (watched < 0 || watched != FWatched) {
    FWatched = watched;
    ++FVersion;
  }
  return FVersion;
}

long long TSqlPoolShared::Committed() {
  std::lock_guard lock(FMutex);
  // Read before counting: a commit from elsewhere that slipped in before this read is then
  // covered by this count, one after it by the watcher at the next look.
  FWatched = WatchedLocked();
  return ++FVersion;
}

bool TSqlPoolShared::EnterWrite(std::chrono::milliseconds wait) {
  std::unique_lock lock(FTurnMutex);
  if (!FTurn.wait_for(lock, wait, [&] { return !FWriting; })) return false;
  FWriting = true;
  return true;
}

void TSqlPoolShared::LeaveWrite() noexcept {
  {
    std::lock_guard lock(FTurnMutex);
    FWriting = false;
  }
  FTurn.notify_one();
}

TSqlConnectionPool::TSqlConnectionPool(std::string driver, std::string connectionString,
                                       int maxSize, std::chrono::milliseconds wait)
    : FDriver(std::move(driver)),
      FConnectionString(std::move(connectionString)),
      FMaxSize(maxSize),
      FWait(wait),
      FShared(std::make_shared<TSqlPoolShared>(FDriver, FConnectionString)) {
  if (FMaxSize < 1) throw EDatabaseError("The pool size must be at least 1");
  CreateSqlDriver(FDriver);  // an unknown driver name fails here rather than at the first page
  IWGaugeMetric("kalvo_db_pool_connections", this, [this] {
    std::lock_guard lock(FMutex);
    return std::vector<std::pair<std::string, double>>{
        {IWMetricLabels({{"state", "in-use"}}), FLent},
        {IWMetricLabels({{"state", "open"}}), FOpen},
        {IWMetricLabels({{"state", "max"}}), FMaxSize}};
  });
}

TSqlConnectionPool::~TSqlConnectionPool() {
  IWGaugeMetric("kalvo_db_pool_connections", this, nullptr);
  for (auto& d : FIdle) d->Disconnect();
}

int TSqlConnectionPool::Open() const {
  std::lock_guard lock(FMutex);
  return FOpen;
}

int TSqlConnectionPool::InUse() const {
  std::lock_guard lock(FMutex);
  return FLent;
}

void TSqlConnectionPool::SetLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(FMutex);
  FLog = std::move(sink);
}

void TSqlConnectionPool::Log(const std::string& line) const {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard lock(FMutex);
    sink = FLog;
  }
  if (sink)
    sink(line);
  else
    std::cerr << line << std::endl;
}

void TSqlConnectionPool::Connect(TSqlDriver& driver) const {
  try {
    driver.Connect(FConnectionString, FBusyTimeout);
  } catch (const EDatabaseError& e) {
    IWCountMetric("kalvo_db_errors_total", IWMetricLabels({{"kind", "unavailable"}}));
    Log(FDriver + ": " + e.Message());
    throw EDatabaseUnavailable(kDatabaseUnavailableMessage);
  }
}

std::unique_ptr<TSqlDriver> TSqlConnectionPool::Acquire() {
  {
    std::unique_lock lock(FMutex);
    const auto free = [&] { return !FIdle.empty() || FOpen < FMaxSize; };
    const bool waited = !free();
    const auto since = std::chrono::steady_clock::now();
    const bool got = FReturned.wait_for(lock, FWait, free);
    if (waited) {
      IWCountMetric("kalvo_db_pool_waits_total");
      IWObserveMetric(
          "kalvo_db_pool_wait_seconds", "",
          std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count());
    }
    if (!got) {
      IWCountMetric("kalvo_db_errors_total", IWMetricLabels({{"kind", "busy"}}));
      lock.unlock();
      Log(FDriver + ": all " + std::to_string(FMaxSize) + " pooled connections stayed in use");
      throw EDatabaseBusy(kDatabaseBusyMessage);
    }
    ++FLent;
    if (!FIdle.empty()) {
      std::unique_ptr<TSqlDriver> d = std::move(FIdle.back());
      FIdle.pop_back();
      return d;
    }
    ++FOpen;  // reserved before connecting, so that the cap holds while we connect
  }
  std::unique_ptr<TSqlDriver> d;
  try {
    d = CreateSqlDriver(FDriver);
    d->JoinPool(FShared);
    Connect(*d);
  } catch (...) {
    {
      std::lock_guard lock(FMutex);
      --FOpen;
      --FLent;
    }
    FReturned.notify_one();
    throw;
  }
  return d;
}

void TSqlConnectionPool::Release(std::unique_ptr<TSqlDriver> driver) noexcept {
  if (!driver) return;
  // A transaction left open would hand its locks and half its writes to the next borrower.
  driver->Rollback();
  const bool keep = driver->Connected();
  if (!keep) driver.reset();
  {
    std::lock_guard lock(FMutex);
    --FLent;
    if (keep)
      FIdle.push_back(std::move(driver));
    else
      --FOpen;
  }
  FReturned.notify_one();
}
