// SPDX-License-Identifier: Apache-2.0
#include "apps/kalvo-db/Grants.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "apps/kalvo-db/Cli.h"
#include "apps/kalvo-db/OneLine.h"
#include <kalvo/core-contract/Expiry.h>
#include <kalvo/core-contract/GroupBindary.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/platform/db/SqlConnection.h>

namespace {

struct TRefused {
  std::string Message;
};

struct TRequest {
  std::string Command;  // grant, revoke, member add, member remove
  std::string Driver, Target, User, Group, Until;
  bool HasUntil = false;
  std::vector<std::string> Names;  // the positional arguments
};

int Usage() {
  std::cerr << "usage:" << (kGrantUsage + 6);
  return 2;
}

int Run(const TRequest& r) {
  std::string until;
  if (r.HasUntil) {
    const std::optional<std::string> parsed = kalvo::core::ParseEndTime(r.Until);
    if (!parsed) throw TRefused{kalvo::core::BadEndTimeMessage(r.Until)};
    until = *parsed;
  }
  TSQLConnection db(nullptr);
  db.SetDriver(r.Driver);
  db.SetConnectionString(r.Target);
  db.Open();
  if (!kalvo::core::HasSecuritySchema(&db))
    throw TRefused{"The database holds no security schema."};
  // An older database gets its end time columns first.
  kalvo::core::EnsureSecuritySchema(&db);
  db.SetAuditActor("kalvo-db");
  TComponent owner(nullptr);
  auto* manager = new TvexSecurityManager(&owner);
  kalvo::core::WireSecurityManager(manager, &db, &owner);
  manager->SetAdministrationPermission(kalvo::core::StoredAdministrationPermission(&db));
  const std::string suffix = until.empty() ? "" : " until " + until;

  if (r.Command == "member add" || r.Command == "member remove") {
    const std::string& group = r.Names[0];
    const std::string& user = r.Names[1];
    if (!manager->GroupBindary()->Locate(group))
      throw TRefused{"The group '" + group + "' does not exist."};
    if (!manager->UserBindary()->Locate(user))
      throw TRefused{"The user '" + user + "' does not exist."};
    TvexGroupMembershipBindary* members = manager->GroupBindary()->GroupMembershipBindary();
    if (r.Command == "member remove") {
      if (!members->RemoveMember(user, group))
        throw TRefused{"'" + user + "' is not a member of '" + group + "'."};
      std::cout << "Removed '" << user << "' from '" << group << "'.\n";
      return 0;
    }
    if (members->AddMember(user, group, until))
      std::cout << "Added '" << user << "' to '" << group << "'" << suffix << ".\n";
    else if (members->SetEndTime(user, group, until))
      std::cout << "'" << user << "' stays in '" << group << "'"
                << (until.empty() ? " with no end time" : suffix) << ".\n";
    return 0;
  }

  const bool toUser = !r.User.empty();
  const std::string& owner_name = toUser ? r.User : r.Group;
  const std::string& permission = r.Names[0];
  TvexAccessBindary* grants =
      toUser ? static_cast<TvexAccessBindary*>(manager->UserBindary()->UserPermissions())
             : static_cast<TvexAccessBindary*>(manager->GroupBindary()->GroupPermissions());
  if (toUser ? !manager->UserBindary()->Locate(owner_name)
             : !manager->GroupBindary()->Locate(owner_name))
    throw TRefused{std::string(toUser ? "The user '" : "The group '") + owner_name +
                   "' does not exist."};
  if (r.Command == "revoke") {
    if (!grants->RemovePermission(owner_name, permission))
      throw TRefused{"'" + owner_name + "' does not hold '" + permission + "'."};
    std::cout << "Revoked '" << permission << "' from '" << owner_name << "'.\n";
    return 0;
  }
  if (!manager->PermissionBindary()->Locate(permission))
    throw TRefused{"The permission '" + permission + "' does not exist."};
  if (grants->AddPermission(owner_name, permission, until))
    std::cout << "Granted '" << permission << "' to '" << owner_name << "'" << suffix << ".\n";
  else if (grants->SetEndTime(owner_name, permission, until))
    std::cout << "'" << owner_name << "' keeps '" << permission << "'"
              << (until.empty() ? " with no end time" : suffix) << ".\n";
  return 0;
}

}  // namespace

int GrantCommand(int argc, char** argv) {
  TRequest r;
  r.Command = argv[1];
  const bool member = r.Command == "member";
  CLI::App app;
  TDatabaseOptions where(app);
  std::string verb;
  CLI::Option* until = nullptr;
  if (member) {
    app.add_option("verb", verb)->required()->check(CLI::IsMember({"add", "remove"}));
    app.add_option("GROUP USER", r.Names)->required()->expected(2);
  } else {
    // Exactly one owner: a user or a group.
    CLI::Option_group* owner = app.add_option_group("owner");
    owner->add_option("--user", r.User)->check(NotEmpty());
    owner->add_option("--group", r.Group)->check(NotEmpty());
    owner->require_option(1);
    app.add_option("PERMISSION", r.Names)->required()->expected(1);
  }
  // What is removed has no end time.
  if (r.Command != "revoke") until = app.add_option("--until", r.Until);
  if (!ParseArguments(app, argc, argv, 2)) return Usage();
  if (member) r.Command += " " + verb;
  r.HasUntil = until && until->count() > 0;
  if (r.Command == "member remove" && r.HasUntil) return Usage();
  r.Driver = where.Driver();
  r.Target = where.Target();
  try {
    return Run(r);
  } catch (const TRefused& e) {
    std::cerr << "kalvo-db: " << e.Message << "\n";
  } catch (const Exception& e) {
    std::cerr << "kalvo-db: " << OneLine(e.Message()) << "\n";
  }
  return 1;
}
