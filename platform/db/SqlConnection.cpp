// TSQLConnection (transactions, retries, reconnects) and TSQLTable (a dataset over one table).
#include "platform/db/SqlConnection.h"

#include <algorithm>

#include "platform/classes/Publish.h"
#include "platform/classes/StringList.h"
#include "platform/db/DriverErrors.h"

using kalvo::db::EDbConnectionLost;
using kalvo::db::EDbLocked;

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
  if (FDriver) FDriver->Disconnect();
}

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

void TSQLConnection::Open() { DriverInterface(); }

void TSQLConnection::Close() {
  for (TSQLTable* t : std::vector<TSQLTable*>(FTables)) t->Close();
  if (FDriver) FDriver->Disconnect();
  FInTransaction = false;
}

void TSQLConnection::SetAuditActor(const std::string& value) {
  FAuditActor = value;
  if (FDriver) FDriver->SetAuditActor(value);
}

TSqlDriver& TSQLConnection::DriverInterface() {
  if (!FDriver) {
    FDriver = CreateSqlDriver(FDriverName);
    FDriver->SetAuditActor(FAuditActor);
  }
  if (!FDriver->Connected()) {
    try {
      FDriver->Connect(FConnectionString, FBusyTimeout);
    } catch (const EDatabaseError& e) {
      throw EDatabaseError(FDriverName + ": " + e.Message());
    }
  }
  return *FDriver;
}

void TSQLConnection::Reconnect() {
  FDriver->Disconnect();
  FInTransaction = false;
  DriverInterface();
}

void TSQLConnection::RunRead(const std::function<void()>& work) {
  TSqlDriver& d = DriverInterface();
  (void)d;
  try {
    work();
  } catch (const EDbConnectionLost&) {
    if (FInTransaction) {
      FInTransaction = false;
      throw;
    }
    Reconnect();
    work();
  }
}

void TSQLConnection::RunWrite(const std::function<void()>& work) {
  TSqlDriver& d = DriverInterface();
  if (FInTransaction) {
    try {
      work();
    } catch (const EDbConnectionLost&) {
      FInTransaction = false;
      throw;
    }
    ++FWriteCount;
    return;
  }
  // Only the start of a write is retried: once a statement ran, running it again could apply it
  // twice.
  const int attempts = 3;
  for (int attempt = 1;; ++attempt) {
    try {
      d.StartTransaction();
    } catch (const EDbLocked&) {
      if (attempt < attempts) continue;
      throw;
    } catch (const EDbConnectionLost&) {
      if (attempt > 1) throw;
      Reconnect();
      continue;
    }
    break;
  }
  try {
    work();
    d.Commit();
  } catch (...) {
    d.Rollback();
    throw;
  }
  ++FWriteCount;
}

long long TSQLConnection::ExecSQL(const std::string& sql, const std::vector<TValue>& params) {
  long long affected = 0;
  try {
    TSqlDriver& d = DriverInterface();
    // DDL and DML alike: a write when no transaction is open runs on its own (autocommit).
    RunRead([&] { d.Execute(sql, params, &affected); });
  } catch (const EDatabaseError& e) {
    throw EDatabaseError(FDriverName + ": " + e.Message());
  }
  ++FWriteCount;
  return affected;
}

std::vector<TSqlRow> TSQLConnection::Select(const std::string& sql,
                                            const std::vector<TValue>& params) {
  std::vector<TSqlRow> rows;
  try {
    TSqlDriver& d = DriverInterface();
    RunRead([&] { rows = d.Execute(sql, params, nullptr); });
  } catch (const EDatabaseError& e) {
    throw EDatabaseError(FDriverName + ": " + e.Message());
  }
  return rows;
}

void TSQLConnection::StartTransaction() {
  if (FInTransaction) throw EDatabaseError(FDriverName + ": A transaction is already active");
  try {
    TSqlDriver& d = DriverInterface();
    try {
      d.StartTransaction();
    } catch (const EDbConnectionLost&) {
      Reconnect();
      FDriver->StartTransaction();
    }
  } catch (const EDatabaseError& e) {
    throw EDatabaseError(FDriverName + ": " + e.Message());
  }
  FInTransaction = true;
}

void TSQLConnection::Commit() {
  if (!FInTransaction) throw EDatabaseError(FDriverName + ": No transaction is active");
  FInTransaction = false;
  try {
    FDriver->Commit();
  } catch (const EDatabaseError& e) {
    FDriver->Rollback();
    throw EDatabaseError(FDriverName + ": " + e.Message());
  }
  ++FWriteCount;
}

void TSQLConnection::Rollback() {
  if (!FInTransaction) return;
  FInTransaction = false;
  FDriver->Rollback();
  // Tables may hold rows written in the undone transaction.
  ++FWriteCount;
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
  if (FConnection) FConnection->AddTable(this);
}

void TSQLTable::SetTableName(const std::string& value) {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
  FTableName = value;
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
  } catch (const EDatabaseError& e) {
    throw EDatabaseError(t->DataSetName() + ": " + e.Message());
  }
}
}  // namespace

void TSQLTable::InternalOpen() {
  if (!FConnection) DatabaseError("Connection is not set");
  if (FTableName.empty()) DatabaseError("TableName is not set");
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
    ReadRecords();
  } catch (...) {
    TDataSet::ClearFields();
    throw;
  }
}

void TSQLTable::ReadRecords() {
  std::vector<TValue> records;
  long long version = -1;
  AsTableError(this, [&] {
    FConnection->RunRead([&] {
      TSqlDriver& d = FConnection->DriverInterface();
      records.clear();
      version = d.DataVersion();
      d.SelectAll(FInfo, records);
    });
  });
  Records().swap(records);
  FSeenWriteCount = FConnection->WriteCount();
  FSeenDataVersion = version;
}

void TSQLTable::InternalClose() {
  TDataSet::ClearFields();
  SetHiddenCount(0);
  FInfo = TSqlTableInfo();
}

bool TSQLTable::InternalRefresh() {
  if (!FConnection) return false;
  if (FSeenDataVersion >= 0 && FSeenWriteCount == FConnection->WriteCount()) {
    long long now = -1;
    AsTableError(this, [&] {
      FConnection->RunRead([&] { now = FConnection->DriverInterface().DataVersion(); });
    });
    if (now == FSeenDataVersion) return false;
  }
  ReadRecords();
  return true;
}

void TSQLTable::InternalPost(TRecordValues& values, const std::vector<bool>& assigned,
                             const TRecordValues* original) {
  if (!FConnection) DatabaseError("Connection is not set");
  AsTableError(this, [&] {
    TSqlRow row = values;
    FConnection->RunWrite([&] {
      TSqlDriver& d = FConnection->DriverInterface();
      if (!original) {
        d.Insert(FInfo, row, assigned);
      } else if (!d.Update(FInfo, original->data(), row, assigned)) {
        throw EDatabaseError("The record was changed or deleted by another user");
      }
    });
    values = std::move(row);
  });
}

void TSQLTable::InternalDelete(const TRecordValues& record) {
  if (!FConnection) DatabaseError("Connection is not set");
  AsTableError(this, [&] {
    FConnection->RunWrite([&] {
      if (!FConnection->DriverInterface().Delete(FInfo, record.data()))
        throw EDatabaseError("The record was changed or deleted by another user");
    });
  });
}
