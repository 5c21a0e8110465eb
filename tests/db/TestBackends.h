// SPDX-License-Identifier: Apache-2.0
// The backends the dataset suite runs against (in-memory, SQLite in a temporary file, PostgreSQL
// from KALVO_PG_DSN in a schema of its own) and the "people" table every suite uses.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <kalvo/platform/classes/Component.h>
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/db/SqlConnection.h>
#include <kalvo/platform/db/internal/MemDataSet.h>

namespace dbtest {

// One test's database. Owns its files or schema and removes them when destroyed.
class TestDatabase {
 public:
  explicit TestDatabase(std::string kind);  // "memory", "sqlite" or "postgresql"
  ~TestDatabase();

  const std::string& Kind() const { return FKind; }
  bool Sql() const { return FKind != "memory"; }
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

// The fixture of a suite run once per backend (its parameter): a new database with the people
// table, and a root component that owns what a test makes. Without a PostgreSQL server the
// PostgreSQL run is skipped (a derived SetUp checks IsSkipped() after calling this one).
class PeopleSuite : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgresql" && !PgAvailable()) GTEST_SKIP() << kPgSkip;
    db = std::make_unique<TestDatabase>(GetParam());
    db->CreatePeople();
    root = std::make_unique<TComponent>(nullptr);
  }
  void TearDown() override {
    root.reset();
    db.reset();
  }
  std::unique_ptr<TestDatabase> db;
  std::unique_ptr<TComponent> root;
};

// The message of the Exception f raises, or "(no error)".
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

}  // namespace dbtest
