// SPDX-License-Identifier: Apache-2.0
// Bulk export and import of the security model's users, groups, memberships and grants as CSV
// files (RFC 4180, UTF-8, a header row), with a plan of every change checked before anything is
// written.
//
// Files, by name in one folder (an import reads whichever are there):
//   users.csv          user_name, full_name, enabled[, password_hash]
//   groups.csv         group_name, description
//   memberships.csv    user_name, group_name[, valid_until]
//   user_grants.csv    user_name, permission_name[, valid_until]
//   group_grants.csv   group_name, permission_name[, valid_until]
// valid_until is a row's end time (Expiry.h: UTC, "YYYY-MM-DDTHH:MM:SSZ"; empty for none): an
// export writes the column in a file where some row has one; an import takes the typed forms of
// ParseEndTime, and a stored row whose end time the file changes is "changed" (without the
// column, stored end times stay). A row with an end time never counts for the last
// administrator, as in the core's guard.
// Rows are written sorted by their key (byte order), fields always quoted, lines ended by CRLF, so
// that two exports of the same data are the same bytes. "enabled" is written "true" or "false";
// an import takes the words FieldFlag takes. Permissions themselves are not transferred: a grant
// must name a permission the database holds.
//
// Contracts:
// - CSV is written and read with libcsv (strict mode); a file that does not parse is a fault of
//   the whole batch, never a partial read.
// - Password hashes leave the database only with TExportOptions::WithHashes. The files are
//   created with mode 0600 (they name every account), through a temporary file renamed in place.
// - An import checks every row before it writes anything, with the core's own rules (NameRule.h's
//   name and length rules, TvexPasswordHasher::LooksLikeHash, the last administrator's message of
//   TvexSecurityManager), and writes nothing when any row or the batch is refused. Applied, all
//   changes are one transaction whose audit rows carry one batch id in their actor
//   ("<actor> (import <batch>)"), followed by one "import applied" row.
// - A password hash in users.csv must be an argon2id hash; clear text is refused. A new user
//   without a hash gets no password (nobody can sign in until one is set); the plan lists them.
// - Everything runs on the caller's connection (SQLite or PostgreSQL); database errors propagate
//   as EDatabaseError (the transaction rolled back), file errors as Exception.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

class TSQLConnection;

namespace kalvo::core {

inline constexpr const char* kAuditImportApplied = "import applied";

struct TExportOptions {
  bool WithHashes = false;
};

// Rows written per file name.
using TExportCounts = std::map<std::string, long long>;

// Writes the five files into Dir (created when missing). Exception "Can't write <path>: <reason>".
TExportCounts ExportSecurityCsv(TSQLConnection* Connection, const std::string& Dir,
                                const TExportOptions& Options = {});

struct TImportOptions {
  bool RemoveMissing = false;  // rows of a given file's table that the file lacks are removed
  // The permission that administers the model; an import that would leave no enabled user
  // holding it (while one holds it now) is refused. Empty: no such rule.
  std::string AdministrationPermission;
  std::string Actor = "kalvo-db";  // recorded in the audit rows, with the batch id
  // Called while an import is applied (never in a dry run), on the importing thread: the rows
  // written so far and all there are to write, once with 0 before the first and then after each
  // statement. An exception from it ends the import with nothing written.
  std::function<void(long long Done, long long Total)> Progress;
  // Judges each row the plan would add, change or remove, in the plan's transaction when it is
  // applied: File, and the row's two names (user and group of a membership, owner and permission
  // of a grant; the name alone and "" for a user or group record). A non-empty answer refuses the
  // row with it (a manager's scope: TvexSecurityManager::MemberChangeRefusal). None: no such rule.
  std::function<std::string(const std::string& File, const std::string& First,
                            const std::string& Second)>
      Judge;
};

// What happens to one row: "added", "changed", "unchanged", "removed" or "refused".
struct TImportRow {
  std::string File;   // "users.csv"; empty for a fault of the whole batch
  long long Row = 0;  // record number in the file, the header being 1; 0 for removals and faults
  std::string Key;    // "alice", or "alice / Staff" for a link
  std::string Outcome;
  std::string Message;  // why it was refused, or a note ("no password")
};

struct TImportCounts {
  long long Added = 0, Changed = 0, Unchanged = 0, Removed = 0, Refused = 0;
};

struct TImportPlan {
  std::vector<TImportRow> Rows;  // input rows in file order, then removals, then faults
  std::map<std::string, TImportCounts> Counts;    // per file name read
  std::vector<std::string> UsersWithoutPassword;  // new users the import leaves without a hash
  std::string BatchId;                            // set once applied
  bool Applied = false;
  bool Refused() const;
};

// Reads the files in Dir, checks every row against the database and plans the changes; with
// DryRun that is all. Otherwise, unless a row is refused, applies the plan in one transaction
// (planned again inside it, so that it judges what the database holds at the time). Exception
// "The folder <dir> holds none of users.csv, groups.csv, memberships.csv, user_grants.csv,
// group_grants.csv." when there is nothing to read.
TImportPlan ImportSecurityCsv(TSQLConnection* Connection, const std::string& Dir,
                              const TImportOptions& Options, bool DryRun);

// The plan as text for the operator: a line per file with its counts, then each row that is not
// unchanged ("users.csv row 3: added "bob" (no password)"), then the batch's faults; control
// characters (C0, DEL, C1) written as \xNN, so that a file's text can't drive the terminal.
std::string DescribeImport(const TImportPlan& Plan);
// The same, written to Out as it goes (a large import's text need not be held at once).
void DescribeImport(const TImportPlan& Plan, std::ostream& Out);

// One CSV row per plan row (file, row, key, outcome, message), with a header, to File (mode 0600).
void WriteImportReport(const TImportPlan& Plan, const std::string& File);

}  // namespace kalvo::core
