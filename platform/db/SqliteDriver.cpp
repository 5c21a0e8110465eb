// SPDX-License-Identifier: Apache-2.0
// The SQLite driver: one database file in WAL mode, writes under BEGIN IMMEDIATE, rows named by
// rowid (or the primary key of a WITHOUT ROWID table) and checked against the values read.
#include <sodium.h>
#include <sqlite3.h>

#include <atomic>

// GCC 12 reports moved-from std::variant<..., std::string> temporaries as maybe uninitialized at
// -O2 (a known false positive); nothing here reads an uninitialized value. Clang has no such
// warning (and would refuse the unknown name under -Werror).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <cmath>

#include <kalvo/platform/classes/StringList.h>
#include <kalvo/platform/db/ConnectionPool.h>
#include <kalvo/platform/db/SqlConnection.h>
#include <kalvo/platform/db/internal/DbText.h>
#include <kalvo/platform/db/internal/DriverErrors.h>

using namespace kalvo::db;

namespace {
std::atomic<bool> gSyncAtCheckpoints{false};
}  // namespace

void SqliteSyncAtCheckpoints(bool v) { gSyncAtCheckpoints.store(v, std::memory_order_relaxed); }

bool SqliteWithoutMemoryStatistics() {
  // SQLITE_MISUSE once SQLite has initialized (the first open does that): then it stays on.
  return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
}

namespace {

// How a table's rows are named.
enum Identity { idRowidHidden = 1, idRowidAlias = 2, idPrimaryKey = 3 };

class Stmt {
 public:
  Stmt(sqlite3* db, const std::string& sql, const char** tail = nullptr) : FDb(db) {
    const char* t = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &FStmt, &t);
    if (tail) *tail = t;
    if (rc != SQLITE_OK) Fail(rc);
  }
  Stmt(sqlite3* db, const char* sql, const char** tail) : FDb(db) {
    int rc = sqlite3_prepare_v2(db, sql, -1, &FStmt, tail);
    if (rc != SQLITE_OK) Fail(rc);
  }
  ~Stmt() { sqlite3_finalize(FStmt); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  sqlite3_stmt* get() const { return FStmt; }
  explicit operator bool() const { return FStmt != nullptr; }

  void Bind(int i, const TValue& v) {
    int rc;
    if (v.IsNull()) {
      rc = sqlite3_bind_null(FStmt, i);
    } else if (v.IsInteger()) {
      rc = sqlite3_bind_int64(FStmt, i, v.Integer());
    } else if (v.IsFloat()) {
      rc = sqlite3_bind_double(FStmt, i, v.Float());
    } else if (v.IsBoolean()) {
      rc = sqlite3_bind_int(FStmt, i, v.Boolean() ? 1 : 0);
    } else {
      const std::string& s = v.String();
      if (s.find('\0') != std::string::npos)
        throw EDatabaseError("A text parameter contains a NUL byte");
      if (!IsValidUtf8(s)) throw EDatabaseError("A text parameter is not valid UTF-8");
      rc = sqlite3_bind_text(FStmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) Fail(rc);
  }

  // True while there is a row.
  bool Step() {
    int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(rc);
  }

  [[noreturn]] void Fail(int rc) const { Throw(FDb, rc); }
  [[noreturn]] static void Throw(sqlite3* db, int rc) {
    int primary = rc & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) throw EDbLocked("database is locked");
    const int extended = sqlite3_extended_errcode(db);
    if (extended == SQLITE_CONSTRAINT_UNIQUE || extended == SQLITE_CONSTRAINT_PRIMARYKEY)
      throw EDbKeyViolation(sqlite3_errmsg(db));
    // A row this one refers to is gone: in a model that checks names before it writes, another
    // session removed or renamed it meanwhile.
    if (extended == SQLITE_CONSTRAINT_FOREIGNKEY) throw EDbRecordChanged(sqlite3_errmsg(db));
    throw EDatabaseError(sqlite3_errmsg(db));
  }

 private:
  sqlite3* FDb;
  sqlite3_stmt* FStmt = nullptr;
};

TValue RawValue(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      return static_cast<long long>(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
      return sqlite3_value_double(v);
    case SQLITE_NULL:
      return {};
    default: {
      const char* p = static_cast<const char*>(sqlite3_value_blob(v));
      int n = sqlite3_value_bytes(v);
      return std::string(p ? p : "", static_cast<std::size_t>(n));
    }
  }
}

TValue RawColumn(sqlite3_stmt* s, int i) { return RawValue(sqlite3_column_value(s, i)); }

// The column values SelectAll stores without a conversion: they make up nearly every value read.
enum FastKindValue { fkOther, fkNull, fkInteger, fkText };

FastKindValue FastKind(TFieldType t, int type) {
  if (type == SQLITE_NULL) return fkNull;
  switch (t) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
      return type == SQLITE_INTEGER ? fkInteger : fkOther;
    case ftBoolean:
    case ftFloat:
    case ftDate:
    case ftTime:
    case ftDateTime:
      return fkOther;
    default:
      return type == SQLITE_TEXT || type == SQLITE_BLOB ? fkText : fkOther;
  }
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

TFieldType TypeFromDeclared(const std::string& declared) {
  std::string t = Upper(declared);
  auto has = [&](const char* w) { return t.find(w) != std::string::npos; };
  if (has("BOOL")) return ftBoolean;
  if (has("DATETIME") || has("TIMESTAMP")) return ftDateTime;
  if (has("DATE")) return ftDate;
  if (has("TIME")) return ftTime;
  if (has("SMALLINT") || has("TINYINT") || has("INT2")) return ftSmallint;
  if (has("BIGINT") || has("INT8")) return ftLargeint;
  if (has("INT")) return ftInteger;
  if (has("NCHAR") || has("NVARCHAR") || has("NTEXT") || has("NATIONAL")) return ftWideString;
  if (has("CLOB") || has("MEMO")) return ftMemo;
  if (has("CHAR") || has("TEXT")) return ftString;
  if (has("REAL") || has("FLOA") || has("DOUB") || has("NUMERIC") || has("DECIMAL")) return ftFloat;
  return ftString;
}

class SqliteDriver : public TSqlDriver {
 public:
  ~SqliteDriver() override { Disconnect(); }

