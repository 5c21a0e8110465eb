// SPDX-License-Identifier: Apache-2.0
// TSQLConnection (transactions, retries, reconnects) and TSQLTable (a dataset over one table).
#include <kalvo/platform/db/SqlConnection.h>

#include <algorithm>

#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/classes/StringList.h>
#include <kalvo/platform/db/ConnectionPool.h>
#include <kalvo/platform/db/VersionReads.h>
#include <kalvo/platform/db/internal/DriverErrors.h>
#include <kalvo/platform/db/internal/TableSnapshots.h>

using kalvo::db::EDbConnectionLost;
using kalvo::db::EDbLocked;
using kalvo::db::TTableSnapshots;

std::unique_ptr<TSqlDriver> CreateSqliteDriver();
std::unique_ptr<TSqlDriver> CreatePgDriver();

std::unique_ptr<TSqlDriver> CreateSqlDriver(const std::string& driverName) {
  if (SameText(driverName, "sqlite")) return CreateSqliteDriver();
  if (SameText(driverName, "postgresql")) return CreatePgDriver();
  throw EDatabaseError("Unknown database driver '" + driverName + "'");
}

KALVO_PUBLISH(TSQLConnection) {
  c.Property("Driver", &TSQLConnection::Driver, &TSQLConnection::SetDriver, std::string("sqlite"));
  c.Property("ConnectionString", &TSQLConnection::ConnectionString,
             &TSQLConnection::SetConnectionString);
  c.Property("BusyTimeout", &TSQLConnection::BusyTimeout, &TSQLConnection::SetBusyTimeout, 5000);
}

KALVO_PUBLISH(TSQLTable) {
  c.Property("Connection", &TSQLTable::Connection, &TSQLTable::SetConnection);
  c.Property("TableName", &TSQLTable::TableName, &TSQLTable::SetTableName);
}

// ---- TSQLConnection

TSQLConnection::TSQLConnection(TComponent* AOwner) : TComponent(AOwner) {}

TSQLConnection::~TSQLConnection() {
  for (TSQLTable* t : std::vector<TSQLTable*>(FTables)) t->SetConnection(nullptr);
  FInTransaction = false;
  GiveBack();
  if (FDriver) FDriver->Disconnect();
}

void TSQLConnection::SetPool(std::shared_ptr<TSqlConnectionPool> pool) {
  if (Connected()) throw EDatabaseError(FDriverName + ": Cannot change the pool while connected");
  if (FDriver && FDriver->Connected()) FDriver->Disconnect();
  FDriver.reset();
  FPool = std::move(pool);
  if (FPool) {
    FDriverName = FPool->Driver();
    FConnectionString = FPool->ConnectionString();
    FBusyTimeout = FPool->BusyTimeout();
  }
}

void TSQLConnection::GiveBack() noexcept {
  if (FPool && FDriver) FPool->Release(std::move(FDriver));
}

namespace {
// With a pool, a lost server connection reaches the page as the pool's plain message; its own
// text (host, socket path) only goes to the log.
[[noreturn]] void RaiseLost(TSqlConnectionPool* pool, const std::string& driver,
                            const EDatabaseError& e) {
  if (!pool) throw;
  pool->Log(driver + ": " + e.Message());
  throw EDatabaseUnavailable(kDatabaseUnavailableMessage);
}

// Likewise a database that stayed locked (another process writing for longer than the busy
// timeout): the page says the server is busy, the log says why.
[[noreturn]] void RaiseLocked(TSqlConnectionPool* pool, const std::string& driver,
                              const EDatabaseError& e) {
  if (!pool) throw;
  pool->Log(driver + ": " + e.Message());
  throw EDatabaseBusy(kDatabaseBusyMessage);
}
}  // namespace

void TSQLConnection::SetDriver(const std::string& value) {
  if (Connected()) throw EDatabaseError(FDriverName + ": Cannot change the driver while connected");
  FDriverName = value;
  FDriver.reset();
}

