#include "platform/db/ConnectionPool.h"

#include <iostream>

#include "platform/db/SqlConnection.h"

long long TSqlPoolShared::Version() const {
  std::lock_guard lock(FMutex);
  return FVersion;
}

long long TSqlPoolShared::Bump() {
  std::lock_guard lock(FMutex);
  return ++FVersion;
}

bool TSqlPoolShared::EnterWrite(std::chrono::milliseconds wait) {
  std::unique_lock lock(FMutex);
  if (!FTurn.wait_for(lock, wait, [&] { return !FWriting; })) return false;
  FWriting = true;
  return true;
}

void TSqlPoolShared::LeaveWrite() noexcept {
  {
    std::lock_guard lock(FMutex);
    FWriting = false;
  }
  FTurn.notify_one();
}

TSqlConnectionPool::TSqlConnectionPool(std::string driver, std::string connectionString,
                                       int maxSize, std::chrono::milliseconds wait)
    : FDriver(std::move(driver)),
      FConnectionString(std::move(connectionString)),
      FMaxSize(maxSize),
      FWait(wait) {
  if (FMaxSize < 1) throw EDatabaseError("The pool size must be at least 1");
  CreateSqlDriver(FDriver);  // an unknown driver name fails here rather than at the first page
}

TSqlConnectionPool::~TSqlConnectionPool() {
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
    Log(FDriver + ": " + e.Message());
    throw EDatabaseUnavailable(kDatabaseUnavailableMessage);
  }
}

std::unique_ptr<TSqlDriver> TSqlConnectionPool::Acquire() {
  {
    std::unique_lock lock(FMutex);
    const bool got =
        FReturned.wait_for(lock, FWait, [&] { return !FIdle.empty() || FOpen < FMaxSize; });
    if (!got) {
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
