// SPDX-License-Identifier: Apache-2.0
// kalvo-db export and import (see Bulk.h and core-contract/BulkTransfer.h).
//
//   kalvo-db export (--db PATH | --pg CONNINFO) --out DIR [--with-hashes]
//   kalvo-db import (--db PATH | --pg CONNINFO) DIR [--dry-run] [--remove-missing] [--report FILE]
//                   [--as USER]
//
// --as USER imports in USER's name (the audit rows name them) and within their rights: a full
// administrator imports anything; a group manager only memberships and group grants of the groups
// they manage, as the security core judges any manager's change (TvexSecurityManager, delegated
// administration); every other row is refused, and with it the whole import.
// import prints the plan (per file: added, changed, removed, unchanged, refused; then each row that
// is not unchanged), and unless --dry-run or a row is refused applies it in one transaction. The
// administration permission it keeps held is the one kalvo-db init grants.
#include "apps/kalvo-db/Bulk.h"

#include <iostream>
#include <string>

#include "apps/kalvo-db/Cli.h"
#include <kalvo/core-contract/Bindary.h>
#include <kalvo/core-contract/BulkTransfer.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/db/SqlConnection.h>

namespace {

constexpr const char* kAdminPermission = "Security Administration";

int BulkUsage() {
  std::cerr << "usage: kalvo-db export (--db PATH | --pg CONNINFO) --out DIR [--with-hashes]\n"
               "       kalvo-db import (--db PATH | --pg CONNINFO) DIR [--dry-run] "
               "[--remove-missing] [--report FILE] [--as USER]\n";
  return 2;
}

}  // namespace

int BulkCommand(int argc, char** argv) {
  const std::string command = argv[1];
  const bool exporting = command == "export";
  CLI::App app;
  std::string out, dir, report, as;
  bool withHashes = false, dryRun = false, removeMissing = false;
  TDatabaseOptions where(app);
  if (exporting) {
    app.add_option("--out", out)->required()->check(NotEmpty());
    app.add_flag("--with-hashes", withHashes);
  } else {
    app.add_option("DIR", dir)->required()->check(NotEmpty());
    app.add_flag("--dry-run", dryRun);
    app.add_flag("--remove-missing", removeMissing);
    app.add_option("--report", report);
    app.add_option("--as", as)->check(NotEmpty());
  }
  if (!ParseArguments(app, argc, argv, 2)) return BulkUsage();
  try {
    TSQLConnection db(nullptr);
    where.Configure(db);
    if (!kalvo::core::HasSecuritySchema(&db)) {
      std::cerr << "kalvo-db: The database holds no security schema.\n";
      return 1;
    }
    // An older database gets the columns the files carry (end times) first.
    kalvo::core::EnsureSecuritySchema(&db);
    if (exporting) {
      kalvo::core::TExportOptions options;
      options.WithHashes = withHashes;
      for (const auto& [file, rows] : kalvo::core::ExportSecurityCsv(&db, out, options))
        std::cout << file << ": " << rows << " rows\n";
      return 0;
    }
    kalvo::core::TImportOptions options;
    options.RemoveMissing = removeMissing;
    options.AdministrationPermission = kAdminPermission;
    options.Actor = "kalvo-db";
    // The core judges the rows as it judges the acting user's writes from a page.
    TComponent owner(nullptr);
    if (!as.empty()) {
      auto* manager = new TvexSecurityManager(&owner);
      manager->SetAdministrationPermission(kAdminPermission);
      kalvo::core::WireSecurityManager(manager, &db, &owner);
      if (!kalvo::core::KnownOrUnchecked(manager->UserBindary(), as)) {
        std::cerr << "kalvo-db: The user \"" << as << "\" does not exist.\n";
        return 1;
      }
      manager->SetActingUser(as);
      options.Actor = as;
      options.Judge = [manager](const std::string& file, const std::string& first,
                                const std::string& second) -> std::string {
        if (!manager->DelegatedScope()) return {};
        if (file == "memberships.csv") return manager->MemberChangeRefusal(second, first);
        if (file == "group_grants.csv") return manager->GroupGrantRefusal(first, second);
        return TvexSecurityManager::kFullAdministratorOnlyMessage;
      };
    }
    const kalvo::core::TImportPlan plan = kalvo::core::ImportSecurityCsv(&db, dir, options, dryRun);
    kalvo::core::DescribeImport(plan, std::cout);
    if (!report.empty()) kalvo::core::WriteImportReport(plan, report);
    if (plan.Refused()) {
      std::cout << "Nothing was changed: rows were refused.\n";
      return 1;
    }
    if (dryRun) {
      std::cout << "Dry run: nothing was changed.\n";
      return 0;
    }
    std::cout << "Applied as batch " << plan.BatchId << ".\n";
    if (!plan.UsersWithoutPassword.empty())
      std::cout << plan.UsersWithoutPassword.size()
                << " new users have no password yet; set one with the administration pages.\n";
    return 0;
  } catch (const Exception& e) {
    std::cerr << "kalvo-db: " << e.Message() << "\n";
    return 1;
  }
}