void TSQLConnection::SetConnectionString(const std::string& value) {
  if (Connected())
    throw EDatabaseError(FDriverName + ": Cannot change the connection string while connected");
  FConnectionString = value;
}

bool TSQLConnection::Connected() const { return FDriver && FDriver->Connected(); }

void TSQLConnection::Open() {
  TOperationScope op(this);
  DriverInterface();
}

void TSQLConnection::Close() {
  for (TSQLTable* t : std::vector<TSQLTable*>(FTables)) t->Close();
  if (FPool) {
    FInTransaction = false;
    GiveBack();
    return;
  }
  if (FDriver) FDriver->Disconnect();
  FInTransaction = false;
}

void TSQLConnection::ConnectDriver() {
  if (FPool) return FPool->Connect(*FDriver);
  try {
    FDriver->Connect(FConnectionString, FBusyTimeout);
  } catch (const EDatabaseError& e) {
    throw EDatabaseError(FDriverName + ": " + e.Message());
  }
}

void TSQLConnection::SetAuditActor(const std::string& value) {
  FAuditActor = value;
  if (FDriver) FDriver->SetAuditActor(value);
}

TSqlDriver& TSQLConnection::DriverInterface() {
  if (!FDriver) {
    FDriver = FPool ? FPool->Acquire() : CreateSqlDriver(FDriverName);
    // A pooled server connection may come from another session: it records this one's actor
    // from now on (the driver skips the round trip when it is already set so).
    FDriver->SetAuditActor(FAuditActor);
  }
  if (!FDriver->Connected()) ConnectDriver();
  return *FDriver;
}

void TSQLConnection::Reconnect() {
  FDriver->Disconnect();
  FInTransaction = false;
  DriverInterface();
}

void TSQLConnection::RunRead(const std::function<void()>& work) {
  TOperationScope op(this);
  TSqlDriver& d = DriverInterface();
  (void)d;
  try {
    work();
  } catch (const EDbLocked& locked) {
    RaiseLocked(FPool.get(), FDriverName, locked);
  } catch (const EDbConnectionLost& lost) {
    if (FInTransaction) {
      FInTransaction = false;
      RaiseLost(FPool.get(), FDriverName, lost);
    }
    Reconnect();
    try {
      work();
    } catch (const EDbLocked& locked) {
      RaiseLocked(FPool.get(), FDriverName, locked);
    } catch (const EDbConnectionLost& again) {
      RaiseLost(FPool.get(), FDriverName, again);
    }
  }
}

void TSQLConnection::RunWrite(const std::function<void()>& work) {
  TOperationScope op(this);
  TSqlDriver& d = DriverInterface();
  if (FInTransaction) {
    try {
      work();
    } catch (const EDbLocked& locked) {
      RaiseLocked(FPool.get(), FDriverName, locked);
    } catch (const EDbConnectionLost& lost) {
      FInTransaction = false;
      RaiseLost(FPool.get(), FDriverName, lost);
    }
    ++FWriteCount;
    kalvo::db::VersionsWritten();
    return;
  }
  // Only the start of a write is retried: once a statement ran, running it again could apply it
  // twice.
  const int attempts = 3;
  for (int attempt = 1;; ++attempt) {
    try {
      d.StartTransaction();
    } catch (const EDbLocked& locked) {
      // A pool's writers already waited their turn and then the busy timeout: waiting again
      // would hold the borrowed connection, and the page, for several timeouts.
      if (attempt < attempts && !FPool) continue;
      RaiseLocked(FPool.get(), FDriverName, locked);
    } catch (const EDbConnectionLost& lost) {
      if (attempt > 1) RaiseLost(FPool.get(), FDriverName, lost);
      Reconnect();
      continue;
    }
    break;
  }
  try {
    work();
    d.Commit();
  } catch (const EDbLocked& locked) {
    d.Rollback();
    RaiseLocked(FPool.get(), FDriverName, locked);
  } catch (const EDbConnectionLost& lost) {
    d.Rollback();
    RaiseLost(FPool.get(), FDriverName, lost);
  } catch (...) {
    d.Rollback();
    kalvo::db::VersionsWritten();
    throw;
  }
  ++FWriteCount;
  kalvo::db::VersionsWritten();
}

