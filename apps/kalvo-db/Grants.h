// SPDX-License-Identifier: Apache-2.0
// kalvo-db grant, revoke and member: an operator's grants and memberships, with an optional end
// time after which they count nowhere (and the servers' sweep removes them).
//
//   kalvo-db grant  (--db PATH | --pg CONNINFO) (--user U | --group G) PERMISSION [--until TIME]
//   kalvo-db revoke (--db PATH | --pg CONNINFO) (--user U | --group G) PERMISSION
//   kalvo-db member add    (--db PATH | --pg CONNINFO) GROUP USER [--until TIME]
//   kalvo-db member remove (--db PATH | --pg CONNINFO) GROUP USER
//
// TIME is UTC: YYYY-MM-DDTHH:MM[:SS], an optional "Z". Granting what is granted already (or adding
// a member again) gives the row the end time given, or none without --until. Every change goes
// through the security core's bindings under the actor "kalvo-db", so that the audit log records
// it and the last-administrator guard judges it like a change on the administration page.
#pragma once

// Runs the subcommand argv[1] ("grant", "revoke" or "member") on argv[2...]. Exit status: 0 done,
// 1 refused or failed (one line "kalvo-db: <reason>" on standard error), 2 bad usage.
int GrantCommand(int argc, char** argv);

inline constexpr const char* kGrantUsage =
    "       kalvo-db grant (--db PATH | --pg CONNINFO) (--user U | --group G) PERMISSION\n"
    "                      [--until YYYY-MM-DDTHH:MM]\n"
    "       kalvo-db revoke (--db PATH | --pg CONNINFO) (--user U | --group G) PERMISSION\n"
    "       kalvo-db member (add | remove) (--db PATH | --pg CONNINFO) GROUP USER\n"
    "                      [--until YYYY-MM-DDTHH:MM]\n";
