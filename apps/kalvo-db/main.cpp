// kalvo-db: creates a security database (the default schema and a first administrator), checks
// a sign-in against it and prints its audit log.
//
//   kalvo-db init  (--db PATH | --pg CONNINFO)
//   kalvo-db login (--db PATH | --pg CONNINFO) --user NAME      (the password is read from stdin)
//   kalvo-db audit (--db PATH | --pg CONNINFO) [--since TIME] [--json]
//   kalvo-db sql   (--db PATH | --pg CONNINFO) [--as ACTOR] --sql STATEMENT
//   kalvo-db export, kalvo-db import: see Bulk.cpp
//
// audit prints the rows oldest first, one per line (time, actor, action, subject, details; "-"
// for no actor or subject), or with --json one JSON array of objects; TIME is UTC, YYYY-MM-DD or
// YYYY-MM-DDTHH:MM[:SS]. It adds the audit trail to a database made before it existed.
//
// sql runs the operator's one statement with its changes recorded in the audit log under ACTOR
// (default "kalvo-db"); the database refuses changes to the security tables from a tool that can't
// name its actor (the sqlite3 shell, say). Result rows are printed one per line, columns by "|".
//
// The administrator's password comes from KALVO_ADMIN_PASSWORD or is generated and printed once;
// there is no built-in password. Exit status: 0 success, 1 refused or failed, 2 bad usage.
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "apps/kalvo-db/Bulk.h"
#include "core-contract/AuditTrail.h"
#include "core-contract/GroupBindary.h"
#include "core-contract/Schema.h"
#include "core-contract/SecurityManager.h"
#include "core-contract/UserBindary.h"
#include "platform/db/SqlConnection.h"