long long TSQLConnection::ExecSQL(const std::string& sql, const std::vector<TValue>& params) {
  TOperationScope op(this);
  long long affected = 0;
  // A failure to connect carries the driver's name already.
  TSqlDriver& d = DriverInterface();
  try {
    // DDL and DML alike: a write when no transaction is open runs on its own (autocommit).
    RunRead([&] { d.Execute(sql, params, &affected); });
  } catch (const EDatabaseUnavailable&) {
    throw;
  } catch (const EDatabaseError& e) {
    throw EDatabaseError(FDriverName + ": " + e.Message());
  }
  ++FWriteCount;
  kalvo::db::VersionsWritten();
  return affected;
}

std::vector<TSqlRow> TSQLConnection::Select(const std::string& sql,
                                            const std::vector<TValue>& params) {
  TOperationScope op(this);
  std::vector<TSqlRow> rows;
  TSqlDriver& d = DriverInterface();
  try {
    RunRead([&] { rows = d.Execute(sql, params, nullptr); });
  } catch (const EDatabaseUnavailable&) {
    throw;
  } catch (const EDatabaseError& e) {
    throw EDatabaseError(FDriverName + ": " + e.Message());
  }
  return rows;
}

void TSQLConnection::StartTransaction() {
  if (FInTransaction) throw EDatabaseError(FDriverName + ": A transaction is already active");
  TOperationScope op(this);
  TSqlDriver& d = DriverInterface();
  try {
    try {
      d.StartTransaction();
    } catch (const EDbConnectionLost&) {
      Reconnect();
      try {
        FDriver->StartTransaction();
      } catch (const EDbConnectionLost& again) {
        RaiseLost(FPool.get(), FDriverName, again);
      }
    }
  } catch (const EDatabaseUnavailable&) {
    throw;
  } catch (const EDbLocked& locked) {
    if (FPool) RaiseLocked(FPool.get(), FDriverName, locked);
    throw EDatabaseError(FDriverName + ": " + locked.Message());
  } catch (const EDatabaseError& e) {
    throw EDatabaseError(FDriverName + ": " + e.Message());
  }
  FInTransaction = true;
}

void TSQLConnection::Commit() {
  if (!FInTransaction) throw EDatabaseError(FDriverName + ": No transaction is active");
  TOperationScope op(this);
  FInTransaction = false;
  try {
    FDriver->Commit();
  } catch (const EDbConnectionLost& lost) {
    FDriver->Rollback();
    if (FPool) RaiseLost(FPool.get(), FDriverName, lost);
    throw EDatabaseError(FDriverName + ": " + lost.Message());
  } catch (const EDatabaseError& e) {
    FDriver->Rollback();
    throw EDatabaseError(FDriverName + ": " + e.Message());
  }
  ++FWriteCount;
  kalvo::db::VersionsWritten();
}

void TSQLConnection::Rollback() {
  if (!FInTransaction) return;
  TOperationScope op(this);
  FInTransaction = false;
  FDriver->Rollback();
  // Tables may hold rows written in the undone transaction.
  ++FWriteCount;
  kalvo::db::VersionsWritten();
}

void TSQLConnection::AddTable(TSQLTable* table) { FTables.push_back(table); }
void TSQLConnection::RemoveTable(TSQLTable* table) {
  FTables.erase(std::remove(FTables.begin(), FTables.end(), table), FTables.end());
}

// ---- TSQLTable

TSQLTable::TSQLTable(TComponent* AOwner) : TDataSet(AOwner) {}

