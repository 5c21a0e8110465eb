// SPDX-License-Identifier: Apache-2.0
// TTableSnapshots: the process's shared reads of SQL tables, so that the sessions of a server that
// show one table hold one copy of its rows between them (TSQLTable files and finds them here).
//
// How a read is known to be current: a table takes part when its database counts its changes in
// the table kalvo_table_versions (one row per table, its `version` raised by triggers in the
// transaction of every change; the security schema installs them). A snapshot is filed under its
// database (driver, connection string and the database's mark), the table's layout as described
// (quoted name, columns, hidden values) and the count read before its rows, so its rows are never
// older than its count.
// Tables without a count are read by each dataset for itself, as before.
//
// Contracts:
// - Snapshots are immutable; the cache holds them weakly: one lives while a dataset holds it.
// - Rows read or written inside an explicit transaction are never filed.
// - Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <kalvo/platform/db/DataSet.h>

class TSqlDriver;
struct TSqlTableInfo;

namespace kalvo::db {

class TTableSnapshots {
 public:
  static TTableSnapshots& Process();

  // The snapshot filed under `key` with this change count, or nullptr.
  std::shared_ptr<const TRecordSnapshot> Find(const std::string& key, long long version);
  // Files `records` as the rows of `key` at `version`, in place of an older one.
  void File(const std::string& key, long long version,
            const std::shared_ptr<const TRecordSnapshot>& records);

  // What the process's tables did, for benchmarks and tests: whole tables read from a database,
  // and reads answered by a snapshot another dataset had made.
  // Reads that brought rows held up to date from the rows changed since (DeltaReads), and the
  // rows those reads took from the database (DeltaRows).
  struct TCounts {
    unsigned long long TableReads = 0;
    unsigned long long SharedReads = 0;
    unsigned long long DeltaReads = 0;
    unsigned long long DeltaRows = 0;
    // Statements that read change counts (one table's, or all of a database's at once).
    unsigned long long VersionReads = 0;
  };
  TCounts Counts() const;
  void CountTableRead();
  void CountDeltaRead(std::size_t rows);
  void CountVersionRead();

 private:
  struct TEntry {
    long long Version = -1;
    std::weak_ptr<const TRecordSnapshot> Records;
  };
  mutable std::mutex FMutex;
  std::unordered_map<std::string, TEntry> FEntries;
  TCounts FCounts;
};

// The cache key of a table of a database as `info` describes it.
std::string SnapshotKey(const std::string& driver, const std::string& connectionString,
                        const TSqlTableInfo& info);
// The table's name as its row in kalvo_table_versions spells it: the catalogue's spelling.
std::string VersionName(const TSqlTableInfo& info);
// Whether the database counts changes of table `name` (kalvo_table_versions has its row); then
// `token` is the database's own mark (the row '*'), which tells it from an earlier database of
// the same name whose counts were the same.
bool HasTableVersion(TSqlDriver& driver, const std::string& name, long long& token);
// The change count of table `name`; -1 when the database has none for it.
long long ReadTableVersion(TSqlDriver& driver, const std::string& name);

}  // namespace kalvo::db
