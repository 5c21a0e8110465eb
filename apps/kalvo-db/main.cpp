// SPDX-License-Identifier: Apache-2.0
// kalvo-db: creates a security database (the default schema and a first administrator), checks
// a sign-in against it and prints its audit log.
//
//   kalvo-db init  (--db PATH | --pg CONNINFO)
//   kalvo-db login (--db PATH | --pg CONNINFO) --user NAME      (the password is read from stdin)
//   kalvo-db audit (--db PATH | --pg CONNINFO) [--since TIME] [--json]
//   kalvo-db audit (--db PATH | --pg CONNINFO) --verify
//   kalvo-db audit (--db PATH | --pg CONNINFO) --prune-before TIME
//   kalvo-db audit --pg CONNINFO --separate-owner ROLE --app-role ROLE   (as a superuser)
//   kalvo-db sql   (--db PATH | --pg CONNINFO) [--as ACTOR] --sql STATEMENT
//   kalvo-db set-password (--db PATH | --pg CONNINFO) USER [--password-env NAME] [--must-change]
//                                                                          (SetPassword.h)
//   kalvo-db manager add|remove (--db PATH | --pg CONNINFO) GROUP USER  (Manager.h)
//   kalvo-db export, kalvo-db import: see Bulk.cpp
//   kalvo-db grant, kalvo-db revoke, kalvo-db member: see Grants.h
//
// audit prints the rows oldest first, one per line (time, actor, action, subject, details; "-"
// for no actor or subject; outside text escaped as in the server log, so that no name can start
// a line of its own), or with --json one JSON array of objects (non-ASCII as \u escapes); TIME is
// UTC, YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS]. It adds the audit trail to a database made before it
// existed. --verify checks the log's hash chain and prints the verdict (exit status 1 and the
// first bad row when it is broken); --prune-before removes the rows logged before TIME through
// the recorded pruning step (AuditChain.h). --separate-owner gives the log and its chain to a role
// of their own, leaving the servers' role (--app-role) reading and appending through the owner's
// functions only; run it again after an upgrade to bring the log's part of the schema up to date.
//
// sql runs the operator's one statement with its changes recorded in the audit log under ACTOR
// (default "kalvo-db"), refused like any other write when it would leave no enabled user holding
// the database's administration permission; the database refuses changes to the security tables
// from a tool that can't name its actor (the sqlite3 shell, say). It refuses statements that name
// the audit log or its chain, triggers, functions, rules or the actor setting, and dynamic SQL:
// the log is changed by the triggers alone. Result rows are printed one per line, columns by "|".
//
// The administrator's password comes from KALVO_ADMIN_PASSWORD or is generated and printed once;
// there is no built-in password. Exit status: 0 success, 1 refused or failed, 2 bad usage.
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "apps/kalvo-db/Bulk.h"
#include "apps/kalvo-db/Cli.h"
#include "apps/kalvo-db/Grants.h"
#include "apps/kalvo-db/Manager.h"
#include "apps/kalvo-db/OneLine.h"
#include "apps/kalvo-db/SetPassword.h"
#include "apps/kalvo-db/Totp.h"
#include <kalvo/core-contract/AuditChain.h>
#include <kalvo/core-contract/AuditTrail.h>
#include <kalvo/core-contract/GroupBindary.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/platform/classes/LogEscape.h>
#include <kalvo/platform/db/SqlConnection.h>

