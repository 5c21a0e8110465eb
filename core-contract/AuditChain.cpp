// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/AuditChain.h>

#include <sodium.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include <kalvo/core-contract/AuditTrail.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/core-contract/internal/SqlScript.h>
#include <kalvo/platform/classes/StringList.h>
#include <kalvo/platform/db/Guards.h>
#include <kalvo/platform/db/SqlConnection.h>

namespace kalvo::core {

namespace {

bool Sqlite(TSQLConnection* c) { return SameText(c->Driver(), "sqlite"); }

long long Whole(const TValue& v) {
  if (v.IsInteger()) return v.Integer();
  if (v.IsFloat()) return static_cast<long long>(v.Float());
  return v.IsString() && !v.String().empty() ? std::stoll(v.String()) : 0;
}

std::optional<std::string> Opt(const TValue& v) {
  if (v.IsNull()) return std::nullopt;
  return v.ToString();
}

const std::string* Ptr(const std::optional<std::string>& v) { return v ? &*v : nullptr; }

void Part(std::string& out, const std::string* v) {
  if (!v) {
    out += "-\n";
    return;
  }
  out += std::to_string(v->size());
  out += ':';
  out += *v;
  out += '\n';
}

struct TChainRecord {
  long long StartId = 0;
  std::string StartHash;
  long long HeadId = 0;
  std::string HeadHash;
};

std::optional<TChainRecord> ReadChain(TSQLConnection* c) {
  const std::vector<TSqlRow> rows =
      c->Select("SELECT start_id, start_hash, head_id, head_hash FROM audit_chain WHERE id = 1");
  if (rows.empty()) return std::nullopt;
  return TChainRecord{Whole(rows[0][0]), rows[0][1].ToString(), Whole(rows[0][2]),
                      rows[0][3].ToString()};
}

struct TRawRow {
  long long Id = 0;
  std::optional<std::string> LoggedAt, Actor, Action, Subject, Details, DbRole, Hash;
  std::string Expected(const std::string& previous) const {
    return AuditRowHash(previous, Id, Ptr(LoggedAt), Ptr(Actor), Ptr(Action), Ptr(Subject),
                        Ptr(Details), Ptr(DbRole));
  }
};

// Rows after `after` up to `upTo`, oldest first, at most `limit`.
std::vector<TRawRow> ReadRows(TSQLConnection* c, long long after, long long upTo, long long limit) {
  std::vector<TRawRow> out;
  for (const TSqlRow& r : c->Select("SELECT id, logged_at, actor, action, subject, details, "
                                    "db_role, row_hash FROM audit_log WHERE id > ? AND id <= ? "
                                    "ORDER BY id LIMIT ?",
                                    {TValue(after), TValue(upTo), TValue(limit)})) {
    out.push_back(
        {Whole(r[0]), Opt(r[1]), Opt(r[2]), Opt(r[3]), Opt(r[4]), Opt(r[5]), Opt(r[6]), Opt(r[7])});
  }
  return out;
}

constexpr long long kPage = 1000;
constexpr long long kNoLimit = 0x3fffffffffffffffLL;

}  // namespace

std::string AuditRowHash(const std::string& Previous, long long Id, const std::string* LoggedAt,
                         const std::string* Actor, const std::string* Action,
                         const std::string* Subject, const std::string* Details,
                         const std::string* DbRole) {
  std::string text = Previous;
  text += '\n';
  text += std::to_string(Id);
  text += '\n';
  for (const std::string* v : {LoggedAt, Actor, Action, Subject, Details, DbRole}) Part(text, v);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex, 2 * crypto_hash_sha256_BYTES);
}

void PrepareAuditUpgrade(TSQLConnection* Connection) {
  if (!Sqlite(Connection)) return;
  const std::vector<TSqlRow> table = Connection->Select(
      "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'audit_log'");
  if (table.empty()) return;
  const std::string sql = table[0][0].ToString();
  if (sql.find("AUTOINCREMENT") != std::string::npos && sql.find("db_role") != std::string::npos)
    return;
  // Renaming a table that triggers refer to fails; the schema script makes them again.
  for (const TSqlRow& t : Connection->Select(
           "SELECT name FROM sqlite_master WHERE type = 'trigger' AND (tbl_name IN ('audit_log', "
           "'audit_chain') OR name LIKE 'audit\\_%' ESCAPE '\\')")) {
    std::string quoted = "\"";
    for (char ch : t[0].ToString()) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    Connection->ExecSQL("DROP TRIGGER IF EXISTS " + quoted + "\"");
  }
  Connection->ExecSQL("ALTER TABLE audit_log RENAME TO audit_log_before_chain");
  // The script's own definition, so that the rebuilt table is the current one.
  const std::string_view script = SecuritySchemaSql(Connection->Driver());
  for (const std::string& stmt : SplitSqlScript(script))
    if (stmt.find("CREATE TABLE IF NOT EXISTS audit_log (") != std::string::npos) {
      Connection->ExecSQL(stmt);
      break;
    }
  Connection->ExecSQL(
      "INSERT INTO audit_log (id, logged_at, actor, action, subject, details) "
      "SELECT id, logged_at, actor, action, subject, details FROM audit_log_before_chain "
      "ORDER BY id");
  Connection->ExecSQL("DROP TABLE audit_log_before_chain");
  // Every row is sealed again from the chain's start.
  if (!Connection->Select("SELECT name FROM sqlite_master WHERE name = 'audit_chain'").empty())
    Connection->ExecSQL("UPDATE audit_chain SET head_id = start_id, head_hash = start_hash");
}