TSQLTable::~TSQLTable() {
  Close();
  if (FConnection) FConnection->RemoveTable(this);
}

std::string TSQLTable::DataSetName() const {
  if (!Name().empty()) return Name();
  if (!FTableName.empty()) return FTableName;
  return ClassName();
}

void TSQLTable::SetConnection(TSQLConnection* value) {
  if (value == FConnection) return;
  Close();
  if (FConnection) FConnection->RemoveTable(this);
  FConnection = value;
  FVersioned = -1;
  FStampDataVersion = -1;
  if (FConnection) FConnection->AddTable(this);
}

void TSQLTable::SetTableName(const std::string& value) {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
  FTableName = value;
  FVersioned = -1;
  FStampDataVersion = -1;
}

void TSQLTable::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
}

namespace {
// Driver messages become "<table>: <reason>".
template <class F>
void AsTableError(const TSQLTable* t, F&& f) {
  try {
    f();
  } catch (const EDatabaseUnavailable&) {
    throw;
  } catch (const EDbKeyViolation& e) {
    throw EDbKeyViolation(t->DataSetName() + ": " + e.Message());
  } catch (const EDbRecordChanged& e) {
    throw EDbRecordChanged(t->DataSetName() + ": " + e.Message());
  } catch (const EDatabaseError& e) {
    throw EDatabaseError(t->DataSetName() + ": " + e.Message());
  }
}
}  // namespace

void TSQLTable::InternalOpen() {
  if (!FConnection) DatabaseError("Connection is not set");
  if (FTableName.empty()) DatabaseError("TableName is not set");
  TSQLConnection::TOperationScope op(FConnection);
  TSqlDriver& d = FConnection->DriverInterface();
  try {
    AsTableError(this, [&] {
      FConnection->RunRead(
          [&] { FInfo = FConnection->DriverInterface().DescribeTable(FTableName); });
    });
    (void)d;
    TDataSet::ClearFields();
    for (std::size_t i = 0; i < FInfo.Columns.size(); ++i) {
      const TSqlColumn& c = FInfo.Columns[i];
      auto f = std::make_unique<TField>(this, c.Name, c.DataType, static_cast<int>(i));
      f->SetPrimaryKey(c.PrimaryKey);
      f->SetAutoGenerated(c.AutoGenerated);
      AddFieldObject(std::move(f));
    }
    SetHiddenCount(FInfo.HiddenCount);
    // Asked again at every open: the database may have gained its change counts meanwhile.
    FVersioned = -1;
    FStampDataVersion = -1;
    FSnapshotKey =
        kalvo::db::SnapshotKey(FConnection->Driver(), FConnection->ConnectionString(), FInfo);
    ReadRecords();
  } catch (...) {
    TDataSet::ClearFields();
    throw;
  }
}

bool TSQLTable::Versioned(TSqlDriver& driver, const TSqlTableInfo& info) {
  if (FVersioned < 0) {
    FVersionName = kalvo::db::VersionName(info);
    long long token = -1;
    FVersioned = kalvo::db::HasTableVersion(driver, FVersionName, token) ? 1 : 0;
    FVersionToken = static_cast<unsigned long long>(token);
    if (FVersioned == 1) FSnapshotKey += '\x1f' + std::to_string(token);
  }
  return FVersioned == 1;
}

