// SPDX-License-Identifier: Apache-2.0
// The audit trail of the security model: the audit_log table of the default schema, which the
// schema's triggers fill with every change of users, groups, permissions, policies, grants and
// memberships; the rows the core adds itself (sign-ins, ended sessions); and reading it back.
//
// Contracts:
// - Rows are only ever appended (the schema refuses updates and deletes). Times are UTC text
//   "YYYY-MM-DDTHH:MM:SS.mmmZ", which sorts as it reads.
// - The actor of a change is the connection's AuditActor (TSQLConnection), which the security
//   manager sets to its signed-in user and clears when it signs out.
// - No row holds a password or a hash.
// - Everything runs on the caller's connection; errors of the database propagate as
//   EDatabaseError, bad filter input raises Exception with the texts given below.
#pragma once

#include <string>
#include <vector>

class TSQLConnection;
class TvexSecurityManager;

namespace kalvo::core {

// The actions the core writes itself; the triggers write the others ("user added", ...).
inline constexpr const char* kAuditSignInSucceeded = "sign-in succeeded";
inline constexpr const char* kAuditSignInFailed = "sign-in failed";
inline constexpr const char* kAuditSignInThrottled = "sign-in throttled";
inline constexpr const char* kAuditSessionEnded = "session ended";
// The second step of sign-in (SecondFactor.h).
inline constexpr const char* kAuditSecondFactorEnrolled = "second factor enrolled";
inline constexpr const char* kAuditSecondFactorReset = "second factor reset";
inline constexpr const char* kAuditSecondFactorAccepted = "second factor accepted";
inline constexpr const char* kAuditRecoveryCodeUsed = "recovery code used";
inline constexpr const char* kAuditSecondFactorRefused = "second factor refused";
inline constexpr const char* kAuditSecondFactorThrottled = "second factor throttled";
// Failed sign-ins of unknown names and throttled attempts from one client address in one minute.
inline constexpr const char* kAuditSignInsRefused = "sign-ins refused";
// At most this many of the names tried are kept with a "sign-ins refused" row.
inline constexpr int kAuditNameSample = 10;

// Adds the table and its triggers to a database that has the security schema but not yet the
// audit trail; safe to run again. In the connection's transaction when one is active.
void InstallAuditTrail(TSQLConnection* Connection);
bool HasAuditTrail(TSQLConnection* Connection);

// Appends one row for Actor ("" for none); DetailsJson must be a JSON object ("{}" for none). On
// PostgreSQL through kalvo_audit_append, the log owner's function.
void AppendAuditRow(TSQLConnection* Connection, const std::string& Actor, const std::string& Action,
                    const std::string& Subject, const std::string& DetailsJson);
// Appends one row for the connection's actor; DetailsJson must be a JSON object ("{}" for none).
void WriteAuditEntry(TSQLConnection* Connection, const std::string& Action,
                     const std::string& Subject, const std::string& DetailsJson = "{}");

// The SQL connection behind the manager's user dataset; nullptr when it is not an SQL table.
TSQLConnection* AuditConnection(TvexSecurityManager* Manager);
// Writes a row through the manager's connection when that database has the audit trail; answers
// whether it wrote one. The application calls it with kAuditSessionEnded when it ends a session
// because the user lost a right (Details names the right).
bool AuditManagerEvent(TvexSecurityManager* Manager, const std::string& Action,
                       const std::string& Subject, const std::string& DetailsJson = "{}");

// The core's record of a sign-in attempt (TvexSecurityManager::Login): on success the user becomes
// the connection's actor first and one row "sign-in succeeded" is written. A failure is counted
// instead (audit_sign_in_counts), so that a flood of attempts costs the log a few rows:
// - a wrong password (or a disabled account) for an existing account KnownAccount: one row
//   "sign-in failed" per account, client address and minute, details {"address", "failed",
//   "minute"};
// - an unknown name, or an attempt the throttle refused: one row "sign-ins refused" per client
//   address and minute (subject the address), details {"address", "failed", "minute", "names"
//   (at most kAuditNameSample of the names tried, sorted), "throttled"}.
// The counted rows of a minute are written by the first attempt of this process after that minute
// (FlushSignInCounts), with no actor. Nothing is written without the audit trail.
void AuditSignIn(TvexSecurityManager* Manager, const std::string& UserName, bool Succeeded,
                 bool Throttled, bool KnownAccount, const std::string& ClientAddress);
// As above, for an attempt from an unknown address whose account is not known to exist.
void AuditSignIn(TvexSecurityManager* Manager, const std::string& UserName, bool Succeeded,
                 bool Throttled);

// Writes the counted sign-in failures of every minute before Now ("YYYY-MM-DDTHH:MM", UTC; empty
// for the clock's) to the log, one row per bucket, and removes their counts; with All, the
// current minute's too (a tool that shows the log). Answers the rows written. Several servers may
// flush at once: each bucket is written once.
long long FlushSignInCounts(TSQLConnection* Connection, bool All = false,
                            const std::string& Now = {});
// The current minute as the counts name it.
std::string AuditMinute();

struct TAuditEntry {
  long long Id = 0;
  std::string Time;
  std::string Actor;
  std::string Action;
  std::string Subject;
  std::string Details;  // compact JSON, keys in name order
};

// Actor, Subject and Action match rows that contain the text, without regard to ASCII case; Since
// and Until (inclusive) take "YYYY-MM-DD", "YYYY-MM-DDTHH:MM" or "YYYY-MM-DDTHH:MM:SS", UTC, with
// an optional "Z" (a space may stand for the "T"). Empty fields don't filter.
struct TAuditFilter {
  std::string Actor;
  std::string Subject;
  std::string Action;
  std::string Since;
  std::string Until;
};

// Rows matching Filter, newest first, skipping Offset and at most Limit of them. Exception
// "The time '<text>' is not a date and time (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS, UTC)." for a bad
// Since or Until.
std::vector<TAuditEntry> ReadAuditLog(TSQLConnection* Connection, const TAuditFilter& Filter,
                                      long long Offset, long long Limit);
long long CountAuditLog(TSQLConnection* Connection, const TAuditFilter& Filter);

// A time bound in the log's own form: the earliest (Upper false) or latest (Upper true) instant
// the text names. Raises the message above.
std::string AuditTimeBound(const std::string& Text, bool Upper);

}  // namespace kalvo::core
