// SPDX-License-Identifier: Apache-2.0
#include "apps/kalvo-db/Manager.h"

#include <iostream>
#include <string>

#include "apps/kalvo-db/Cli.h"
#include "apps/kalvo-db/OneLine.h"
#include <kalvo/core-contract/Schema.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/platform/db/SqlConnection.h>

namespace {

int Usage() {
  std::cerr << "usage:" << (kManagerUsage + 6);
  return 2;
}

int Run(TSQLConnection& db, bool adding, const std::string& group, const std::string& user) {
  db.Open();
  if (!kalvo::core::HasSecuritySchema(&db)) {
    std::cerr << "kalvo-db: The database holds no security schema.\n";
    return 1;
  }
  db.SetAuditActor("kalvo-db");
  kalvo::core::EnsureSecuritySchema(&db);
  TComponent owner(nullptr);
  auto* manager = new TvexSecurityManager(&owner);
  kalvo::core::WireSecurityManager(manager, &db, &owner);
  if (adding) {
    const bool added = manager->AddGroupManager(group, user);
    std::cout << (added ? "'" + user + "' now manages the group '" + group + "'.\n"
                        : "'" + user + "' already manages the group '" + group + "'.\n");
  } else {
    const bool removed = manager->RemoveGroupManager(group, user);
    std::cout << (removed ? "'" + user + "' no longer manages the group '" + group + "'.\n"
                          : "'" + user + "' does not manage the group '" + group + "'.\n");
  }
  return 0;
}

}  // namespace

int ManagerCommand(int argc, char** argv) {
  CLI::App app;
  std::string action, group, user;
  TDatabaseOptions where(app);
  app.add_option("action", action)->required()->check(CLI::IsMember({"add", "remove"}));
  app.add_option("GROUP", group)->required();
  app.add_option("USER", user)->required();
  if (!ParseArguments(app, argc, argv, 2)) return Usage();
  try {
    TSQLConnection db(nullptr);
    where.Configure(db);
    return Run(db, action == "add", group, user);
  } catch (const Exception& e) {
    std::cerr << "kalvo-db: " << OneLine(e.Message()) << "\n";
  }
  return 1;
}
