// SPDX-License-Identifier: Apache-2.0
#include "apps/kalvo-db/Totp.h"

#include <iostream>
#include <string>

#include "apps/kalvo-db/Cli.h"
#include "apps/kalvo-db/OneLine.h"
#include <kalvo/core-contract/Schema.h>
#include <kalvo/core-contract/SecondFactor.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/db/SqlConnection.h>

namespace {

int Usage() {
  std::cerr << "usage:" << (kTotpUsage + 6);
  return 2;
}

}  // namespace

int TotpCommand(int argc, char** argv) {
  CLI::App app;
  std::string action, user;
  TDatabaseOptions where(app);
  app.add_option("action", action)->required()->check(CLI::IsMember({"enroll", "reset"}));
  app.add_option("USER", user)->required();
  if (!ParseArguments(app, argc, argv, 2)) return Usage();
  try {
    TSQLConnection db(nullptr);
    where.Configure(db);
    db.Open();
    if (!kalvo::core::HasSecuritySchema(&db)) {
      std::cerr << "kalvo-db: The database holds no security schema.\n";
      return 1;
    }
    // Older databases gain the second factor's tables here as at a server's start.
    kalvo::core::EnsureSecuritySchema(&db);
    db.SetAuditActor("kalvo-db");
    const TvexSecondFactor::TKey key = TvexSecondFactor::LoadKey(
        "", where.Driver() == "sqlite" ? where.Target() + ".second-factor-key" : std::string());
    TComponent owner(nullptr);
    auto* manager = new TvexSecurityManager(&owner);
    kalvo::core::WireSecurityManager(manager, &db, &owner);
    TvexSecondFactor factor(manager, key);
    if (action == "enroll") {
      std::cout << factor.EnrollConfirmed(user).Uri << "\n";
      return 0;
    }
    if (!factor.Reset(user)) {
      std::cerr << "kalvo-db: The user '" << user << "' has no second factor.\n";
      return 1;
    }
    std::cout << "Reset the second factor of '" << user << "'; its sessions end.\n";
    return 0;
  } catch (const Exception& e) {
    std::cerr << "kalvo-db: " << OneLine(e.Message()) << "\n";
  } catch (const std::exception& e) {
    std::cerr << "kalvo-db: " << OneLine(e.what()) << "\n";
  }
  return 1;
}
