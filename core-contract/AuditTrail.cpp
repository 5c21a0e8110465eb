// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/AuditTrail.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <set>

#include <kalvo/core-contract/AuditChain.h>
#include <kalvo/core-contract/Bindary.h>
#include <kalvo/core-contract/GroupBindary.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/core-contract/internal/SqlScript.h>
#include <kalvo/platform/classes/StringList.h>
#include <kalvo/platform/db/Guards.h>
#include <kalvo/platform/db/SqlConnection.h>

namespace kalvo::core {

namespace {

// The schema files keep the audit trail last, after this line, so that it can be run again alone.
constexpr std::string_view kAuditMarker = "-- AUDIT TRAIL:";

std::string_view AuditScript(TSQLConnection* c) {
  const std::string_view script = SecuritySchemaSql(c->Driver());
  const std::size_t at = script.find(kAuditMarker);
  if (at == std::string_view::npos) throw EDatabaseError("The schema has no audit trail");
  return script.substr(at);
}

std::string Text(const TValue& v) { return v.ToString(); }

long long Whole(const TValue& v) {
  if (v.IsInteger()) return v.Integer();
  if (v.IsFloat()) return static_cast<long long>(v.Float());
  return v.IsString() ? std::stoll(v.String()) : 0;
}

std::string LikePattern(const std::string& text) {
  std::string out = "%";
  for (char ch : text) {
    if (ch == '%' || ch == '_' || ch == '\\') out += '\\';
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  return out + "%";
}

// The WHERE clause of a filter, with its parameters.
std::string Where(const TAuditFilter& f, std::vector<TValue>& params) {
  std::string sql;
  auto add = [&](const std::string& clause, TValue value) {
    sql += sql.empty() ? " WHERE " : " AND ";
    sql += clause;
    params.push_back(std::move(value));
  };
  // ASCII case only on both sides, so that SQLite and PostgreSQL agree.
  auto contains = [&](const char* column, const std::string& text) {
    if (!text.empty())
      add(std::string("lower(coalesce(") + column + ", '')) LIKE ? ESCAPE '\\'", LikePattern(text));
  };
  contains("actor", f.Actor);
  contains("subject", f.Subject);
  contains("action", f.Action);
  if (!f.Since.empty()) add("logged_at >= ?", AuditTimeBound(f.Since, false));
  if (!f.Until.empty()) add("logged_at <= ?", AuditTimeBound(f.Until, true));
  return sql;
}

bool Digits(const std::string& s, std::size_t from, std::size_t n) {
  if (from + n > s.size()) return false;
  for (std::size_t i = from; i < from + n; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

int Number(const std::string& s, std::size_t from, std::size_t n) {
  return std::stoi(s.substr(from, n));
}

}  // namespace

bool HasAuditTrail(TSQLConnection* Connection) {
  try {
    // As one read: with a pool the borrowed connection goes back when the look ends, rather
    // than staying with the session until its next operation.
    Connection->RunRead([&] { Connection->DriverInterface().DescribeTable("audit_log"); });
    return true;
  } catch (const EDatabaseError&) {
    return false;
  }
}

void InstallAuditTrail(TSQLConnection* Connection) {
  const std::vector<std::string> statements = SplitSqlScript(AuditScript(Connection));
  TJoinedTransactionGuard transaction(Connection);
  if (AuditLogOwnedElsewhere(Connection)) {
    transaction.Commit();
    return;  // its owner keeps it up to date
  }
  PrepareAuditUpgrade(Connection);
  for (const std::string& stmt : statements) Connection->ExecSQL(stmt);
  SealAuditChain(Connection);
  transaction.Commit();
}

namespace {

// On PostgreSQL the audit rows of a transaction's changes are written by commit-time triggers
// (so that concurrent writers hold the chain's lock only while they commit). Inside a transaction
// they are written now, before the log is read or continued, so that it shows the transaction's
// changes and in their order, as it does on SQLite.
void WriteDeferredAuditRows(TSQLConnection* Connection) {
  if (Connection->InTransaction() && !SameText(Connection->Driver(), "sqlite"))
    Connection->ExecSQL("SET CONSTRAINTS ALL IMMEDIATE");
}

}  // namespace

void AppendAuditRow(TSQLConnection* Connection, const std::string& Actor, const std::string& Action,
                    const std::string& Subject, const std::string& DetailsJson) {
  // PostgreSQL: through the log owner's function, the one right the servers' role may hold on it.
  const bool sqlite = SameText(Connection->Driver(), "sqlite");
  WriteDeferredAuditRows(Connection);
  Connection->ExecSQL(sqlite ? "INSERT INTO audit_log (actor, action, subject, details) "
                               "VALUES (?, ?, ?, ?)"
                             : "SELECT kalvo_audit_append(?, ?, ?, ?)",
                      {Actor.empty() ? TValue() : TValue(Actor), TValue(Action),
                       Subject.empty() ? TValue() : TValue(Subject), TValue(DetailsJson)});
}

void WriteAuditEntry(TSQLConnection* Connection, const std::string& Action,
                     const std::string& Subject, const std::string& DetailsJson) {
  AppendAuditRow(Connection, Connection->AuditActor(), Action, Subject, DetailsJson);
}

TSQLConnection* AuditConnection(TvexSecurityManager* Manager) {
  if (!Manager) return nullptr;
  auto* table = dynamic_cast<TSQLTable*>(Manager->UserBindary()->DataSet());
  return table ? table->Connection() : nullptr;
}

bool AuditManagerEvent(TvexSecurityManager* Manager, const std::string& Action,
                       const std::string& Subject, const std::string& DetailsJson) {
  TSQLConnection* c = AuditConnection(Manager);
  if (!c || !HasAuditTrail(c)) return false;
  WriteAuditEntry(c, Action, Subject, DetailsJson);
  return true;
}

namespace {

// The minute of the last flush by this process, as minutes since 1970: one flush per minute.
std::atomic<long long> gFlushedMinute{0};

long long MinuteNumber() {
  return std::chrono::duration_cast<std::chrono::minutes>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void InsertRow(TSQLConnection* c, const std::string& action, const std::string& subject,
               const std::string& details) {
  AppendAuditRow(c, "", action, subject, details);
}

void CountFailure(TSQLConnection* c, const std::string& name, bool throttled, bool known,
                  const std::string& address) {
  const std::string minute = AuditMinute();
  const std::string from = address.empty() ? "(unknown)" : address;
  const bool byAccount = known && !throttled;
  const std::string kind = byAccount ? "account" : "address";
  const std::string bucket = kind + "|" + minute + "|" + from + "|" + (byAccount ? name : "");
  c->RunWrite([&] {
    c->ExecSQL(
        "INSERT INTO audit_sign_in_counts (bucket, minute, kind, address, account, failed, "
        "throttled) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (bucket) DO UPDATE SET "
        "failed = audit_sign_in_counts.failed + excluded.failed, "
        "throttled = audit_sign_in_counts.throttled + excluded.throttled",
        {TValue(bucket), TValue(minute), TValue(kind), TValue(from),
         byAccount ? TValue(name) : TValue(), TValue(static_cast<long long>(throttled ? 0 : 1)),
         TValue(static_cast<long long>(throttled ? 1 : 0))});
    if (!byAccount)
      c->ExecSQL(
          "INSERT INTO audit_sign_in_names (bucket, name) SELECT ?, ? WHERE (SELECT count(*) "
          "FROM audit_sign_in_names WHERE bucket = ?) < ? ON CONFLICT (bucket, name) DO NOTHING",
          {TValue(bucket), TValue(name), TValue(bucket),
           TValue(static_cast<long long>(kAuditNameSample))});
  });
}

}  // namespace

std::string AuditMinute() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M", &utc);
  return text;
}

long long FlushSignInCounts(TSQLConnection* Connection, bool All, const std::string& Now) {
  const std::string now = Now.empty() ? AuditMinute() : Now;
  long long written = 0;
  Connection->RunWrite([&] {
    written = 0;
    // DELETE ... RETURNING: of two servers flushing at once, each bucket goes to one of them.
    const std::vector<TSqlRow> buckets = Connection->Select(
        std::string("DELETE FROM audit_sign_in_counts") + (All ? "" : " WHERE minute < ?") +
            " RETURNING bucket, minute, kind, address, account, failed, throttled",
        All ? std::vector<TValue>{} : std::vector<TValue>{TValue(now)});
    std::vector<TSqlRow> sorted = buckets;
    std::sort(sorted.begin(), sorted.end(),
              [](const TSqlRow& a, const TSqlRow& b) { return a[0].ToString() < b[0].ToString(); });
    for (const TSqlRow& b : sorted) {
      const std::string bucket = Text(b[0]);
      std::vector<std::string> names;
      for (const TSqlRow& n : Connection->Select(
               "DELETE FROM audit_sign_in_names WHERE bucket = ? RETURNING name", {TValue(bucket)}))
        names.push_back(Text(n[0]));
      std::sort(names.begin(), names.end());
      nlohmann::json details{
          {"address", Text(b[3])}, {"minute", Text(b[1])}, {"failed", Whole(b[5])}};
      if (Text(b[2]) == "account") {
        InsertRow(Connection, kAuditSignInFailed, Text(b[4]), details.dump());
      } else {
        details["throttled"] = Whole(b[6]);
        details["names"] = names;
        InsertRow(Connection, kAuditSignInsRefused, Text(b[3]), details.dump());
      }
      ++written;
    }
  });
  return written;
}

void AuditSignIn(TvexSecurityManager* Manager, const std::string& UserName, bool Succeeded,
                 bool Throttled, bool KnownAccount, const std::string& ClientAddress) {
  TSQLConnection* c = AuditConnection(Manager);
  if (!c) return;
  if (Succeeded) c->SetAuditActor(UserName);
  if (!HasAuditTrail(c)) return;
  const long long minute = MinuteNumber();
  long long seen = gFlushedMinute.load();
  if (seen < minute && gFlushedMinute.compare_exchange_strong(seen, minute)) FlushSignInCounts(c);
  if (Succeeded) {
    WriteAuditEntry(c, kAuditSignInSucceeded, UserName);
    return;
  }
  CountFailure(c, UserName, Throttled, KnownAccount, ClientAddress);
}

void AuditSignIn(TvexSecurityManager* Manager, const std::string& UserName, bool Succeeded,
                 bool Throttled) {
  AuditSignIn(Manager, UserName, Succeeded, Throttled, false, "");
}

std::string AuditTimeBound(const std::string& Text, bool Upper) {
  std::string s = Text;
  if (!s.empty() && (s.back() == 'Z' || s.back() == 'z')) s.pop_back();
  const auto fail = [&]() {
    return Exception("The time '" + Text +
                     "' is not a date and time (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS, UTC).");
  };
  if (!Digits(s, 0, 4) || s.size() < 10 || s[4] != '-' || !Digits(s, 5, 2) || s[7] != '-' ||
      !Digits(s, 8, 2))
    throw fail();
  const int month = Number(s, 5, 2), day = Number(s, 8, 2);
  if (month < 1 || month > 12 || day < 1 || day > 31) throw fail();
  std::string time = Upper ? "23:59:59.999" : "00:00:00.000";
  if (s.size() > 10) {
    if ((s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !Digits(s, 11, 2) || s.size() < 16 ||
        s[13] != ':' || !Digits(s, 14, 2))
      throw fail();
    if (Number(s, 11, 2) > 23 || Number(s, 14, 2) > 59) throw fail();
    std::string seconds = Upper ? "59.999" : "00.000";
    if (s.size() > 16) {
      if (s.size() != 19 || s[16] != ':' || !Digits(s, 17, 2) || Number(s, 17, 2) > 59)
        throw fail();
      seconds = s.substr(17, 2) + (Upper ? ".999" : ".000");
    }
    time = s.substr(11, 5) + ":" + seconds;
  }
  return s.substr(0, 10) + "T" + time + "Z";
}

std::vector<TAuditEntry> ReadAuditLog(TSQLConnection* Connection, const TAuditFilter& Filter,
                                      long long Offset, long long Limit) {
  std::vector<TValue> params;
  std::string sql = "SELECT id, logged_at, actor, action, subject, details FROM audit_log" +
                    Where(Filter, params) + " ORDER BY id DESC LIMIT ? OFFSET ?";
  params.emplace_back(static_cast<long long>(Limit < 0 ? 0 : Limit));
  params.emplace_back(static_cast<long long>(Offset < 0 ? 0 : Offset));
  WriteDeferredAuditRows(Connection);
  std::vector<TAuditEntry> out;
  for (const TSqlRow& row : Connection->Select(sql, params)) {
    TAuditEntry e;
    e.Id = Whole(row[0]);
    e.Time = Text(row[1]);
    e.Actor = Text(row[2]);
    e.Action = Text(row[3]);
    e.Subject = Text(row[4]);
    // One form on both databases (PostgreSQL's jsonb spaces and orders keys its own way).
    const nlohmann::json details = nlohmann::json::parse(Text(row[5]), nullptr, false);
    e.Details = details.is_discarded() ? Text(row[5]) : details.dump();
    out.push_back(std::move(e));
  }
  return out;
}

long long CountAuditLog(TSQLConnection* Connection, const TAuditFilter& Filter) {
  std::vector<TValue> params;
  const std::string sql = "SELECT count(*) FROM audit_log" + Where(Filter, params);
  WriteDeferredAuditRows(Connection);
  const std::vector<TSqlRow> rows = Connection->Select(sql, params);
  return rows.empty() ? 0 : Whole(rows[0][0]);
}

}  // namespace kalvo::core
