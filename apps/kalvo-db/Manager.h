// SPDX-License-Identifier: Apache-2.0
// kalvo-db manager: names a user a manager of a group, or ends that, from the command line.
//
//   kalvo-db manager add|remove (--db PATH | --pg CONNINFO) GROUP USER
//
// A manager administers the members and grants of the group within the security core's rules
// (TvexSecurityManager, delegated administration). The change is recorded in the audit log under
// the actor "kalvo-db" ("manager added", "manager removed"). An older database is brought up to
// the schema first, which adds the managers table. Naming a manager twice, or removing one who is
// not, changes nothing and says so.
#pragma once

// Runs the subcommand on argv[2...] of kalvo-db. Exit status: 0 done, 1 refused or failed (one
// line "kalvo-db: <reason>" on standard error), 2 bad usage.
int ManagerCommand(int argc, char** argv);

inline constexpr const char* kManagerUsage =
    "       kalvo-db manager add|remove (--db PATH | --pg CONNINFO) GROUP USER\n";
