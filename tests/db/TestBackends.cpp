// SPDX-License-Identifier: Apache-2.0
#include "tests/db/TestBackends.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace dbtest {

bool PgAvailable() {
  const char* dsn = std::getenv("KALVO_PG_DSN");
  return dsn && *dsn;
}

std::string BackendName(const testing::TestParamInfo<std::string>& info) {
  return info.param == "memory" ? "Memory" : info.param == "sqlite" ? "SQLite" : "PostgreSQL";
}

TestDatabase::TestDatabase(std::string kind)
    : FKind(std::move(kind)), FRoot(std::make_unique<TComponent>(nullptr)) {
  if (FKind == "sqlite") {
    char tmpl[] = "/tmp/kalvo-dbtest-XXXXXX";
    FDir = mkdtemp(tmpl);
    FConnectionString = FDir + "/test.db";
    FAdmin = Connect(FRoot.get());
  } else if (FKind == "postgresql") {
    static int counter = 0;
    FSchema = "kt_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    FConnectionString =
        std::string(std::getenv("KALVO_PG_DSN")) + " options='-c search_path=" + FSchema + "'";
    FAdmin = Connect(FRoot.get());
    FAdmin->ExecSQL("DROP SCHEMA IF EXISTS " + FSchema + " CASCADE");
    FAdmin->ExecSQL("CREATE SCHEMA " + FSchema);
  }
}

TestDatabase::~TestDatabase() {
  try {
    if (FKind == "postgresql" && FAdmin) FAdmin->ExecSQL("DROP SCHEMA " + FSchema + " CASCADE");
  } catch (const std::exception&) {
  }
  FRoot.reset();
  if (!FDir.empty()) std::filesystem::remove_all(FDir);
}

TSQLConnection* TestDatabase::Connect(TComponent* owner, const std::string& connectionString) {
  auto* c = new TSQLConnection(owner);
  c->SetDriver(FKind);
  c->SetConnectionString(connectionString.empty() ? FConnectionString : connectionString);
  return c;
}

void TestDatabase::Exec(const std::string& sqlite, const std::string& pg) {
  FAdmin->ExecSQL(Pg() ? pg : sqlite);
}

void TestDatabase::CreatePeople() {
  if (!Sql()) return;
  Exec(
      "CREATE TABLE people (id INTEGER PRIMARY KEY, name VARCHAR(200) NOT NULL UNIQUE, "
      "age INTEGER, active BOOLEAN, born DATE, wake TIME, seen DATETIME, score REAL, note TEXT)",
      "CREATE TABLE people (id SERIAL PRIMARY KEY, name VARCHAR(200) NOT NULL UNIQUE, "
      "age INTEGER, active BOOLEAN, born DATE, wake TIME, seen TIMESTAMP, "
      "score DOUBLE PRECISION, note TEXT)");
}

TDataSet* TestDatabase::People(TComponent* owner, TSQLConnection* conn) {
  // Every view is called "People" (messages name it); names are unique per owner only.
  while (owner->FindComponent("People")) owner = new TComponent(owner);
  if (!Sql()) {
    auto* m = new TMemDataSet(owner);
    m->AddField("id", ftInteger);
    m->AddField("name", ftString);
    m->AddField("age", ftInteger);
    m->AddField("active", ftBoolean);
    m->AddField("born", ftDate);
    m->AddField("wake", ftTime);
    m->AddField("seen", ftDateTime);
    m->AddField("score", ftFloat);
    m->AddField("note", ftString);
    m->SetKeyFields("name");
    m->SetName("People");
    return m;
  }
  auto* t = new TSQLTable(owner);
  t->SetConnection(conn ? conn : Connect(owner));
  t->SetTableName("people");
  t->SetName("People");
  return t;
}

void AddPerson(TDataSet* ds, const std::string& name, int age) {
  ds->Append();
  ds->FieldByName("name")->SetAsString(name);
  ds->FieldByName("age")->SetAsInteger(age);
  ds->Post();
}

}  // namespace dbtest
