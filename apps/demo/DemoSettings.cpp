#include "apps/demo/DemoSettings.h"

#include "core-contract/SqlSignInThrottle.h"
#include "platform/db/SqlConnection.h"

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
}