void TSQLTable::ReadRecords() {
  TTableSnapshots& cache = TTableSnapshots::Process();
  std::vector<TValue> records;
  std::vector<long long> changed;
  std::shared_ptr<const TRecordSnapshot> shared;
  long long dataVersion = -1, version = -1;
  int identity = -1;
  bool versioned = false, delta = false;
  const bool inTransaction = FConnection->InTransaction();
  // The rows held and the count they were read at, so that only what changed since is read.
  const long long base = inTransaction ? -1 : FDeltaBase;
  AsTableError(this, [&] {
    FConnection->RunRead([&] {
      TSqlDriver& d = FConnection->DriverInterface();
      records.clear();
      changed.clear();
      shared.reset();
      delta = false;
      dataVersion = d.DataVersion();
      versioned = Versioned(d, FInfo);
      // The count before the rows: the rows are then never older than the count they are filed
      // under (a change committed in between makes the count differ at the next check).
      version = !versioned      ? -1
                : inTransaction ? kalvo::db::ReadTableVersion(d, FVersionName)
                                : kalvo::db::CurrentTableVersion(d, DatabaseKey(), FVersionName);
      if (version >= 0 && !inTransaction) shared = cache.Find(FSnapshotKey, version);
      if (!shared && version >= 0 && base >= 0) {
        identity = d.RowIdentity(FInfo);
        delta = d.SelectChanged(FInfo, FVersionName, base, changed, records);
        if (delta && !MergeChanged(identity, changed, records)) {
          delta = false;
          records.clear();
        }
      }
      if (!shared && !delta) {
        d.SelectAll(FInfo, records);
        cache.CountTableRead();
      }
    });
  });
  if (shared) {
    SetRecords(std::move(shared));
  } else if (!delta) {
    SetRecords(std::move(records));
  }
  if (!shared && version >= 0 && !inTransaction) cache.File(FSnapshotKey, version, ShareRecords());
  FSeenWriteCount = FConnection->WriteCount();
  FSeenDataVersion = dataVersion;
  FSeenVersion = version;
  FSeenTentative = inTransaction;
  FDeltaBase = inTransaction ? -1 : version;
}

bool TSQLTable::MergeChanged(int identity, std::vector<long long>& changed,
                             std::vector<TValue>& rows) {
  if (identity < 0) return false;
  const std::size_t stride = static_cast<std::size_t>(Stride());
  // A row committed between the driver's two statements is in `rows` without its name in the
  // log's list: it counts as changed all the same.
  for (std::size_t at = static_cast<std::size_t>(identity); at < rows.size(); at += stride)
    if (rows[at].IsInteger()) changed.push_back(rows[at].Integer());
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  const std::size_t count = rows.size() / stride;
  std::shared_ptr<TRecordSnapshot> copy = CopyRecords();
  if (!copy->MergeRows(stride, static_cast<std::size_t>(identity), changed, std::move(rows)))
    return false;
  SetRecords(std::shared_ptr<const TRecordSnapshot>(std::move(copy)));
  TTableSnapshots::Process().CountDeltaRead(count);
  return true;
}

void TSQLTable::GetFieldNames(TStringList* list) const {
  if (Active()) {
    TDataSet::GetFieldNames(list);
    return;
  }
  if (!FConnection) DatabaseError("Connection is not set");
  if (FTableName.empty()) DatabaseError("TableName is not set");
  TSqlTableInfo info;
  AsTableError(this, [&] {
    FConnection->RunRead([&] { info = FConnection->DriverInterface().DescribeTable(FTableName); });
  });
  list->Clear();
  for (const TSqlColumn& c : info.Columns) list->Add(c.Name);
}

void TSQLTable::InternalClose() {
  // Opening reads the table again; a closed table of a session that signed in long ago would
  // otherwise hold every row it once read.
  ClearRecords();
  TDataSet::ClearFields();
  SetHiddenCount(0);
  FInfo = TSqlTableInfo();
  FSeenVersion = -1;
  FDeltaBase = -1;
}

