// SPDX-License-Identifier: Apache-2.0
// The PostgreSQL driver (libpq): text-format parameters and results, rows named by primary key
// (or ctid) and checked by their row version (xmin), so a concurrent change is never overwritten.
#include <libpq-fe.h>

#include <cstring>

#include <kalvo/platform/classes/StringList.h>
#include <kalvo/platform/db/SqlConnection.h>
#include <kalvo/platform/db/internal/DbText.h>
#include <kalvo/platform/db/internal/DriverErrors.h>

using namespace kalvo::db;

namespace {

// Type OIDs of the catalogue (pg_type.h); stable across server versions.
enum : unsigned {
  oidBool = 16,
  oidInt8 = 20,
  oidInt2 = 21,
  oidInt4 = 23,
  oidText = 25,
  oidOid = 26,
  oidFloat4 = 700,
  oidFloat8 = 701,
  oidBpchar = 1042,
  oidVarchar = 1043,
  oidDate = 1082,
  oidTime = 1083,
  oidTimestamp = 1114,
  oidTimestamptz = 1184,
  oidNumeric = 1700,
};

TFieldType TypeFromOid(unsigned oid) {
  switch (oid) {
    case oidBool:
      return ftBoolean;
    case oidInt2:
      return ftSmallint;
    case oidInt4:
    case oidOid:
      return ftInteger;
    case oidInt8:
      return ftLargeint;
    case oidFloat4:
    case oidFloat8:
    case oidNumeric:
      return ftFloat;
    case oidDate:
      return ftDate;
    case oidTime:
      return ftTime;
    case oidTimestamp:
    case oidTimestamptz:
      return ftDateTime;
    default:
      return ftString;
  }
}

struct Result {
  PGresult* R = nullptr;
  explicit Result(PGresult* r) : R(r) {}
  ~Result() { PQclear(R); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  int Rows() const { return PQntuples(R); }
  bool Null(int r, int c) const { return PQgetisnull(R, r, c) != 0; }
  std::string Text(int r, int c) const {
    return std::string(PQgetvalue(R, r, c), static_cast<std::size_t>(PQgetlength(R, r, c)));
  }
};

// "?" placeholders outside quotes and comments become $1, $2, ...
std::string Placeholders(const std::string& sql) {
  std::string out;
  out.reserve(sql.size() + 8);
  int n = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (c == '\'' || c == '"') {
      std::size_t j = i + 1;
      while (j < sql.size()) {
        if (sql[j] == c) {
          if (j + 1 < sql.size() && sql[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      out.append(sql, i, j - i + 1);
      i = j;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      std::size_t j = sql.find('\n', i);
      if (j == std::string::npos) j = sql.size() - 1;
      out.append(sql, i, j - i + 1);
      i = j;
    } else if (c == '?') {
      out += "$" + std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

class PgDriver : public TSqlDriver {
 public:
  ~PgDriver() override { Disconnect(); }

  std::string DriverName() const override { return "postgresql"; }

  void Connect(const std::string& connectionString, int) override {
    Disconnect();
    PGconn* c = PQconnectdb(connectionString.c_str());
    if (!c) throw EDatabaseError("Cannot connect: out of memory");
    if (PQstatus(c) != CONNECTION_OK) {
      std::string msg = Trim(PQerrorMessage(c));
      PQfinish(c);
      throw EDatabaseError("Cannot connect: " + msg);
    }
    FConn = c;
    PQsetNoticeProcessor(
        FConn, [](void*, const char*) {}, nullptr);
    PQsetClientEncoding(FConn, "UTF8");
    Command("SET DateStyle = ISO; SET extra_float_digits = 3");
    // A fresh server session records no actor, which is what an empty one means.
    FActorApplied = FActor.empty();
    if (!FActor.empty()) ApplyActor();
  }

  void SetAuditActor(const std::string& actor) override {
    if (FConn && FActorApplied && actor == FActor) return;
    FActor = actor;
    if (!FConn) return;
    try {
      ApplyActor();
    } catch (const EDatabaseError&) {
      // A session still set for the previous actor must record nothing more: it is dropped, and
      // the next use connects again, with this actor.
      Disconnect();
    }
  }

  void Disconnect() noexcept override {
    if (FConn) PQfinish(FConn);
    FConn = nullptr;
    FActorApplied = false;
  }

  bool Connected() const override { return FConn != nullptr; }

  std::vector<TSqlRow> Execute(const std::string& sql, const std::vector<TValue>& params,
                               long long* rowsAffected) override {
    std::vector<TSqlRow> rows;
    long long affected = 0;
    // Without parameters several statements may run at once (a schema script).
    Result r(params.empty() ? Exec(sql) : Exec(Placeholders(sql), params));
    int cols = PQnfields(r.R);
    for (int i = 0; i < r.Rows(); ++i) {
      TSqlRow row;
      row.reserve(static_cast<std::size_t>(cols));
      for (int c = 0; c < cols; ++c) row.push_back(Raw(r, i, c));
      rows.push_back(std::move(row));
    }
    const char* t = PQcmdTuples(r.R);
    if (t && *t) affected = std::atoll(t);
    if (rowsAffected) *rowsAffected = affected;
    return rows;
  }

  void StartTransaction() override { Command("BEGIN"); }
  void Commit() override { Command("COMMIT"); }
  void RunDeferredWork() override { Command("SET CONSTRAINTS ALL IMMEDIATE"); }
  void Rollback() noexcept override {
    if (FConn && PQstatus(FConn) == CONNECTION_OK && PQtransactionStatus(FConn) != PQTRANS_IDLE) {
      PQclear(PQexec(FConn, "ROLLBACK"));
    }
  }

  TSqlTableInfo DescribeTable(const std::string& tableName) override {
    TSqlTableInfo info;
    info.Name = tableName;
    std::string oid;
    {
      // to_regclass resolves the name the way the server would (search path, case folding); a
      // name it can't parse is no table at all.
      std::string sql =
          "SELECT c.oid::text, n.nspname, c.relname FROM pg_catalog.pg_class c "
          "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
          "WHERE c.oid = pg_catalog.to_regclass($1) AND c.relkind IN ('r', 'p')";
      std::unique_ptr<Result> r;
      try {
        r = std::make_unique<Result>(Exec(sql, {TValue(tableName)}));
      } catch (const EDbConnectionLost&) {
        throw;
      } catch (const EDatabaseError&) {
        throw EDatabaseError("Table '" + tableName + "' not found");
      }
      if (r->Rows() == 0) throw EDatabaseError("Table '" + tableName + "' not found");
      oid = r->Text(0, 0);
      info.QuotedName = QuoteIdent(r->Text(0, 1)) + "." + QuoteIdent(r->Text(0, 2));
    }
    {
      std::string sql =
          "SELECT a.attname, a.atttypid::int8, pg_catalog.format_type(a.atttypid, a.atttypmod), "
          "a.attnotnull, (a.attidentity <> '' OR COALESCE(pg_catalog.pg_get_expr(d.adbin, "
          "d.adrelid) LIKE 'nextval(%', false)), "
          "EXISTS (SELECT 1 FROM pg_catalog.pg_index i WHERE i.indrelid = a.attrelid AND "
          "i.indisprimary AND a.attnum = ANY(i.indkey)) "
          "FROM pg_catalog.pg_attribute a LEFT JOIN pg_catalog.pg_attrdef d "
          "ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
          "WHERE a.attrelid = $1::oid AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum";
      Result r(Exec(sql, {TValue(oid)}));
      for (int i = 0; i < r.Rows(); ++i) {
        TSqlColumn c;
        c.Name = r.Text(i, 0);
        c.TypeOid = static_cast<unsigned>(std::stoul(r.Text(i, 1)));
        c.DeclaredType = r.Text(i, 2);
        c.DataType = TypeFromOid(c.TypeOid);
        c.NotNull = r.Text(i, 3) == "t";
        c.AutoGenerated = r.Text(i, 4) == "t";
        c.PrimaryKey = r.Text(i, 5) == "t";
        info.Columns.push_back(std::move(c));
      }
    }
    bool hasPk = false;
    for (const auto& c : info.Columns) hasPk = hasPk || c.PrimaryKey;
    // Hidden values: the row version, and the physical row id when there is no key.
    info.HiddenCount = hasPk ? 1 : 2;
    return info;
  }

  void SelectAll(const TSqlTableInfo& table, std::vector<TValue>& records) override {
    Result r(Exec("SELECT " + ReturningList(table) + " FROM " + table.QuotedName + " ORDER BY " +
                  OrderBy(table)));
    ReadAll(r, table, records);
  }

  void SelectWhere(const TSqlTableInfo& table, std::size_t column, const TValue& key,
                   std::vector<TValue>& records) override {
    Result r(Exec("SELECT " + ReturningList(table) + " FROM " + table.QuotedName + " WHERE " +
                      QuoteIdent(table.Columns[column].Name) + " = $1 ORDER BY " + OrderBy(table),
                  {ParamText(table.Columns[column], key)}));
    ReadAll(r, table, records);
  }

  int RowIdentity(const TSqlTableInfo& table) const override {
    // One integer key orders the rows (OrderBy) and names them in the log.
    int at = -1;
    for (std::size_t i = 0; i < table.Columns.size(); ++i)
      if (table.Columns[i].PrimaryKey) {
        const TFieldType t = table.Columns[i].DataType;
        if (at >= 0 || (t != ftSmallint && t != ftInteger && t != ftLargeint)) return -1;
        at = static_cast<int>(i);
      }
    return at;
  }

  bool SelectChanged(const TSqlTableInfo& table, const std::string& versionName, long long since,
                     std::vector<long long>& ids, std::vector<TValue>& records) override {
    const int identity = RowIdentity(table);
    if (identity < 0 || since < 0 || !HasRowLog()) return false;
    const std::vector<TValue> params{TValue(versionName), TValue(std::to_string(since))};
    {
      // Each row is logged under the count its change raised the table to, so the rows changed
      // since `since` are those logged above it; the log covers them when it reaches back to the
      // first of them.
      Result r(Exec("SELECT min(version) FROM kalvo_row_changes WHERE table_name = $1",
                    {TValue(versionName)}));
      if (r.Rows() != 1 || r.Null(0, 0)) return false;
      const auto least = ParseInteger(r.Text(0, 0));
      if (!least || *least > since + 1) return false;
    }
    {
      Result r(
          Exec("SELECT DISTINCT row_id FROM kalvo_row_changes WHERE table_name = $1 AND version > "
               "$2::bigint ORDER BY row_id",
               params));
      for (int i = 0, n = r.Rows(); i < n; ++i)
        if (auto id = ParseInteger(r.Text(i, 0))) ids.push_back(*id);
    }
    if (ids.empty()) return true;
    // A change committed between the two statements may add rows that `ids` lacks; the caller
    // takes them as changed too.
    Result r(Exec("SELECT " + ReturningList(table) + " FROM " + table.QuotedName + " WHERE " +
                      QuoteIdent(table.Columns[static_cast<std::size_t>(identity)].Name) +
                      " IN (SELECT row_id FROM kalvo_row_changes WHERE table_name = $1 AND "
                      "version > $2::bigint) ORDER BY " +
                      OrderBy(table),
                  params));
    ReadAll(r, table, records);
    return true;
  }

  long long UpdateWhere(const TSqlTableInfo& table, std::size_t column, const TValue& key,
                        std::size_t counter, const TSqlRow& values,
                        const std::vector<bool>& assigned) override {
    std::string set;
    std::vector<TValue> params;
    for (std::size_t i = 0; i < table.Columns.size(); ++i) {
      const std::string name = QuoteIdent(table.Columns[i].Name);
      if (i == counter) {
        set += (set.empty() ? "" : ", ") + name + " = COALESCE(" + name + ", 0) + 1";
      } else if (assigned[i]) {
        params.push_back(ParamText(table.Columns[i], values[i]));
        set += (set.empty() ? "" : ", ") + name + " = $" + std::to_string(params.size());
      }
    }
    if (set.empty()) return 0;
    params.push_back(ParamText(table.Columns[column], key));
    Result r(Exec("UPDATE " + table.QuotedName + " SET " + set + " WHERE " +
                      QuoteIdent(table.Columns[column].Name) + " = $" +
                      std::to_string(params.size()),
                  params));
    const char* changed = PQcmdTuples(r.R);
    return changed && *changed ? std::stoll(changed) : 0;
  }

  // The rows of a result of ReturningList's columns, appended flat to `records`.
  static void ReadAll(const Result& r, const TSqlTableInfo& table, std::vector<TValue>& records) {
    int n = static_cast<int>(table.Columns.size());
    int width = n + table.HiddenCount;
    records.reserve(records.size() + static_cast<std::size_t>(r.Rows() * width));
    for (int i = 0, rows = r.Rows(); i < rows; ++i) {
      for (int c = 0; c < n; ++c) {
        // Integers and text, nearly every value read, are stored straight from the result's
        // buffer (its length is known, no strlen, no temporary string); the rest converts in
        // Typed.
        const TSqlColumn& col = table.Columns[static_cast<std::size_t>(c)];
        if (PQgetisnull(r.R, i, c)) {
          records.emplace_back();
          continue;
        }
        std::string_view text(PQgetvalue(r.R, i, c),
                              static_cast<std::size_t>(PQgetlength(r.R, i, c)));
        switch (col.DataType) {
          case ftSmallint:
          case ftInteger:
          case ftLargeint:
            if (auto v = ParseInteger(text)) {
              records.emplace_back(*v);
              continue;
            }
            break;
          case ftString:
          case ftWideString:
          case ftMemo:
          case ftUnknown:
            records.emplace_back(text);
            continue;
          default:
            break;
        }
        records.push_back(Typed(col, r, i, c));
      }
      for (int h = n; h < width; ++h)
        records.emplace_back(std::string_view(PQgetvalue(r.R, i, h),
                                              static_cast<std::size_t>(PQgetlength(r.R, i, h))));
    }
  }

  void Insert(const TSqlTableInfo& table, TSqlRow& values,
              const std::vector<bool>& assigned) override {
    std::string cols, marks;
    std::vector<TValue> params;
    for (std::size_t i = 0; i < table.Columns.size(); ++i) {
      if (!assigned[i]) continue;
      if (!params.empty()) {
        cols += ", ";
        marks += ", ";
      }
      cols += QuoteIdent(table.Columns[i].Name);
      params.push_back(values[i]);
      marks += "$" + std::to_string(params.size());
    }
    std::string sql = "INSERT INTO " + table.QuotedName +
                      (params.empty() ? std::string(" DEFAULT VALUES")
                                      : " (" + cols + ") VALUES (" + marks + ")") +
                      " RETURNING " + ReturningList(table);
    Result r(Exec(sql, params, &table, &assigned));
    if (r.Rows() != 1) throw EDatabaseError("The inserted row was not returned");
    ReadReturned(table, r, values);
  }

  bool Update(const TSqlTableInfo& table, const TValue* original, TSqlRow& values,
              const std::vector<bool>& assigned) override {
    std::string set;
    std::vector<TValue> params;
    for (std::size_t i = 0; i < table.Columns.size(); ++i) {
      if (!assigned[i]) continue;
      if (!params.empty()) set += ", ";
      params.push_back(ParamText(table.Columns[i], values[i]));
      set += QuoteIdent(table.Columns[i].Name) + " = $" + std::to_string(params.size());
    }
    std::string where = Where(table, original, params);
    if (set.empty()) {
      Result r(Exec("SELECT 1 FROM " + table.QuotedName + " WHERE " + where, params));
      return r.Rows() > 0;
    }
    Result r(Exec("UPDATE " + table.QuotedName + " SET " + set + " WHERE " + where + " RETURNING " +
                      ReturningList(table),
                  params));
    if (r.Rows() == 0) return false;
    ReadReturned(table, r, values);
    return true;
  }

  bool Delete(const TSqlTableInfo& table, const TValue* original) override {
    std::vector<TValue> params;
    std::string where = Where(table, original, params);
    Result r(Exec("DELETE FROM " + table.QuotedName + " WHERE " + where, params));
    const char* t = PQcmdTuples(r.R);
    return t && std::atoll(t) > 0;
  }

 private:
  static std::string Trim(const char* s) {
    std::string m = s ? s : "";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    return m;
  }

  [[noreturn]] void Fail(PGresult* r) {
    std::string msg;
    bool keyViolation = false, conflict = false;
    if (r) {
      const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
      const std::string code = state ? state : "";
      keyViolation = code == "23505";  // unique_violation
      // A row referred to is gone (foreign_key_violation), or two writers of the same rows met
      // (deadlock_detected, serialization_failure): another session's change won.
      conflict = code == "23503" || code == "40P01" || code == "40001";
      const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
      const char* detail = PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL);
      msg = primary ? primary : Trim(PQresultErrorMessage(r));
      if (detail) msg += " (" + std::string(detail) + ")";
    }
    if (msg.empty()) msg = Trim(PQerrorMessage(FConn));
    PQclear(r);
    if (PQstatus(FConn) != CONNECTION_OK)
      throw EDbConnectionLost("The connection to the database server was lost: " + msg);
    if (keyViolation) throw EDbKeyViolation(msg);
    if (conflict) throw EDbRecordChanged(msg);
    throw EDatabaseError(msg);
  }

  void CheckConnection() {
    if (!FConn) throw EDbConnectionLost("Not connected");
    if (PQstatus(FConn) != CONNECTION_OK)
      throw EDbConnectionLost("The connection to the database server was lost");
  }

  static bool Ok(PGresult* r) {
    ExecStatusType s = PQresultStatus(r);
    return r && (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_EMPTY_QUERY);
  }

  void Command(const std::string& sql) { PQclear(Exec(sql)); }

  // Session-wide (not local to a transaction), so it holds for every later statement.
  void ApplyActor() {
    FActorApplied = false;
    PQclear(Exec("SELECT set_config('kalvo.actor', $1, false)", {TValue(FActor)}));
    FActorApplied = true;
  }

  PGresult* Exec(const std::string& sql) {
    CheckConnection();
    PGresult* r = PQexec(FConn, sql.c_str());
    if (!Ok(r)) Fail(r);
    return r;
  }

  // Parameters travel as text; the server infers their types from where they stand. With a table
  // and its assigned columns, values are first written in each column's text form.
  PGresult* Exec(const std::string& sql, const std::vector<TValue>& params,
                 const TSqlTableInfo* table = nullptr,
                 const std::vector<bool>* assigned = nullptr) {
    CheckConnection();
    std::vector<std::string> texts(params.size());
    std::vector<const char*> ptrs(params.size());
    std::vector<int> lengths(params.size());
    std::vector<std::size_t> columnOf;
    if (table)
      for (std::size_t i = 0; i < table->Columns.size(); ++i)
        if ((*assigned)[i]) columnOf.push_back(i);
    for (std::size_t i = 0; i < params.size(); ++i) {
      TValue v = table ? ParamText(table->Columns[columnOf[i]], params[i]) : params[i];
      if (v.IsNull()) {
        ptrs[i] = nullptr;
        continue;
      }
      if (v.IsString()) {
        const std::string& s = v.String();
        if (s.find('\0') != std::string::npos)
          throw EDatabaseError("A text parameter contains a NUL byte");
        if (!IsValidUtf8(s)) throw EDatabaseError("A text parameter is not valid UTF-8");
        texts[i] = s;
      } else if (v.IsBoolean()) {
        texts[i] = v.Boolean() ? "true" : "false";
      } else {
        texts[i] = v.ToString();
      }
      ptrs[i] = texts[i].c_str();
      lengths[i] = static_cast<int>(texts[i].size());
    }
    PGresult* r = PQexecParams(FConn, sql.c_str(), static_cast<int>(params.size()), nullptr,
                               ptrs.data(), lengths.data(), nullptr, 0);
    if (!Ok(r)) Fail(r);
    return r;
  }

  // A field value in the column's text form.
  static TValue ParamText(const TSqlColumn& c, const TValue& v) {
    if (v.IsNull()) return v;
    switch (c.DataType) {
      case ftDate:
        return v.IsFloat() ? TValue(DateToISO(v.Float())) : v;
      case ftTime:
        return v.IsFloat() ? TValue(TimeToISO(v.Float())) : v;
      case ftDateTime:
        return v.IsFloat() ? TValue(DateTimeToISO(v.Float())) : v;
      default:
        return v;
    }
  }

  // Whether the database logs its rows' changes, asked of the catalogue (a failing query would end
  // a running transaction). A yes holds for the connection; a no is asked again, since the schema
  // may be installed through another connection later.
  bool HasRowLog() {
    if (FHasRowLog == 1) return true;
    Result r(
        Exec("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema() AND "
             "tablename = 'kalvo_row_changes'"));
    FHasRowLog = r.Rows() == 1 && r.Text(0, 0) != "0" ? 1 : 0;
    return FHasRowLog == 1;
  }

  static std::string ReturningList(const TSqlTableInfo& t) {
    std::string s;
    for (std::size_t i = 0; i < t.Columns.size(); ++i) {
      if (i) s += ", ";
      s += QuoteIdent(t.Columns[i].Name);
    }
    // The row version and row id as the server writes them in a text result, which is the text
    // the casts would give; a cast in the select list costs the server a conversion per row.
    s += ", xmin";
    if (t.HiddenCount == 2) s += ", ctid";
    return s;
  }

  static std::string OrderBy(const TSqlTableInfo& t) {
    std::string s;
    for (const auto& c : t.Columns)
      if (c.PrimaryKey) s += (s.empty() ? "" : ", ") + QuoteIdent(c.Name);
    return s.empty() ? "ctid" : s;
  }

  // The key names the row, the row version (xmin changes with every update) tells whether someone
  // else changed it since it was read.
  static std::string Where(const TSqlTableInfo& t, const TValue* original,
                           std::vector<TValue>& params) {
    std::size_t n = t.Columns.size();
    std::string s;
    if (t.HiddenCount == 2) {
      params.push_back(original[n + 1]);
      s = "ctid = $" + std::to_string(params.size()) + "::tid";
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        if (!t.Columns[i].PrimaryKey) continue;
        if (!s.empty()) s += " AND ";
        params.push_back(ParamText(t.Columns[i], original[i]));
        s += QuoteIdent(t.Columns[i].Name) + " = $" + std::to_string(params.size());
      }
    }
    params.push_back(original[n]);
    s += " AND xmin::text = $" + std::to_string(params.size());
    return s;
  }

  static TValue Raw(const Result& r, int row, int col) {
    if (r.Null(row, col)) return {};
    const char* p = PQgetvalue(r.R, row, col);
    switch (PQftype(r.R, col)) {
      case oidInt2:
      case oidInt4:
      case oidInt8:
      case oidOid:
        if (auto v = ParseInteger(p)) return *v;
        break;
      case oidFloat4:
      case oidFloat8:
      case oidNumeric:
        if (auto v = ParseFloat(p)) return *v;
        break;
      case oidBool:
        return static_cast<long long>(p[0] == 't' ? 1 : 0);
      default:
        break;
    }
    return r.Text(row, col);
  }

  [[noreturn]] static void BadValue(const TSqlColumn& c, const char* text, const char* kind) {
    throw EDatabaseError("Column '" + c.Name + "' holds '" + std::string(text) +
                         "', which is not a valid " + kind);
  }

  static TValue Typed(const TSqlColumn& c, const Result& r, int row, int col) {
    if (r.Null(row, col)) return {};
    const char* p = PQgetvalue(r.R, row, col);
    switch (c.DataType) {
      case ftSmallint:
      case ftInteger:
      case ftLargeint:
        if (auto v = ParseInteger(p)) return *v;
        BadValue(c, p, "integer");
      case ftBoolean:
        return p[0] == 't';
      case ftFloat:
        if (auto v = ParseFloat(p)) return *v;
        BadValue(c, p, "float");
      case ftDate:
      case ftTime:
      case ftDateTime: {
        auto v = ParseDateTime(p);
        if (!v)
          BadValue(c, p,
                   c.DataType == ftDate   ? "date"
                   : c.DataType == ftTime ? "time"
                                          : "date and time");
        return *v;
      }
      default:
        return r.Text(row, col);
    }
  }

  static void ReadReturned(const TSqlTableInfo& t, const Result& r, TSqlRow& values) {
    int n = static_cast<int>(t.Columns.size());
    TSqlRow row;
    row.reserve(static_cast<std::size_t>(n + t.HiddenCount));
    for (int c = 0; c < n; ++c)
      row.push_back(Typed(t.Columns[static_cast<std::size_t>(c)], r, 0, c));
    for (int h = n; h < n + t.HiddenCount; ++h) row.push_back(r.Text(0, h));
    values = std::move(row);
  }

  PGconn* FConn = nullptr;
  int FHasRowLog = -1;  // -1 not asked on this connection yet
  std::string FActor;
  bool FActorApplied = false;  // the server session holds FActor (skips a set per borrowing)
};

}  // namespace

std::unique_ptr<TSqlDriver> CreatePgDriver() { return std::make_unique<PgDriver>(); }