namespace {

constexpr const char* kAdminName = "admin";
constexpr const char* kAdminGroup = "Administrators";
// The same name the demo ties its Security Settings button to, so a database made here serves it.
constexpr const char* kAdminPermission = "Security Administration";

int Usage() {
  std::cerr << "usage: kalvo-db init (--db PATH | --pg CONNINFO)\n"
               "       kalvo-db login (--db PATH | --pg CONNINFO) --user NAME  < password\n"
               "       kalvo-db audit (--db PATH | --pg CONNINFO) [--since TIME] [--json]\n"
               "       kalvo-db audit (--db PATH | --pg CONNINFO) --verify\n"
               "       kalvo-db audit (--db PATH | --pg CONNINFO) --prune-before TIME\n"
               "       kalvo-db audit --pg CONNINFO --separate-owner ROLE --app-role ROLE\n"
               "       kalvo-db sql (--db PATH | --pg CONNINFO) [--as ACTOR] --sql STATEMENT\n"
               "       kalvo-db export (--db PATH | --pg CONNINFO) --out DIR [--with-hashes]\n"
               "       kalvo-db import (--db PATH | --pg CONNINFO) DIR [--dry-run]\n"
               "                       [--remove-missing] [--report FILE]\n"
            << kSetPasswordUsage << kManagerUsage << kGrantUsage << kTotpUsage;
  return 2;
}

int Init(TSQLConnection& db) {
  // A demo or another init starting on the same database waits until the administrator is in.
  kalvo::core::TSecuritySetupLock lock(&db);
  db.SetAuditActor("kalvo-db");
  kalvo::core::CreateSecuritySchema(&db);
  TComponent owner(nullptr);
  auto* manager = new TvexSecurityManager(&owner);
  kalvo::core::WireSecurityManager(manager, &db, &owner);

  const char* given = std::getenv("KALVO_ADMIN_PASSWORD");
  const bool generated = !given || !*given;
  std::string password = generated ? TvexPasswordHasher::Generate() : std::string(given);
  kalvo::core::AddUser(manager, kAdminName, "Administrator", password);
  kalvo::core::AddGroupRecord(manager, kAdminGroup, "Administrators of the security settings");
  kalvo::core::AddPermissionRecord(manager, kAdminPermission);
  manager->GroupBindary()->GroupPermissions()->AddPermission(kAdminGroup, kAdminPermission);
  manager->GroupBindary()->GroupMembershipBindary()->AddMember(kAdminName, kAdminGroup);
  // Stored with the schema, so that every tool and server guards the same permission.
  kalvo::core::SeedAdministrationPermission(&db, kAdminPermission);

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
  kalvo::core::WireSecurityManager(manager, &db, &owner);
  const bool ok = manager->Login(user, password);
  sodium_memzero(password.data(), password.size());
  if (!ok) {
    std::cout << manager->LastLoginMessage() << "\n";
    return 1;
  }
  std::cout << "Signed in as " << manager->UserName() << ".\n";
  return 0;
}

int Verify(TSQLConnection& db) {
  const kalvo::core::TAuditVerdict v = kalvo::core::VerifyAuditChain(&db);
  if (v.Intact) {
    std::cout << v.Message << " Head hash " << v.HeadHash << ".\n";
    return 0;
  }
  std::cout << "The audit log was tampered with: " << v.Message << "\n";
  return 1;
}

int Prune(TSQLConnection& db, const std::string& before) {
  db.SetAuditActor("kalvo-db");
  const long long removed =
      kalvo::core::PruneAuditLog(&db, kalvo::core::AuditTimeBound(before, false));
  std::cout << "Removed " << removed << " audit rows logged before " << before << ".\n";
  return 0;
}

int Audit(TSQLConnection& db, const std::string& since, bool json, bool verify,
          const std::string& pruneBefore, const std::string& owner, const std::string& appRole) {
  if (!kalvo::core::HasSecuritySchema(&db)) {
    std::cerr << "kalvo-db: The database holds no security schema.\n";
    return 1;
  }
  if (!kalvo::core::HasAuditTrail(&db)) kalvo::core::InstallAuditTrail(&db);
  if (!owner.empty()) {
    kalvo::core::SeparateAuditOwner(&db, owner, appRole);
    std::cout << "The audit log now belongs to " << owner << "; " << appRole
              << " reads it and appends through its functions.\n";
    return 0;
  }
  if (verify) return Verify(db);
  if (!pruneBefore.empty()) return Prune(db, pruneBefore);
  // Failed sign-ins wait for their minute to end; whoever reads the log now sees them too.
  kalvo::core::FlushSignInCounts(&db, true);
  kalvo::core::TAuditFilter filter;
  filter.Since = since;
  std::vector<kalvo::core::TAuditEntry> rows;
  constexpr long long kPage = 1000;
  for (long long offset = 0;; offset += kPage) {
    std::vector<kalvo::core::TAuditEntry> page =
        kalvo::core::ReadAuditLog(&db, filter, offset, kPage);
    rows.insert(rows.end(), page.begin(), page.end());
    if (static_cast<long long>(page.size()) < kPage) break;
  }
  std::reverse(rows.begin(), rows.end());
  if (json) {
    nlohmann::json out = nlohmann::json::array();
    for (const kalvo::core::TAuditEntry& e : rows) {
      nlohmann::json details = nlohmann::json::parse(e.Details, nullptr, false);
      out.push_back({{"id", e.Id},
                     {"time", e.Time},
                     {"actor", e.Actor},
                     {"action", e.Action},
                     {"subject", e.Subject},
                     {"details", details.is_discarded() ? nlohmann::json(e.Details) : details}});
    }
    // ASCII only: a direction override in a name can't turn the text around in a terminal.
    std::cout << out.dump(2, ' ', true) << "\n";
    return 0;
  }
  // Names come from whoever typed at the sign-in page: escaped like the server log's lines.
  const auto orDash = [](const std::string& s) {
    return s.empty() ? std::string("-") : IWLogEscape(s, s.size());
  };
  for (const kalvo::core::TAuditEntry& e : rows)
    std::cout << e.Time << "  " << orDash(e.Actor) << "  " << e.Action << "  " << orDash(e.Subject)
              << "  " << IWLogEscape(e.Details, e.Details.size()) << "\n";
  return 0;
}

// What an operator's statement must not touch: the audit log and its chain (the triggers alone
// write them), triggers (disabling or dropping one lets changes pass unrecorded), functions, rules
// and dynamic SQL (each could do either out of sight), the actor setting (it would forge who made
// the change), SQLite's own catalogue, and PostgreSQL's escaped identifiers (which could spell any
// of these). A screen against mistakes and casual misuse, not a sandbox: the separate owner role
// on PostgreSQL is what keeps the servers' role off the log.
bool Refused(const std::string& statement) {
  // The text outside string literals and comments, in lower case; a backslash or a block comment
  // (whose nesting and escapes the two databases read differently) is refused outright.
  std::string code;
  for (std::size_t i = 0; i < statement.size(); ++i) {
    const char ch = statement[i];
    if (ch == '\\' || (ch == '/' && i + 1 < statement.size() && statement[i + 1] == '*'))
      return true;
    if (ch == '-' && i + 1 < statement.size() && statement[i + 1] == '-') {
      while (i < statement.size() && statement[i] != '\n') ++i;
      code += ' ';
      continue;
    }
    if (ch == '\'') {
      std::size_t k = i + 1;
      for (;; ++k) {
        if (k >= statement.size()) return true;  // never closed
        if (statement[k] != '\'') continue;
        if (k + 1 < statement.size() && statement[k + 1] == '\'') {
          ++k;
          continue;
        }
        break;
      }
      i = k;
      code += " '' ";
      continue;
    }
    code += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  for (const char* text : {"kalvo.actor", "u&", "$"})
    if (code.find(text) != std::string::npos) return true;
  const auto word = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  for (std::size_t i = 0; i < code.size();) {
    if (!word(code[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < code.size() && word(code[j])) ++j;
    const std::string w = code.substr(i, j - i);
    i = j;
    for (const char* bad : {"do", "execute", "call", "trigger", "function", "procedure", "rule",
                            "pragma", "set_config", "role", "authorization"})
      if (w == bad) return true;
    for (const char* prefix : {"audit_", "kalvo_", "sqlite_"})
      if (w.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

int Sql(TSQLConnection& db, const std::string& actor, const std::string& statement) {
  if (Refused(statement)) {
    std::cerr << "kalvo-db: Statements on the audit log, triggers, functions, rules or the "
                 "actor are not run here.\n";
    return 1;
  }
  db.SetAuditActor(actor.empty() ? "kalvo-db" : actor);
  if (db.Driver() == "sqlite") db.ExecSQL("PRAGMA foreign_keys = ON");
  std::vector<TSqlRow> rows;
  if (kalvo::core::HasSecuritySchema(&db)) {
    // The operator's statement keeps the core's rules too: nobody locks every administrator out,
    // not even from the command line.
    TComponent owner(nullptr);
    auto* manager = new TvexSecurityManager(&owner);
    kalvo::core::WireSecurityManager(manager, &db, &owner);
    manager->RunGuarded([&] { rows = db.Select(statement); });
  } else {
    rows = db.Select(statement);
  }
  for (const TSqlRow& row : rows) {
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
  if (command == "set-password") return SetPasswordCommand(argc, argv);
  if (command == "manager") return ManagerCommand(argc, argv);
  if (command == "grant" || command == "revoke" || command == "member")
    return GrantCommand(argc, argv);
  if (command == "totp") return TotpCommand(argc, argv);
  CLI::App app;
  TDatabaseOptions where(app);
  std::string user, since, actor, statement, pruneBefore, owner, appRole;
  bool json = false, verify = false;
  if (command == "login") {
    app.add_option("--user", user)->required()->check(NotEmpty());
  } else if (command == "audit") {
    CLI::Option* sinceOption = app.add_option("--since", since);
    CLI::Option* jsonOption = app.add_flag("--json", json);
    app.add_flag("--verify", verify)->excludes(sinceOption, jsonOption);
    app.add_option("--prune-before", pruneBefore);
    // The log's owner and the servers' role come as a pair.
    CLI::Option* ownerOption = app.add_option("--separate-owner", owner)->check(NotEmpty());
    app.add_option("--app-role", appRole)->check(NotEmpty())->needs(ownerOption);
    ownerOption->needs("--app-role");
  } else if (command == "sql") {
    app.add_option("--as", actor);
    app.add_option("--sql", statement)->required()->check(NotEmpty());
  } else if (command != "init") {
    return Usage();
  }
  if (!ParseArguments(app, argc, argv, 2)) return Usage();
  try {
    TSQLConnection db(nullptr);
    where.Configure(db);
    if (command == "init") return Init(db);
    if (command == "login") return Login(db, user);
    if (command == "audit") return Audit(db, since, json, verify, pruneBefore, owner, appRole);
    return Sql(db, actor, statement);
  } catch (const Exception& e) {
    std::cerr << "kalvo-db: " << OneLine(e.Message()) << "\n";
    return 1;
  }
}
