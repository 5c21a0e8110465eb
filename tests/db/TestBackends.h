// The backends the dataset suite runs against (in-memory, SQLite in a temporary file, PostgreSQL
// from KALVO_PG_DSN in a schema of its own) and the "people" table every suite uses.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/classes/Component.h"
#include "platform/db/MemDataSet.h"
#include "platform/db/SqlConnection.h"

namespace dbtest {

// One test's database. Owns its files or schema and removes them when destroyed.
class TestDatabase {
 public:
  explicit TestDatabase(std::string kind);  // "mem", "sqlite" or "postgresql"
  ~TestDatabase();

  const std::string& Kind() const { return FKind; }
  bool Sql() const { return FKind != "mem"; }
  bool Pg() const { return FKind == "postgresql"; }
  const std::string& ConnectionString() const { return FConnectionString; }

  // A new connection to this test's database, owned by owner.
  TSQLConnection* Connect(TComponent* owner, const std::string& connectionString = "");
  // Runs SQL on the test's own administrative connection: the first text on SQLite, the second on
  // PostgreSQL.
  void Exec(const std::string& sqlite, const std::string& pg);
  void Exec(const std::string& sql) { Exec(sql, sql); }
  TSQLConnection& Admin() { return *FAdmin; }

  // The people table (id, name unique and required, age, active, born, wake, seen, score, note)
  // as a closed dataset named "People"; on SQL backends a table over `conn` (a new connection when
  // null).
  void CreatePeople();
  TDataSet* People(TComponent* owner, TSQLConnection* conn = nullptr);

 private:
  std::string FKind;
  std::string FConnectionString;
  std::string FDir;
  std::string FSchema;
  std::unique_ptr<TComponent> FRoot;
  TSQLConnection* FAdmin = nullptr;
};

// Appends and posts one person.
void AddPerson(TDataSet* ds, const std::string& name, int age);

// Whether the PostgreSQL suite can run; otherwise the skip message.
bool PgAvailable();
inline const char* kPgSkip =
    "KALVO_PG_DSN is not set; the PostgreSQL suite needs a server (scripts/pg-server.sh start "
    "<dir> prints the variable, scripts/test.sh does this)";

std::string BackendName(const testing::TestParamInfo<std::string>& info);

}  // namespace dbtest