long long SealAuditChain(TSQLConnection* Connection) {
  const std::vector<TSqlRow> first =
      Connection->Select("SELECT min(id), count(*) FROM audit_log WHERE row_hash IS NULL");
  if (first.empty() || first[0][0].IsNull()) return 0;
  std::optional<TChainRecord> chain = ReadChain(Connection);
  if (!chain) throw EDatabaseError("The audit log has no chain record");
  long long sealed = 0;
  std::string previous = chain->HeadHash;
  long long after = chain->HeadId;
  for (;;) {
    const std::vector<TRawRow> rows = ReadRows(Connection, after, kNoLimit, kPage);
    if (rows.empty()) break;
    for (const TRawRow& row : rows) {
      // A row of the older log carries no hash; one sealed already is taken as it stands.
      const std::string hash = row.Hash ? *row.Hash : row.Expected(previous);
      if (!row.Hash) {
        Connection->ExecSQL("UPDATE audit_log SET row_hash = ? WHERE id = ? AND row_hash IS NULL",
                            {TValue(hash), TValue(row.Id)});
        ++sealed;
      }
      previous = hash;
      after = row.Id;
    }
  }
  Connection->ExecSQL("UPDATE audit_chain SET head_id = ?, head_hash = ? WHERE id = 1",
                      {TValue(after), TValue(previous)});
  if (sealed > 0)
    WriteAuditEntry(Connection, kAuditChainStarted, "audit_log",
                    nlohmann::json{{"rows", sealed}, {"first_id", Whole(first[0][0])}}.dump());
  return sealed;
}

TAuditVerdict VerifyAuditChain(TSQLConnection* Connection) {
  TAuditVerdict v;
  // The head first: rows written while the walk goes on lie beyond it and are left for next time.
  const std::optional<TChainRecord> chain = ReadChain(Connection);
  if (!chain) {
    v.Message = "The audit log has no chain record.";
    return v;
  }
  v.HeadId = chain->HeadId;
  v.HeadHash = chain->HeadHash;
  const auto fail = [&](long long row, std::string message) {
    v.BadRow = row;
    v.Message = std::move(message);
    return v;
  };
  if (chain->StartId > 0) {
    // A start that moved must be the work of a recorded pruning step.
    bool recorded = false;
    for (const TSqlRow& r : Connection->Select(
             "SELECT details FROM audit_log WHERE action = ? ORDER BY id DESC LIMIT 1",
             {TValue(kAuditLogPruned)})) {
      const nlohmann::json d = nlohmann::json::parse(r[0].ToString(), nullptr, false);
      recorded = d.is_object() && d.value("start_id", 0LL) == chain->StartId &&
                 d.value("start_hash", std::string()) == chain->StartHash;
    }
    if (!recorded)
      return fail(chain->StartId + 1, "The chain starts after row " +
                                          std::to_string(chain->StartId) +
                                          ", but no recorded pruning step says so.");
  }
  const std::vector<TSqlRow> below =
      Connection->Select("SELECT max(id) FROM audit_log WHERE id <= ?", {TValue(chain->StartId)});
  if (!below.empty() && !below[0][0].IsNull())
    return fail(Whole(below[0][0]),
                "Row " + std::to_string(Whole(below[0][0])) + " lies before the chain's start.");
  std::string previous = chain->StartHash;
  long long last = chain->StartId;
  for (;;) {
    const std::vector<TRawRow> rows = ReadRows(Connection, last, chain->HeadId, kPage);
    if (rows.empty()) break;
    for (const TRawRow& row : rows) {
      if (!row.Hash) return fail(row.Id, "Row " + std::to_string(row.Id) + " has no hash.");
      if (*row.Hash != row.Expected(previous))
        return fail(row.Id, "Row " + std::to_string(row.Id) +
                                " does not follow the chain: it was changed, or a row before it "
                                "was removed or added.");
      previous = *row.Hash;
      last = row.Id;
      ++v.Rows;
    }
  }
  if (last == chain->HeadId && previous != chain->HeadHash)
    return fail(last, "Row " + std::to_string(last) + " does not match the chain's head.");
  if (last != chain->HeadId || previous != chain->HeadHash)
    return fail(last + 1, "The log ends at row " + std::to_string(last) + " but its head is row " +
                              std::to_string(chain->HeadId) + ": the rows after " +
                              std::to_string(last) + " were removed.");
  // In one statement, so that a row appended meanwhile (and its new head) is seen together.
  const std::vector<TSqlRow> beyond = Connection->Select(
      "SELECT min(id) FROM audit_log WHERE id > (SELECT head_id FROM audit_chain WHERE id = 1)");
  if (!beyond.empty() && !beyond[0][0].IsNull())
    return fail(Whole(beyond[0][0]),
                "Row " + std::to_string(Whole(beyond[0][0])) + " lies after the chain's head.");
  v.Intact = true;
  v.Message = "The audit log's chain holds (" + std::to_string(v.Rows) + " rows, head row " +
              std::to_string(chain->HeadId) + ").";
  return v;
}