bool TSQLTable::StoreChanged() {
  if (!FConnection) return false;
  if (!Active()) return true;  // opening reads the table
  TSQLConnection::TOperationScope op(FConnection);
  if (FVersioned == 1) {
    if (FSeenVersion < 0) return true;
    // Inside a transaction the count may stand for rows that a rollback takes back: it holds only
    // as long as that transaction runs and writes nothing (Commit and Rollback count as writes).
    const bool sameTransaction =
        FConnection->InTransaction() && FSeenWriteCount == FConnection->WriteCount();
    if (FSeenTentative && !sameTransaction) return true;
    long long dataVersion = -1, version = -1;
    AsTableError(this, [&] {
      FConnection->RunRead([&] {
        TSqlDriver& d = FConnection->DriverInterface();
        dataVersion = d.DataVersion();
        // SQLite on a connection of its own: nobody committed and this connection wrote nothing,
        // so no count moved. With a pool the data version may come from another connection.
        if (!FSeenTentative && !FConnection->Pool() && dataVersion >= 0 &&
            dataVersion == FSeenDataVersion && FSeenWriteCount == FConnection->WriteCount()) {
          version = FSeenVersion;
          return;
        }
        version = FConnection->InTransaction()
                      ? kalvo::db::ReadTableVersion(d, FVersionName)
                      : kalvo::db::CurrentTableVersion(d, DatabaseKey(), FVersionName);
      });
    });
    if (version != FSeenVersion) return true;
    if (!FSeenTentative) {
      FSeenDataVersion = dataVersion;
      FSeenWriteCount = FConnection->WriteCount();
    }
    return false;
  }
  if (FSeenDataVersion < 0 || FSeenWriteCount != FConnection->WriteCount()) return true;
  long long now = -1;
  AsTableError(this, [&] {
    FConnection->RunRead([&] { now = FConnection->DriverInterface().DataVersion(); });
  });
  return now != FSeenDataVersion;
}

bool TSQLTable::InternalRefresh() {
  if (!FConnection || !Active()) return false;
  TSQLConnection::TOperationScope op(FConnection);
  if (!StoreChanged()) return false;
  ReadRecords();
  return true;
}

std::string TSQLTable::DatabaseKey() const {
  return FConnection->Driver() + '\x1f' + FConnection->ConnectionString();
}

TSqlTableInfo TSQLTable::Info() {
  if (Active()) return FInfo;
  if (!FConnection) DatabaseError("Connection is not set");
  if (FTableName.empty()) DatabaseError("TableName is not set");
  TSqlTableInfo info;
  AsTableError(this, [&] {
    FConnection->RunRead([&] { info = FConnection->DriverInterface().DescribeTable(FTableName); });
  });
  return info;
}

std::size_t TSQLTable::ColumnIndex(const TSqlTableInfo& info, const std::string& name) const {
  for (std::size_t i = 0; i < info.Columns.size(); ++i)
    if (SameText(info.Columns[i].Name, name)) return i;
  throw EDatabaseError(DataSetName() + ": Field '" + name + "' not found");
}

bool TSQLTable::ReadKeyed(const std::string& keyField, const TValue& key,
                          const std::vector<std::string>& fields, TKeyedRows& out) {
  if (!FConnection) DatabaseError("Connection is not set");
  TSQLConnection::TOperationScope op(FConnection);
  const TSqlTableInfo info = Info();
  const std::size_t column = ColumnIndex(info, keyField);
  std::vector<std::size_t> wanted;
  out = {};
  for (const std::string& f : fields) {
    wanted.push_back(ColumnIndex(info, f));
    out.Types.push_back(info.Columns[wanted.back()].DataType);
  }
  std::vector<TValue> records;
  AsTableError(this, [&] {
    FConnection->RunRead(
        [&] { FConnection->DriverInterface().SelectWhere(info, column, key, records); });
  });
  const std::size_t stride = info.Columns.size() + static_cast<std::size_t>(info.HiddenCount);
  for (std::size_t at = 0; at + stride <= records.size(); at += stride) {
    std::vector<TValue> row;
    row.reserve(wanted.size());
    for (std::size_t i : wanted) row.push_back(std::move(records[at + i]));
    out.Rows.push_back(std::move(row));
  }
  return true;
}

