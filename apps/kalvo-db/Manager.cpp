// SPDX-License-Identifier: Apache-2.0
#include "apps/kalvo-db/Manager.h"

#include <iostream>
#include <string>
#include <vector>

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
  if (argc < 3) return Usage();
  const std::string action = argv[2];
  if (action != "add" && action != "remove") return Usage();
  std::string driver, target;
  std::vector<std::string> names;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--db" || arg == "--pg") {
      if (i + 1 >= argc) return Usage();
      driver = arg == "--db" ? "sqlite" : "postgresql";
      target = argv[++i];
    } else if (arg.rfind("-", 0) == 0) {
      return Usage();
    } else {
      names.push_back(arg);
    }
  }
  if (driver.empty() || target.empty() || names.size() != 2) return Usage();
  try {
    TSQLConnection db(nullptr);
    db.SetDriver(driver);
    db.SetConnectionString(target);
    return Run(db, action == "add", names[0], names[1]);
  } catch (const Exception& e) {
    std::cerr << "kalvo-db: " << OneLine(e.Message()) << "\n";
  }
  return 1;
}
