// SPDX-License-Identifier: Apache-2.0
// The audit log's hash chain: checking it, bringing an older log into it, and pruning old rows
// through a recorded step.
//
// Each row of audit_log carries row_hash, the lowercase hex SHA-256 of
//   <previous row's hash> LF <id> LF <part(logged_at)> <part(actor)> <part(action)>
//   <part(subject)> <part(details)> <part(db_role)>
// where part(v) is "-" LF for no value and "<length of v in bytes>:" v LF otherwise. The schema's
// triggers seal every row as it is written (no writer chooses its hash); the table audit_chain
// holds where the chain starts (start_id: the rows kept all have larger ids; start_hash: the hash
// the first kept row chains from, all zeros on a log that was never pruned) and its head (the
// newest row and its hash), so that rows removed at the end show too.
//
// Contracts: everything runs on the caller's connection; database errors propagate as
// EDatabaseError. A chain proves only that the rows were not changed behind the triggers' back
// after they were written; whoever can rewrite every hash from the changed row on (with the file
// in hand, say) can hide a change, which is why the head should also be noted elsewhere (the
// server logs it at start).
#pragma once

#include <string>

class TSQLConnection;

namespace kalvo::core {

inline constexpr const char* kAuditChainStarted = "audit chain started";
inline constexpr const char* kAuditLogPruned = "audit log pruned";

// The hash of one row as the triggers compute it; a null column is passed as nullptr.
std::string AuditRowHash(const std::string& Previous, long long Id, const std::string* LoggedAt,
                         const std::string* Actor, const std::string* Action,
                         const std::string* Subject, const std::string* Details,
                         const std::string* DbRole);

// SQLite: an audit_log made before the chain (ids without AUTOINCREMENT, no row_hash) is rebuilt
// with its rows and ids kept, and the triggers that refer to it dropped for the schema script to
// make again. Does nothing on PostgreSQL (its script adds the column) or on a current log. Inside
// the caller's transaction, before the schema script runs.
void PrepareAuditUpgrade(TSQLConnection* Connection);
// Seals the rows that have no hash yet (those of an older log), oldest first, from the chain's
// head, and records "audit chain started" with how many it sealed. Answers that number (0: the
// log was chained already, nothing is written). After the schema script, in its transaction.
long long SealAuditChain(TSQLConnection* Connection);

struct TAuditVerdict {
  bool Intact = false;
  long long Rows = 0;    // rows checked
  long long BadRow = 0;  // the first row that breaks the chain (0 when intact, or none to name)
  std::string Message;   // "The audit log's chain holds (N rows, head row H)." or what broke
  long long HeadId = 0;  // as recorded
  std::string HeadHash;
};

// Walks the chain from its start to its head. Message names the first bad row:
//   "Row N does not follow the chain: it was changed, or a row before it was removed or added."
//   "Row N has no hash."
//   "Row N does not match the chain's head."
//   "The log ends at row N but its head is row H: the rows after N were removed."
//   "Row N lies after the chain's head." (added behind the triggers' back)
//   "The audit log has no chain record."
//   "The chain starts after row N, but no recorded pruning step says so."
TAuditVerdict VerifyAuditChain(TSQLConnection* Connection);

// Removes the rows logged before Before ("YYYY-MM-DDTHH:MM:SS.mmmZ", the log's own form; see
// AuditTimeBound) in one transaction: the chain's start moves to the last row removed, and a row
// "audit log pruned" with {"before", "rows", "start_id", "start_hash"} is written by the
// connection's actor. Answers how many rows went (0: nothing is written). The newest row is never
// removed, so the chain keeps a head.
// On PostgreSQL through kalvo_audit_prune, the log owner's function.
long long PruneAuditLog(TSQLConnection* Connection, const std::string& Before);

// PostgreSQL: whether audit_log belongs to another role than the connection's, which is no
// superuser (see SeparateAuditOwner); then the schema's audit part is left to the owner (or a
// superuser: kalvo-db audit --separate-owner again). False on SQLite.
bool AuditLogOwnedElsewhere(TSQLConnection* Connection);
// PostgreSQL, run by a superuser (or a role that may act as both): brings the schema up to date,
// then gives the audit log, its chain and their functions to OwnerRole and leaves AppRole (the
// servers' role) reading them and appending and pruning through kalvo_audit_append and
// kalvo_audit_prune only; the servers' role can then no longer delete, change or truncate rows
// nor turn the log's triggers off. OwnerRole must exist. Exception "Separate owners need
// PostgreSQL." on SQLite.
void SeparateAuditOwner(TSQLConnection* Connection, const std::string& OwnerRole,
                        const std::string& AppRole);

}  // namespace kalvo::core
