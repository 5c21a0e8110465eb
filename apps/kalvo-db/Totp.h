// SPDX-License-Identifier: Apache-2.0
// kalvo-db totp: a user's second factor from a script.
//
//   kalvo-db totp enroll (--db PATH | --pg CONNINFO) USER   prints the otpauth:// URI
//   kalvo-db totp reset (--db PATH | --pg CONNINFO) USER
//
// enroll gives USER a new secret, confirmed at once (replacing any second factor the user had;
// no recovery codes), and prints its otpauth:// URI on standard output, the one place the secret
// appears. reset removes USER's second factor and recovery codes and ends the user's sessions.
// Both are recorded in the audit log under the actor "kalvo-db". The key that seals the secrets
// is the servers' (KALVO_SECOND_FACTOR_KEY, or the file KALVO_SECOND_FACTOR_KEY_FILE names, or for
// SQLite "<PATH>.second-factor-key" as the demo keeps it), never an argument.
#pragma once

// Runs the subcommand on argv[2...] of kalvo-db. Exit status: 0 done, 1 refused or failed (one
// line "kalvo-db: <reason>" on standard error), 2 bad usage.
int TotpCommand(int argc, char** argv);

inline constexpr const char* kTotpUsage =
    "       kalvo-db totp (enroll|reset) (--db PATH | --pg CONNINFO) USER\n";