bool TSQLTable::UpdateKeyed(const std::string& keyField, const TValue& key,
                            const std::string& counterField,
                            const std::vector<std::pair<std::string, TValue>>& values,
                            long long& changed) {
  if (!FConnection) DatabaseError("Connection is not set");
  TSQLConnection::TOperationScope op(FConnection);
  const TSqlTableInfo info = Info();
  const std::size_t column = ColumnIndex(info, keyField);
  const std::size_t counter =
      counterField.empty() ? info.Columns.size() : ColumnIndex(info, counterField);
  TSqlRow row(info.Columns.size());
  std::vector<bool> assigned(info.Columns.size(), false);
  for (const auto& [name, value] : values) {
    const std::size_t i = ColumnIndex(info, name);
    row[i] = value;
    assigned[i] = true;
  }
  changed = 0;
  AsTableError(this, [&] {
    // A write like any post: the table's records, when held, are re-read on the next First.
    FConnection->RunWrite([&] {
      changed =
          FConnection->DriverInterface().UpdateWhere(info, column, key, counter, row, assigned);
    });
  });
  return true;
}

std::optional<std::pair<unsigned long long, long long>> TSQLTable::StoreStamp() {
  if (!FConnection) return std::nullopt;
  TSQLConnection::TOperationScope op(FConnection);
  // The table is described only to find its name in the counts, once.
  const TSqlTableInfo info = FVersioned < 0 ? Info() : TSqlTableInfo();
  long long version = -1;
  bool counted = false;
  AsTableError(this, [&] {
    FConnection->RunRead([&] {
      TSqlDriver& d = FConnection->DriverInterface();
      counted = Versioned(d, info);
      const long long dataVersion = d.DataVersion();
      if (!counted) {
        version = dataVersion;
        return;
      }
      // As in StoreChanged: on a connection of its own with nothing committed or written since
      // the last stamp, the count is the one read then.
      if (FStampWriteCount == FConnection->WriteCount() && dataVersion >= 0 &&
          dataVersion == FStampDataVersion && !FConnection->Pool() &&
          !FConnection->InTransaction()) {
        version = FStampVersion;
        return;
      }
      version = FConnection->InTransaction()
                    ? kalvo::db::ReadTableVersion(d, FVersionName)
                    : kalvo::db::CurrentTableVersion(d, DatabaseKey(), FVersionName);
      FStampDataVersion = FConnection->InTransaction() ? -1 : dataVersion;
      FStampWriteCount = FConnection->WriteCount();
      FStampVersion = version;
    });
  });
  if (version < 0) return std::nullopt;
  // A count read inside a transaction may be taken back by a rollback: no stamp then.
  if (counted) {
    if (FConnection->InTransaction()) return std::nullopt;
    return std::make_pair(FVersionToken, version);
  }
  // Data versions of different pooled connections can't be compared.
  if (FConnection->Pool()) return std::nullopt;
  return std::make_pair(FConnection->WriteCount(), version);
}

long long TSQLTable::CountAfterWrite(TSqlDriver& driver) {
  if (FVersioned != 1 || FConnection->InTransaction()) return -1;
  // The count is raised at the commit (a writer holds the count's lock only from then on); the
  // write's own transaction raises it now, so that the count read is this write's.
  driver.RunDeferredWork();
  return kalvo::db::ReadTableVersion(driver, FVersionName);
}

void TSQLTable::RecordsWritten() {
  if (FVersioned != 1) return;
  // The rows held are the stored ones when this write alone raised the count, and left its record
  // where a fresh read puts it.
  if (FWrittenInPlace && !FSeenTentative && FSeenVersion >= 0 &&
      FWrittenVersion == FSeenVersion + 1) {
    FSeenVersion = FWrittenVersion;
    FSeenWriteCount = FConnection->WriteCount();
    FDeltaBase = FSeenVersion;
    TTableSnapshots::Process().File(FSnapshotKey, FSeenVersion, ShareRecords());
  } else {
    FSeenVersion = -1;
    // Outside a transaction the rows held are those of the count they were read at with this
    // write applied, and the log names this write's row too: the next read takes what changed
    // since that count. A write inside a transaction may yet be taken back, which the log would
    // never show.
    if (FConnection->InTransaction() || FSeenTentative) FDeltaBase = -1;
  }
}