  std::string DriverName() const override { return "sqlite"; }

  void Connect(const std::string& connectionString, int busyTimeoutMs) override {
    Disconnect();
    if (connectionString.empty()) throw EDatabaseError("No database file given");
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(
        connectionString.c_str(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
        nullptr);
    if (rc != SQLITE_OK) {
      std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
      sqlite3_close(db);
      throw EDatabaseError("Cannot open database '" + connectionString + "': " + msg);
    }
    FDb = db;
    FHasRowLog = -1;
    FBusyTimeout = busyTimeoutMs;
    sqlite3_extended_result_codes(FDb, 1);
    sqlite3_busy_timeout(FDb, busyTimeoutMs);
    // WAL lets readers go on while one writer writes; a read-only file keeps its journal mode.
    sqlite3_exec(FDb, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // FULL (SQLite's own default) syncs the log at every commit, so a change that was reported
    // saved — a revoked permission, say — survives even a power loss. Where the operator chose
    // it, NORMAL syncs at checkpoints only: a commit still survives a crash of the process, the
    // file stays consistent, but the last commits before a power loss may be lost; writers then
    // no longer queue behind the disk one at a time.
    sqlite3_exec(FDb,
                 gSyncAtCheckpoints.load(std::memory_order_relaxed) ? "PRAGMA synchronous=NORMAL"
                                                                    : "PRAGMA synchronous=FULL",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(FDb, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
    // Innocuous: the audit triggers of the schema call it, which SQLite allows only for functions
    // that can't do harm when a database file comes from elsewhere.
    sqlite3_create_function_v2(FDb, "kalvo_actor", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, this,
                               &SqliteDriver::ActorFunction, nullptr, nullptr, nullptr);
    // The audit log's hash chain seals each row in a trigger; SQLite has no hash of its own.
    sqlite3_create_function_v2(FDb, "kalvo_sha256", 1,
                               SQLITE_UTF8 | SQLITE_INNOCUOUS | SQLITE_DETERMINISTIC, nullptr,
                               &SqliteDriver::Sha256Function, nullptr, nullptr, nullptr);
  }

  void SetAuditActor(const std::string& actor) override { FActor = actor; }
  void JoinPool(std::shared_ptr<TSqlPoolShared> shared) override { FShared = std::move(shared); }

  void Disconnect() noexcept override {
    LeaveWrite();
    sqlite3_finalize(FDataVersion);
    FDataVersion = nullptr;
    if (FDb) sqlite3_close_v2(FDb);
    FDb = nullptr;
  }

  bool Connected() const override { return FDb != nullptr; }

  std::vector<TSqlRow> Execute(const std::string& sql, const std::vector<TValue>& params,
                               long long* rowsAffected) override {
    std::vector<TSqlRow> rows;
    long long affected = 0;
    const char* next = sql.c_str();
    const char* end = sql.c_str() + sql.size();
    bool first = true;
    while (next < end) {
      const char* tail = nullptr;
      Stmt st(FDb, next, &tail);
      next = tail;
      if (!st) continue;  // blanks or a comment
      if (first) {
        int count = sqlite3_bind_parameter_count(st.get());
        if (count != static_cast<int>(params.size()))
          throw EDatabaseError("The statement takes " + std::to_string(count) + " parameters, " +
                               std::to_string(params.size()) + " given");
        for (std::size_t i = 0; i < params.size(); ++i) st.Bind(static_cast<int>(i) + 1, params[i]);
      } else if (sqlite3_bind_parameter_count(st.get()) != 0) {
        throw EDatabaseError("Parameters are taken by a single statement only");
      }
      first = false;
      int cols = sqlite3_column_count(st.get());
      // A write outside a transaction commits on its own: other borrowers of the pool must hear.
      const bool commitsOnItsOwn = !sqlite3_stmt_readonly(st.get()) && sqlite3_get_autocommit(FDb);
      while (st.Step()) {
        TSqlRow row;
        row.reserve(static_cast<std::size_t>(cols));
        for (int c = 0; c < cols; ++c) row.push_back(RawColumn(st.get(), c));
        rows.push_back(std::move(row));
      }
      affected += sqlite3_changes(FDb);
      if (commitsOnItsOwn && FShared) FShared->Committed();
    }
    if (rowsAffected) *rowsAffected = affected;
    return rows;
  }

  // The pool's writers take turns here rather than in SQLite's busy handler, which polls with
  // growing sleeps: with many sessions writing at once those sleeps, not the writes, would set
  // the pace.
  void StartTransaction() override {
    if (FShared && !FWriting) {
      if (!FShared->EnterWrite(std::chrono::milliseconds(FBusyTimeout)))
        throw EDbLocked("database is locked");
      FWriting = true;
    }
    try {
      Exec("BEGIN IMMEDIATE");
    } catch (...) {
      LeaveWrite();
      throw;
    }
  }
  void Commit() override {
    Exec("COMMIT");  // on failure the transaction is still open, and Rollback ends the turn
    // The turn ends before the count: counting waits for the version's lock, which every request
    // asks, and the next writer need not wait for that. A commit of the next writer before this
    // count is covered by the count as well (it only ever goes up).
    LeaveWrite();
    if (FShared) FShared->Committed();
  }
  void Rollback() noexcept override {
    if (FDb && !sqlite3_get_autocommit(FDb))
      sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    LeaveWrite();
  }

  // Asked on every request of every session (has the security model changed?), so the statement
  // is prepared once per connection.
  long long DataVersion() override {
    // SQLite's number only tells this connection of the others' commits, and differs from one
    // connection to the next: a pool's drivers answer the pool's number (see ConnectionPool.h).
    if (FShared) return FDb ? FShared->Version() : -1;
    return ConnectionDataVersion();
  }

  long long ConnectionDataVersion() {
    if (!FDb) return -1;
    if (!FDataVersion &&
        sqlite3_prepare_v3(FDb, "PRAGMA data_version", -1, SQLITE_PREPARE_PERSISTENT, &FDataVersion,
                           nullptr) != SQLITE_OK) {
      FDataVersion = nullptr;
      return -1;
    }
    long long v = -1;
    if (sqlite3_step(FDataVersion) == SQLITE_ROW) v = sqlite3_column_int64(FDataVersion, 0);
    sqlite3_reset(FDataVersion);
    return v;
  }

  TSqlTableInfo DescribeTable(const std::string& tableName) override {
    TSqlTableInfo info;
    info.Name = tableName;
    std::string canonical;
    {
      Stmt st(FDb, std::string("SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ?1 "
                               "COLLATE NOCASE"));
      st.Bind(1, tableName);
      if (!st.Step()) throw EDatabaseError("Table '" + tableName + "' not found");
      canonical = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
    }
    info.QuotedName = QuoteIdent(canonical);
    {
      Stmt st(FDb, std::string("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1)"));
      st.Bind(1, canonical);
      while (st.Step()) {
        TSqlColumn c;
        c.Name = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
        const unsigned char* t = sqlite3_column_text(st.get(), 1);
        c.DeclaredType = t ? reinterpret_cast<const char*>(t) : "";
        c.DataType = TypeFromDeclared(c.DeclaredType);
        c.NotNull = sqlite3_column_int(st.get(), 2) != 0;
        c.PrimaryKey = sqlite3_column_int(st.get(), 3) != 0;
        info.Columns.push_back(std::move(c));
      }
    }
    int pkCount = 0;
    TSqlColumn* pk = nullptr;
    for (auto& c : info.Columns)
      if (c.PrimaryKey) {
        ++pkCount;
        pk = &c;
      }
    bool hasRowid = true;
    {
      sqlite3_stmt* probe = nullptr;
      std::string sql = "SELECT rowid FROM " + info.QuotedName;
      if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &probe, nullptr) != SQLITE_OK) hasRowid = false;
      sqlite3_finalize(probe);
    }
    if (hasRowid && pkCount == 1 && Upper(pk->DeclaredType) == "INTEGER") {
      pk->AutoGenerated = true;  // an alias of the rowid
      info.OrderHint = idRowidAlias;
    } else if (hasRowid) {
      info.OrderHint = idRowidHidden;
      info.HiddenCount = 1;
    } else {
      info.OrderHint = idPrimaryKey;
    }
    return info;
  }

  void SelectAll(const TSqlTableInfo& table, std::vector<TValue>& records) override {
    std::size_t n = table.Columns.size();
    std::size_t stride = n + static_cast<std::size_t>(table.HiddenCount);
    // One allocation of about the right size: growing a vector of this size step by step moves
    // every value several times. The largest rowid is answered from the b-tree's right edge, where
    // count(*) would walk every page; after deletions it overstates the count, but the untouched
    // part of an oversized reservation costs address space only and is given back below.
    std::size_t expected = ExpectedRows(table);
    records.reserve(records.size() + expected * stride);
    Stmt st(FDb, SelectList(table) + " FROM " + table.QuotedName + " ORDER BY " + OrderBy(table));
    ReadAll(st, table, records);
    if (records.capacity() > 2 * records.size() + 1024) records.shrink_to_fit();
  }

  void SelectWhere(const TSqlTableInfo& table, std::size_t column, const TValue& key,
                   std::vector<TValue>& records) override {
    Stmt st(FDb, SelectList(table) + " FROM " + table.QuotedName + " WHERE " +
                     QuoteIdent(table.Columns[column].Name) + " = ? ORDER BY " + OrderBy(table));
    st.Bind(1, Param(table.Columns[column], key));
    ReadAll(st, table, records);
  }

  int RowIdentity(const TSqlTableInfo& table) const override {
    if (table.OrderHint == idRowidHidden) return static_cast<int>(table.Columns.size());
    if (table.OrderHint != idRowidAlias) return -1;
    for (std::size_t i = 0; i < table.Columns.size(); ++i)
      if (table.Columns[i].PrimaryKey) return static_cast<int>(i);
    return -1;
  }

  bool SelectChanged(const TSqlTableInfo& table, const std::string& versionName, long long since,
                     std::vector<long long>& ids, std::vector<TValue>& records) override {
    if (RowIdentity(table) < 0 || since < 0 || !HasRowLog()) return false;
    {
      // The log covers `since` when it still holds a row logged at that count or before.
      Stmt st(FDb, "SELECT min(version) FROM kalvo_row_changes WHERE table_name = ?");
      st.Bind(1, TValue(versionName));
      if (!st.Step() || sqlite3_column_type(st.get(), 0) == SQLITE_NULL ||
          sqlite3_column_int64(st.get(), 0) > since)
        return false;
    }
    {
      Stmt st(FDb,
              "SELECT DISTINCT row_id FROM kalvo_row_changes WHERE table_name = ? AND version >= ? "
              "ORDER BY row_id");
      st.Bind(1, TValue(versionName));
      st.Bind(2, TValue(since));
      while (st.Step()) ids.push_back(sqlite3_column_int64(st.get(), 0));
    }
    if (ids.empty()) return true;
    // A change committed between the two statements may add rows that `ids` lacks; the caller
    // takes them as changed too.
    Stmt st(FDb, SelectList(table) + " FROM " + table.QuotedName +
                     " WHERE rowid IN (SELECT row_id FROM kalvo_row_changes WHERE table_name = ? "
                     "AND version >= ?) ORDER BY rowid");
    st.Bind(1, TValue(versionName));
    st.Bind(2, TValue(since));
    ReadAll(st, table, records);
    return true;
  }

  long long UpdateWhere(const TSqlTableInfo& table, std::size_t column, const TValue& key,
                        std::size_t counter, const TSqlRow& values,
                        const std::vector<bool>& assigned) override {
    std::string set;
    std::vector<std::size_t> bound;
    for (std::size_t i = 0; i < table.Columns.size(); ++i) {
      if (i == counter) {
        const std::string name = QuoteIdent(table.Columns[i].Name);
        set += (set.empty() ? "" : ", ") + name + " = COALESCE(" + name + ", 0) + 1";
      } else if (assigned[i]) {
        set += (set.empty() ? "" : ", ") + QuoteIdent(table.Columns[i].Name) + " = ?";
        bound.push_back(i);
      }
    }
    if (set.empty()) return 0;
    Stmt st(FDb, "UPDATE " + table.QuotedName + " SET " + set + " WHERE " +
                     QuoteIdent(table.Columns[column].Name) + " = ?");
    int p = 1;
    for (std::size_t i : bound) st.Bind(p++, Param(table.Columns[i], values[i]));
    st.Bind(p, Param(table.Columns[column], key));
    st.Step();
    return sqlite3_changes(FDb);
  }

  // The rows a statement of SelectList's columns steps through, appended flat to `records`.
  static void ReadAll(Stmt& st, const TSqlTableInfo& table, std::vector<TValue>& records) {
    const std::size_t n = table.Columns.size();
    sqlite3_stmt* s = st.get();
    while (st.Step()) {
      for (std::size_t i = 0; i < n; ++i) {
        // One column call per value: the column accessors each take the connection's mutex and
        // check for allocation failure, the value accessors on the column's value do not. The
        // value is unprotected, which is safe because a connection is used by one thread at a
        // time and the value is read before the next step.
        sqlite3_value* v = sqlite3_column_value(s, static_cast<int>(i));
        const TSqlColumn& c = table.Columns[i];
        switch (FastKind(c.DataType, sqlite3_value_type(v))) {
          case fkNull:
            records.emplace_back();
            break;
          case fkInteger:
            records.emplace_back(static_cast<long long>(sqlite3_value_int64(v)));
            break;
          case fkText: {
            const char* p = static_cast<const char*>(sqlite3_value_blob(v));
            std::size_t bytes = static_cast<std::size_t>(sqlite3_value_bytes(v));
            records.emplace_back(p ? std::string_view(p, bytes) : std::string_view());
            break;
          }
          default:
            records.push_back(Typed(c, v));
        }
      }
      if (table.HiddenCount)
        records.emplace_back(static_cast<long long>(sqlite3_column_int64(s, static_cast<int>(n))));
    }
  }

  void Insert(const TSqlTableInfo& table, TSqlRow& values,
              const std::vector<bool>& assigned) override {
    std::string cols, marks;
    std::vector<std::size_t> bound;
    for (std::size_t i = 0; i < table.Columns.size(); ++i) {
      if (!assigned[i]) continue;
      if (!bound.empty()) {
        cols += ", ";
        marks += ", ";
      }
      cols += QuoteIdent(table.Columns[i].Name);
      marks += "?";
      bound.push_back(i);
    }
    std::string sql = "INSERT INTO " + table.QuotedName +
                      (bound.empty() ? std::string(" DEFAULT VALUES")
                                     : " (" + cols + ") VALUES (" + marks + ")") +
                      " RETURNING " + ReturningList(table);
    Stmt st(FDb, sql);
    int p = 1;
    for (std::size_t i : bound) st.Bind(p++, Param(table.Columns[i], values[i]));
    if (!st.Step()) throw EDatabaseError("The inserted row was not returned");
    ReadReturned(table, st.get(), values);
    while (st.Step()) {
    }
  }

  bool Update(const TSqlTableInfo& table, const TValue* original, TSqlRow& values,
              const std::vector<bool>& assigned) override {
    std::string set;
    std::vector<std::size_t> bound;
    for (std::size_t i = 0; i < table.Columns.size(); ++i) {
      if (!assigned[i]) continue;
      if (!bound.empty()) set += ", ";
      set += QuoteIdent(table.Columns[i].Name) + " = ?";
      bound.push_back(i);
    }
    if (bound.empty()) return Exists(table, original);
    std::string sql = "UPDATE " + table.QuotedName + " SET " + set + " WHERE " + Where(table) +
                      " RETURNING " + ReturningList(table);
    Stmt st(FDb, sql);
    int p = 1;
    for (std::size_t i : bound) st.Bind(p++, Param(table.Columns[i], values[i]));
    BindWhere(st, p, table, original);
    if (!st.Step()) return false;
    ReadReturned(table, st.get(), values);
    while (st.Step()) {
    }
    return true;
  }

  bool Delete(const TSqlTableInfo& table, const TValue* original) override {
    Stmt st(FDb, "DELETE FROM " + table.QuotedName + " WHERE " + Where(table));
    int p = 1;
    BindWhere(st, p, table, original);
    st.Step();
    return sqlite3_changes(FDb) > 0;
  }

 private:
  void Exec(const char* sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(FDb, sql, nullptr, nullptr, &err);
    sqlite3_free(err);
    if (rc != SQLITE_OK) Stmt::Throw(FDb, rc);
  }

  // Whether the database logs its rows' changes. Once yes, asked no more on this connection; a no
  // is asked again, since the schema may be installed through another connection later (a table
  // without the log is read whole, which costs far more than the question).
  bool HasRowLog() {
    if (FHasRowLog != 1) {
      Stmt st(FDb,
              "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = "
              "'kalvo_row_changes'");
      FHasRowLog = st.Step() && sqlite3_column_int64(st.get(), 0) > 0 ? 1 : 0;
    }
    return FHasRowLog == 1;
  }

  // About how many rows a table has, for a reservation: the largest rowid (a quick look at the
  // b-tree's last entry), or the count for a table without rowids. 0 when the rowids are
  // negative or beyond what is sensible to reserve, which leaves the vector to grow by itself.
  std::size_t ExpectedRows(const TSqlTableInfo& table) {
    constexpr long long kMaxReserve = 1LL << 22;
    Stmt st(FDb, (table.OrderHint == idPrimaryKey ? "SELECT count(*) FROM "
                                                  : "SELECT max(rowid) FROM ") +
                     table.QuotedName);
    if (!st.Step()) return 0;
    long long rows = sqlite3_column_int64(st.get(), 0);
    return rows > 0 && rows <= kMaxReserve ? static_cast<std::size_t>(rows) : 0;
  }

  static std::string SelectList(const TSqlTableInfo& t) { return "SELECT " + ReturningList(t); }

  static std::string ReturningList(const TSqlTableInfo& t) {
    std::string s;
    for (std::size_t i = 0; i < t.Columns.size(); ++i) {
      if (i) s += ", ";
      s += QuoteIdent(t.Columns[i].Name);
    }
    if (t.HiddenCount) s += ", rowid";
    return s;
  }

  static std::string OrderBy(const TSqlTableInfo& t) {
    if (t.OrderHint != idPrimaryKey) return "rowid";
    std::string s;
    for (const auto& c : t.Columns)
      if (c.PrimaryKey) s += (s.empty() ? "" : ", ") + QuoteIdent(c.Name);
    return s;
  }

  // The row is named by its identity and, so that a change by someone else is noticed, by every
  // value as it was read. Dates and times compare in SQLite's normal form, so that "T" and " "
  // separators or fractions written by other programs don't count as changes.
  static std::string Where(const TSqlTableInfo& t) {
    std::string s;
    if (t.HiddenCount) s = "rowid = ?";
    for (const auto& c : t.Columns) {
      if (!s.empty()) s += " AND ";
      std::string q = QuoteIdent(c.Name);
      switch (c.DataType) {
        case ftDate:
          s += "date(" + q + ") IS date(?)";
          break;
        case ftTime:
          s += "time(" + q + ") IS time(?)";
          break;
        case ftDateTime:
          s += "datetime(" + q + ") IS datetime(?)";
          break;
        default:
          s += q + " IS ?";
      }
    }
    return s;
  }

  static void BindWhere(Stmt& st, int& p, const TSqlTableInfo& t, const TValue* original) {
    std::size_t n = t.Columns.size();
    if (t.HiddenCount) st.Bind(p++, original[n]);
    for (std::size_t i = 0; i < n; ++i) st.Bind(p++, Param(t.Columns[i], original[i]));
  }

  bool Exists(const TSqlTableInfo& t, const TValue* original) {
    Stmt st(FDb, "SELECT 1 FROM " + t.QuotedName + " WHERE " + Where(t));
    int p = 1;
    BindWhere(st, p, t, original);
    return st.Step();
  }

  // A field value as SQLite stores it: dates and times as ISO text, Booleans as 0/1.
  static TValue Param(const TSqlColumn& c, const TValue& v) {
    if (v.IsNull() || !v.IsFloat()) return v;
    switch (c.DataType) {
      case ftDate:
        return DateToISO(v.Float());
      case ftTime:
        return TimeToISO(v.Float());
      case ftDateTime:
        return DateTimeToISO(v.Float());
      default:
        return v;
    }
  }

  [[noreturn]] static void BadValue(const TSqlColumn& c, const std::string& text,
                                    const char* kind) {
    throw EDatabaseError("Column '" + c.Name + "' holds '" + text + "', which is not a valid " +
                         kind);
  }

  static TValue Typed(const TSqlColumn& c, sqlite3_value* v) {
    int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL) return {};
    switch (c.DataType) {
      case ftSmallint:
      case ftInteger:
      case ftLargeint:
        if (type == SQLITE_INTEGER) return static_cast<long long>(sqlite3_value_int64(v));
        if (type == SQLITE_FLOAT) {
          double d = sqlite3_value_double(v);
          if (d == std::floor(d) && std::fabs(d) < 9.2e18) return static_cast<long long>(d);
          BadValue(c, FloatToText(d), "integer");
        } else {
          TValue raw = RawValue(v);
          if (auto x = ParseInteger(raw.String())) return *x;
          BadValue(c, raw.String(), "integer");
        }
      case ftBoolean:
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return sqlite3_value_double(v) != 0;
        {
          TValue raw = RawValue(v);
          if (auto x = ParseBoolean(raw.String())) return *x;
          BadValue(c, raw.String(), "Boolean");
        }
      case ftFloat:
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return sqlite3_value_double(v);
        {
          TValue raw = RawValue(v);
          if (auto x = ParseFloat(raw.String())) return *x;
          BadValue(c, raw.String(), "float");
        }
      case ftDate:
      case ftTime:
      case ftDateTime: {
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return sqlite3_value_double(v);
        TValue raw = RawValue(v);
        auto x = ParseDateTime(raw.String());
        if (!x)
          BadValue(c, raw.String(),
                   c.DataType == ftDate   ? "date"
                   : c.DataType == ftTime ? "time"
                                          : "date and time");
        if (c.DataType == ftDate) return DateOf(*x);
        if (c.DataType == ftTime) return TimeOf(*x);
        return *x;
      }
      default: {
        if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
          const char* p = static_cast<const char*>(sqlite3_value_blob(v));
          return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(v)));
        }
        return RawValue(v).ToString();
      }
    }
  }

  static void ReadReturned(const TSqlTableInfo& t, sqlite3_stmt* s, TSqlRow& values) {
    std::size_t n = t.Columns.size();
    TSqlRow row;
    row.reserve(n + static_cast<std::size_t>(t.HiddenCount));
    for (std::size_t i = 0; i < n; ++i)
      row.push_back(Typed(t.Columns[i], sqlite3_column_value(s, static_cast<int>(i))));
    if (t.HiddenCount)
      row.push_back(static_cast<long long>(sqlite3_column_int64(s, static_cast<int>(n))));
    values = std::move(row);
  }

  static void ActorFunction(sqlite3_context* ctx, int, sqlite3_value**) {
    const auto* self = static_cast<const SqliteDriver*>(sqlite3_user_data(ctx));
    if (self->FActor.empty())
      sqlite3_result_null(ctx);
    else
      sqlite3_result_text(ctx, self->FActor.c_str(), static_cast<int>(self->FActor.size()),
                          SQLITE_TRANSIENT);
  }

  // The lowercase hex SHA-256 of the argument's bytes (text as UTF-8); null for null.
  static void Sha256Function(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const unsigned char* bytes = sqlite3_value_text(argv[0]);
    const int n = sqlite3_value_bytes(argv[0]);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes, static_cast<unsigned long long>(n));
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    sqlite3_result_text(ctx, hex, 2 * crypto_hash_sha256_BYTES, SQLITE_TRANSIENT);
  }

  void LeaveWrite() noexcept {
    if (!FWriting) return;
    FWriting = false;
    FShared->LeaveWrite();
  }

  std::string FActor;
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FDataVersion = nullptr;
  int FHasRowLog = -1;  // -1 not asked on this connection yet
  int FBusyTimeout = 5000;
  std::shared_ptr<TSqlPoolShared> FShared;  // set when the driver belongs to a pool
  bool FWriting = false;                    // holds the pool's turn to write
};

}  // namespace

std::unique_ptr<TSqlDriver> CreateSqliteDriver() { return std::make_unique<SqliteDriver>(); }
