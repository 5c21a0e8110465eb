// SPDX-License-Identifier: Apache-2.0
// TVersionReadScope: the change counts of a database (kalvo_table_versions) read once per request
// of a server's session, in one statement, instead of once per table at every look.
//
// Contracts:
// - A scope covers the thread that made it, until it ends; scopes nest (the outermost one counts).
//   A server makes one per request of a session (TIWApplication::TRequestScope).
// - Inside a scope, the first count asked of a database reads all of its counts in one statement;
//   later questions about that database are answered from them until this thread writes to any
//   database (TSQLConnection tells VersionsWritten), so a session's own writes are seen at once.
//   Another session's commit made during the request is seen by the next request.
// - Outside a scope, and inside a transaction (the caller's business), every count is read when
//   asked, as ReadTableVersion does.
#pragma once

#include <string>

class TSqlDriver;

namespace kalvo::db {

class TVersionReadScope {
 public:
  TVersionReadScope();
  ~TVersionReadScope();
  TVersionReadScope(const TVersionReadScope&) = delete;
  TVersionReadScope& operator=(const TVersionReadScope&) = delete;

 private:
  bool FOuter;
};

// The change count of table `name` on `driver`'s database, which `database` names (any text that
// tells this database from the others the thread uses); -1 when the database has none for it.
long long CurrentTableVersion(TSqlDriver& driver, const std::string& database,
                              const std::string& name);
// This thread wrote or ended a transaction: counts read before in its scope are read again.
void VersionsWritten();

}  // namespace kalvo::db
