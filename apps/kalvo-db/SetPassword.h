// SPDX-License-Identifier: Apache-2.0
// kalvo-db set-password: gives an existing user a new password chosen by the operator, the way
// back in when an administrator's password is forgotten.
//
//   kalvo-db set-password (--db PATH | --pg CONNINFO) USER [--password-env NAME] [--must-change]
//
// The password is read from the environment variable NAME, or else from standard input (one line;
// on a terminal it is asked for twice without echo). It is never taken from the command line,
// where other users of the machine could read it. The manager's password rules apply (with the
// quality KALVO_MIN_PASSWORD_QUALITY asks for, else kalvo::core::kDefaultMinPasswordQuality); the
// new hash is written through the user binding, so the audit log records "password changed" for
// USER under the actor "kalvo-db", and the account's sign-in lock-out, if any, is lifted (recorded
// as "lock-out cleared"). The user's open sessions end at their next request. With --must-change
// the user must change the password at the next sign-in before doing anything else; without it the
// flag is cleared (the password set is the one to keep). The flag's change is audited too.
#pragma once

// Runs the subcommand on argv[2...] of kalvo-db. Exit status: 0 done, 1 refused or failed (one
// line "kalvo-db: <reason>" on standard error), 2 bad usage.
int SetPasswordCommand(int argc, char** argv);

// The usage line of the subcommand, for kalvo-db's usage text.
inline constexpr const char* kSetPasswordUsage =
    "       kalvo-db set-password (--db PATH | --pg CONNINFO) USER [--password-env NAME]  "
    "[--must-change] [< password]\n";