namespace {

constexpr const char* kAdminName = "admin";
constexpr const char* kAdminGroup = "Administrators";
// The same name the demo ties its Security Settings button to, so a database made here serves it.
constexpr const char* kAdminPermission = "Security Administration";

int Usage() {
  std::cerr << "usage: kalvo-db init (--db PATH | --pg CONNINFO)\n"
               "       kalvo-db login (--db PATH | --pg CONNINFO) --user NAME  < password\n"
               "       kalvo-db audit (--db PATH | --pg CONNINFO) [--since TIME] [--json]\n"
               "       kalvo-db sql (--db PATH | --pg CONNINFO) [--as ACTOR] --sql STATEMENT\n"
               "       kalvo-db export (--db PATH | --pg CONNINFO) --out DIR [--with-hashes]\n"
               "       kalvo-db import (--db PATH | --pg CONNINFO) DIR [--dry-run]\n"
               "                       [--remove-missing] [--report FILE]\n";
  return 2;
}

int Init(TSQLConnection& db) {
  // A demo or another init starting on the same database waits until the administrator is in.
  vexcore::TSecuritySetupLock lock(&db);
  db.SetAuditActor("kalvo-db");
  vexcore::CreateSecuritySchema(&db);
  TComponent owner(nullptr);
  auto* manager = new TvexSecurityManager(&owner);
  vexcore::WireSecurityManager(manager, &db, &owner);

  const char* given = std::getenv("KALVO_ADMIN_PASSWORD");
  const bool generated = !given || !*given;
  std::string password = generated ? TvexPasswordHasher::Generate() : std::string(given);
  vexcore::AddUser(manager, kAdminName, "Administrator", password);
  vexcore::AddGroupRecord(manager, kAdminGroup, "Administrators of the security settings");
  vexcore::AddPermissionRecord(manager, kAdminPermission);
  manager->GroupBindary()->GroupPermissions()->AddPermission(kAdminGroup, kAdminPermission);
  manager->GroupBindary()->GroupMembershipBindary()->AddMember(kAdminName, kAdminGroup);

  std::cout << "Created the security schema and the administrator '" << kAdminName << "' (group "
            << kAdminGroup << ", permission " << kAdminPermission << ").\n";
  if (generated)
    std::cout << "Generated password (shown only now): " << password << "\n";
  else
    std::cout << "Password taken from KALVO_ADMIN_PASSWORD.\n";
  sodium_memzero(password.data(), password.size());
  return 0;
}

int Login(TSQLConnection& db, const std::string& user) {
  std::string password;
  std::getline(std::cin, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  TComponent owner(nullptr);
  auto* manager = new TvexSecurityManager(&owner);
  vexcore::WireSecurityManager(manager, &db, &owner);
  const bool ok = manager->Login(user, password);
  sodium_memzero(password.data(), password.size());
  if (!ok) {
    std::cout << manager->LastLoginMessage() << "\n";
    return 1;
  }
  std::cout << "Signed in as " << manager->UserName() << ".\n";
  return 0;
}

int Audit(TSQLConnection& db, const std::string& since, bool json) {
  if (!vexcore::HasSecuritySchema(&db)) {
    std::cerr << "kalvo-db: The database holds no security schema.\n";
    return 1;
  }
  if (!vexcore::HasAuditTrail(&db)) vexcore::InstallAuditTrail(&db);
  vexcore::TAuditFilter filter;
  filter.Since = since;
  std::vector<vexcore::TAuditEntry> rows;
  constexpr long long kPage = 1000;
  for (long long offset = 0;; offset += kPage) {
    std::vector<vexcore::TAuditEntry> page = vexcore::ReadAuditLog(&db, filter, offset, kPage);
    rows.insert(rows.end(), page.begin(), page.end());
    if (static_cast<long long>(page.size()) < kPage) break;
  }
  std::reverse(rows.begin(), rows.end());
  if (json) {
    nlohmann::json out = nlohmann::json::array();
    for (const vexcore::TAuditEntry& e : rows) {
      nlohmann::json details = nlohmann::json::parse(e.Details, nullptr, false);
      out.push_back({{"id", e.Id},
                     {"time", e.Time},
                     {"actor", e.Actor},
                     {"action", e.Action},
                     {"subject", e.Subject},
                     {"details", details.is_discarded() ? nlohmann::json(e.Details) : details}});
    }
    std::cout << out.dump(2) << "\n";
    return 0;
  }
  const auto orDash = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
  for (const vexcore::TAuditEntry& e : rows)
    std::cout << e.Time << "  " << orDash(e.Actor) << "  " << e.Action << "  " << orDash(e.Subject)
              << "  " << e.Details << "\n";
  return 0;
}

int Sql(TSQLConnection& db, const std::string& actor, const std::string& statement) {
  db.SetAuditActor(actor.empty() ? "kalvo-db" : actor);
  if (db.Driver() == "sqlite") db.ExecSQL("PRAGMA foreign_keys = ON");
  for (const TSqlRow& row : db.Select(statement)) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c) line += '|';
      line += row[c].ToString();
    }
    std::cout << line << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || sodium_init() < 0) return Usage();
  const std::string command = argv[1];
  if (command == "export" || command == "import") return BulkCommand(argc, argv);
  std::string driver, target, user, since, actor, statement;
  bool json = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--json") {
      json = true;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    if (arg == "--db") {
      driver = "sqlite";
      target = argv[++i];
    } else if (arg == "--pg") {
      driver = "postgresql";
      target = argv[++i];
    } else if (arg == "--user") {
      user = argv[++i];
    } else if (arg == "--since") {
      since = argv[++i];
    } else if (arg == "--as") {
      actor = argv[++i];
    } else if (arg == "--sql") {
      statement = argv[++i];
    } else {
      return Usage();
    }
  }
  if (driver.empty() || target.empty()) return Usage();
  try {
    TSQLConnection db(nullptr);
    db.SetDriver(driver);
    db.SetConnectionString(target);
    if (command == "init") return Init(db);
    if (command == "login" && !user.empty()) return Login(db, user);
    if (command == "audit" && user.empty()) return Audit(db, since, json);
    if (command == "sql" && !statement.empty()) return Sql(db, actor, statement);
    return Usage();
  } catch (const Exception& e) {
    // One line: libpq puts its hint on a line of its own.
    std::string line;
    for (char c : e.Message()) {
      const bool blank = c == '\n' || c == '\r' || c == '\t' || c == ' ';
      if (!blank)
        line += c;
      else if (!line.empty() && line.back() != ' ')
        line += ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::cerr << "kalvo-db: " << line << "\n";
    return 1;
  }
}
