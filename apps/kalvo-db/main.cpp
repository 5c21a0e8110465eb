// kalvo-db: creates a security database (the default schema and a first administrator) and checks
// a sign-in against it.
//
//   kalvo-db init  (--db PATH | --pg CONNINFO)
//   kalvo-db login (--db PATH | --pg CONNINFO) --user NAME      (the password is read from stdin)
//
// The administrator's password comes from KALVO_ADMIN_PASSWORD or is generated and printed once;
// there is no built-in password. Exit status: 0 success, 1 refused or failed, 2 bad usage.
#include <sodium.h>

#include <cstdlib>
#include <iostream>
#include <string>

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
               "       kalvo-db login (--db PATH | --pg CONNINFO) --user NAME  < password\n";
  return 2;
}

int Init(TSQLConnection& db) {
  // A demo or another init starting on the same database waits until the administrator is in.
  vexcore::TSecuritySetupLock lock(&db);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || sodium_init() < 0) return Usage();
  const std::string command = argv[1];
  std::string driver, target, user;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    if (arg == "--db") {
      driver = "sqlite";
      target = argv[++i];
    } else if (arg == "--pg") {
      driver = "postgresql";
      target = argv[++i];
    } else if (arg == "--user") {
      user = argv[++i];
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