bool AuditLogOwnedElsewhere(TSQLConnection* Connection) {
  if (Sqlite(Connection)) return false;
  const std::vector<TSqlRow> rows = Connection->Select(
      "SELECT CASE WHEN tableowner <> current_user AND NOT (SELECT rolsuper FROM pg_roles WHERE "
      "rolname = current_user) THEN 1 ELSE 0 END FROM pg_tables "
      "WHERE schemaname = current_schema() AND tablename = 'audit_log'");
  return !rows.empty() && Whole(rows[0][0]) == 1;
}

namespace {
std::string Quoted(const std::string& identifier) {
  std::string out = "\"";
  for (char ch : identifier) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return out + "\"";
}
}  // namespace

void SeparateAuditOwner(TSQLConnection* Connection, const std::string& OwnerRole,
                        const std::string& AppRole) {
  if (Sqlite(Connection)) throw Exception("Separate owners need PostgreSQL.");
  EnsureSecuritySchema(Connection);
  const std::string owner = Quoted(OwnerRole), app = Quoted(AppRole);
  TTransactionGuard transaction(Connection);
  // Its functions find the log by the schema's name: the owner must be allowed to look there.
  const std::vector<TSqlRow> schema = Connection->Select("SELECT current_schema()");
  if (schema.empty() || schema[0][0].IsNull()) throw EDatabaseError("No current schema");
  Connection->ExecSQL("GRANT USAGE ON SCHEMA " + Quoted(schema[0][0].ToString()) + " TO " + owner);
  for (const char* table : {"audit_log", "audit_chain"}) {
    Connection->ExecSQL(std::string("ALTER TABLE ") + table + " OWNER TO " + owner);
    Connection->ExecSQL(std::string("REVOKE ALL ON ") + table + " FROM PUBLIC, " + app);
    Connection->ExecSQL(std::string("GRANT SELECT ON ") + table + " TO " + app);
  }
  for (const char* function :
       {"kalvo_audit_append(text, text, text, text)", "kalvo_audit_prune(text, text)",
        "kalvo_audit_seal()", "kalvo_audit_refuse()", "kalvo_audit_refuse_truncate()",
        "kalvo_audit_chain_refuse()", "kalvo_audit_part(text)"}) {
    Connection->ExecSQL(std::string("ALTER FUNCTION ") + function + " OWNER TO " + owner);
    Connection->ExecSQL(std::string("REVOKE ALL ON FUNCTION ") + function + " FROM PUBLIC, " + app);
  }
  for (const char* function :
       {"kalvo_audit_append(text, text, text, text)", "kalvo_audit_prune(text, text)"})
    Connection->ExecSQL(std::string("GRANT EXECUTE ON FUNCTION ") + function + " TO " + app);
  transaction.Commit();
}

long long PruneAuditLog(TSQLConnection* Connection, const std::string& Before) {
  if (!Sqlite(Connection)) {
    const std::string& actor = Connection->AuditActor();
    const std::vector<TSqlRow> rows =
        Connection->Select("SELECT kalvo_audit_prune(?, ?)",
                           {TValue(Before), actor.empty() ? TValue() : TValue(actor)});
    return rows.empty() ? 0 : Whole(rows[0][0]);
  }
  TTransactionGuard transaction(Connection);
  const std::vector<TSqlRow> newest = Connection->Select("SELECT max(id) FROM audit_log");
  if (newest.empty() || newest[0][0].IsNull()) return 0;
  const std::vector<TSqlRow> cut =
      Connection->Select("SELECT max(id), count(*) FROM audit_log WHERE logged_at < ? AND id < ?",
                         {TValue(Before), TValue(Whole(newest[0][0]))});
  if (cut.empty() || cut[0][0].IsNull()) return 0;
  const long long upTo = Whole(cut[0][0]);
  const long long count = Whole(cut[0][1]);
  const std::vector<TSqlRow> hash =
      Connection->Select("SELECT row_hash FROM audit_log WHERE id = ?", {TValue(upTo)});
  if (hash.empty() || hash[0][0].IsNull())
    throw EDatabaseError("The audit log's row " + std::to_string(upTo) + " has no hash");
  const std::string startHash = hash[0][0].ToString();
  Connection->ExecSQL("UPDATE audit_chain SET start_id = ?, start_hash = ? WHERE id = 1",
                      {TValue(upTo), TValue(startHash)});
  Connection->ExecSQL("DELETE FROM audit_log WHERE id <= ?", {TValue(upTo)});
  WriteAuditEntry(
      Connection, kAuditLogPruned, "audit_log",
      nlohmann::json{
          {"before", Before}, {"rows", count}, {"start_id", upTo}, {"start_hash", startHash}}
          .dump());
  transaction.Commit();
  return count;
}

}  // namespace kalvo::core
