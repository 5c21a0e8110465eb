// SPDX-License-Identifier: Apache-2.0
#include "apps/demo/DemoSettings.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "apps/demo/DemoDatabase.h"
#include <kalvo/core-contract/DeviceCookie.h>
#include <kalvo/core-contract/SqlSessionRecords.h>
#include <kalvo/core-contract/SqlSignInThrottle.h>
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/ScopeExit.h>
#include <kalvo/platform/db/ConnectionPool.h>
#include <kalvo/platform/db/SqlConnection.h>

TDemoSettings& DemoSettings() {
  static TDemoSettings settings;
  return settings;
}

void MakeSignInThrottle(TDemoSettings& settings) {
  settings.Throttle.reset();
  settings.ThrottleConnection = std::make_shared<TSQLConnection>(nullptr);
  if (settings.Pool) {
    settings.ThrottleConnection->SetPool(settings.Pool);
  } else {
    settings.ThrottleConnection->SetDriver(settings.Driver);
    settings.ThrottleConnection->SetConnectionString(settings.ConnectionString);
  }
  settings.Throttle = std::make_shared<TvexSqlSignInThrottle>(settings.ThrottleConnection.get());
  settings.Sessions.reset();
  settings.SessionConnection = std::make_shared<TSQLConnection>(nullptr);
  if (settings.Pool) {
    settings.SessionConnection->SetPool(settings.Pool);
  } else {
    settings.SessionConnection->SetDriver(settings.Driver);
    settings.SessionConnection->SetConnectionString(settings.ConnectionString);
  }
  settings.Sessions = std::make_shared<TvexSqlSessionRecords>(settings.SessionConnection.get());
}

void MakeDeviceCookie(TDemoSettings& settings) {
  TvexDeviceCookie::TKey key;
  if (!settings.DeviceKeyFile.empty()) {
    std::ifstream in(settings.DeviceKeyFile, std::ios::binary);
    if (!in) throw Exception("Can't read the device key file " + settings.DeviceKeyFile + ".");
    std::ostringstream text;
    text << in.rdbuf();
    key = TvexDeviceCookie::KeyFromText(text.str());
  } else {
    TSQLConnection connection(nullptr);
    connection.SetPool(settings.Pool);
    TSQLConnection::TOperationScope borrowed(&connection);
    key = TvexDeviceCookie::SharedDeviceKey(&connection);
  }
  settings.DeviceCookie = std::make_shared<TvexDeviceCookie>(key);
}

int DefaultPoolSize(const std::string& driver) {
  if (driver == "postgresql") return 10;
  return std::clamp(2 * static_cast<int>(std::thread::hardware_concurrency()), 4, 32);
}

bool OpenDemoDatabase(TDemoSettings& settings) {
  settings.Throttle.reset();
  settings.ThrottleConnection.reset();
  settings.Sessions.reset();
  settings.SessionConnection.reset();
  const int size = settings.PoolSize > 0 ? settings.PoolSize : DefaultPoolSize(settings.Driver);
  settings.Pool =
      std::make_shared<TSqlConnectionPool>(settings.Driver, settings.ConnectionString, size);
  settings.Pool->SetBusyTimeout(settings.BusyTimeout);
  bool created = false;
  // At start-up the operator is the one to hear why the database can't be reached: the reason
  // the pool would only log becomes the error itself.
  {
    std::string reason;
    // The pool logs to standard error again once the setup is over.
    TScopeExit logBack([pool = settings.Pool.get()] { pool->SetLogSink(nullptr); });
    settings.Pool->SetLogSink([&reason](const std::string& line) { reason = line; });
    try {
      TSQLConnection setup(nullptr);
      setup.SetPool(settings.Pool);
      TSQLConnection::TOperationScope borrowed(&setup);
      created = PrepareDemoDatabase(&setup);
    } catch (const EDatabaseUnavailable&) {
      if (reason.empty()) throw;
      throw EDatabaseError(reason);
    }
  }
  MakeSignInThrottle(settings);
  MakeDeviceCookie(settings);
  MakeSecondFactorKey(settings);
  return created;
}

void MakeSecondFactorKey(TDemoSettings& settings) {
  const bool named = !settings.SecondFactorKeyFile.empty() ||
                     std::getenv("KALVO_SECOND_FACTOR_KEY") ||
                     std::getenv("KALVO_SECOND_FACTOR_KEY_FILE");
  const bool sqlite = settings.Driver == "sqlite" && !settings.ConnectionString.empty() &&
                      settings.ConnectionString != ":memory:";
  if (!named && !sqlite) {
    settings.SecondFactorKey.reset();
    return;
  }
  settings.SecondFactorKey = TvexSecondFactor::LoadKey(
      settings.SecondFactorKeyFile, sqlite ? settings.ConnectionString + ".second-factor-key" : "");
}