void TSQLTable::InternalPost(TRecordValues& values, const std::vector<bool>& assigned,
                             const TRecordValues* original) {
  if (!FConnection) DatabaseError("Connection is not set");
  FWrittenVersion = -1;
  FWrittenInPlace = false;
  AsTableError(this, [&] {
    TSqlRow row = values;
    long long version = -1;
    FConnection->RunWrite([&] {
      TSqlDriver& d = FConnection->DriverInterface();
      CheckedWrite(d, [&] {
        if (!original) {
          d.Insert(FInfo, row, assigned);
        } else if (!d.Update(FInfo, original->data(), row, assigned)) {
          throw EDbRecordChanged("The record was changed or deleted by another user");
        }
      });
      version = CountAfterWrite(d);
    });
    FWrittenVersion = version;
    FWrittenInPlace = WrittenInPlace(row, assigned, original);
    values = std::move(row);
  });
}

bool TSQLTable::WrittenInPlace(const TSqlRow& row, const std::vector<bool>& assigned,
                               const TRecordValues* original) const {
  // Records come in key order (rowid, or the primary key): an edit that keeps the key stays where
  // it was; an appended record belongs at the end when its key was generated, hence the largest
  // (SQLite's hidden rowid too). Anything else is read again rather than guessed.
  if (original) {
    for (std::size_t i = 0; i < FInfo.Columns.size(); ++i)
      if (FInfo.Columns[i].PrimaryKey && !(row[i] == (*original)[i])) return false;
    return true;
  }
  if (CurrentIndex() >= 0 && CurrentIndex() < RecordTotal() && !Eof()) return false;
  // SQLite's hidden rowid orders the rows, and a new one is the largest.
  if (SameText(FConnection->Driver(), "sqlite") && FInfo.HiddenCount == 1) return true;
  int keys = 0;
  bool generated = false;
  for (std::size_t i = 0; i < FInfo.Columns.size(); ++i)
    if (FInfo.Columns[i].PrimaryKey) {
      ++keys;
      generated = FInfo.Columns[i].AutoGenerated && !assigned[i];
    }
  return keys == 1 && generated;
}

void TSQLTable::CheckedWrite(TSqlDriver& driver, const std::function<void()>& statement) {
  const TWriteCheck check = OnWriteCheck();
  if (!check) return statement();
  // In the caller's transaction a refusal must take back this write alone: the caller may go on.
  const bool nested = FConnection->InTransaction();
  if (nested) driver.Execute("SAVEPOINT kalvo_write_check", {}, nullptr);
  try {
    check(this, false);
    statement();
    check(this, true);
  } catch (...) {
    if (nested) {
      try {
        driver.Execute("ROLLBACK TO SAVEPOINT kalvo_write_check", {}, nullptr);
        driver.Execute("RELEASE SAVEPOINT kalvo_write_check", {}, nullptr);
      } catch (...) {
        // The connection is gone or the transaction broken: the caller's rollback ends it.
      }
    }
    throw;
  }
  if (nested) driver.Execute("RELEASE SAVEPOINT kalvo_write_check", {}, nullptr);
}

void TSQLTable::InternalDelete(const TRecordValues& record) {
  if (!FConnection) DatabaseError("Connection is not set");
  FWrittenVersion = -1;
  FWrittenInPlace = false;
  AsTableError(this, [&] {
    long long version = -1;
    FConnection->RunWrite([&] {
      TSqlDriver& d = FConnection->DriverInterface();
      CheckedWrite(d, [&] {
        if (!d.Delete(FInfo, record.data()))
          throw EDbRecordChanged("The record was changed or deleted by another user");
      });
      version = CountAfterWrite(d);
    });
    FWrittenVersion = version;
    FWrittenInPlace = true;
  });
}
