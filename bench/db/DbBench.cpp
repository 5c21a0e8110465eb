// SPDX-License-Identifier: Apache-2.0
// Open + walk + read two fields of a 100K-row table through TSQLTable, against the same query
// through the bare C API (SQLite, and PostgreSQL when KALVO_PG_DSN is set). Prints the ratio;
// the goal is at most 1.5.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <kalvo/platform/db/SqlConnection.h>

namespace {

constexpr int kRows = 100000;
std::string gSqlitePath;
std::string gPgDsn;

void Fill(TSQLConnection& c, bool pg) {
  c.ExecSQL("DROP TABLE IF EXISTS bench_people");
  c.ExecSQL(
      pg ? "CREATE TABLE bench_people (id SERIAL PRIMARY KEY, name TEXT, age INTEGER, note TEXT)"
         : "CREATE TABLE bench_people (id INTEGER PRIMARY KEY, name TEXT, age INTEGER, note TEXT)");
  c.StartTransaction();
  if (pg) {
    c.ExecSQL(
        "INSERT INTO bench_people (name, age, note) SELECT 'user' || g, g % 90, 'a note' "
        "FROM generate_series(1, ?::int) g",
        {kRows});
  } else {
    c.ExecSQL(
        "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < ?) "
        "INSERT INTO bench_people (name, age, note) SELECT 'user' || n, n % 90, 'a note' FROM g",
        {kRows});
  }
  c.Commit();
}

void WalkDataSet(benchmark::State& state, const char* driver, const std::string& cs) {
  TSQLConnection conn(nullptr);
  conn.SetDriver(driver);
  conn.SetConnectionString(cs);
  conn.Open();
  for (auto _ : state) {
    TSQLTable t(nullptr);
    t.SetConnection(&conn);
    t.SetTableName("bench_people");
    t.Open();
    TField* name = t.FieldByName("name");
    TField* age = t.FieldByName("age");
    long long sum = 0;
    std::size_t chars = 0;
    while (!t.Eof()) {
      chars += name->AsString().size();
      sum += age->AsInteger();
      t.Next();
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(chars);
  }
}

void BM_SQLite_DataSet(benchmark::State& state) { WalkDataSet(state, "sqlite", gSqlitePath); }
void BM_PostgreSQL_DataSet(benchmark::State& state) { WalkDataSet(state, "postgresql", gPgDsn); }

void BM_SQLite_CApi(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(gSqlitePath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, name, age, note FROM bench_people ORDER BY rowid", -1, &st,
                       nullptr);
    long long sum = 0;
    std::size_t chars = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string name(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                       static_cast<std::size_t>(sqlite3_column_bytes(st, 1)));
      chars += name.size();
      sum += sqlite3_column_int(st, 2);
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(chars);
  }
  sqlite3_close(db);
}

void BM_PostgreSQL_CApi(benchmark::State& state) {
  PGconn* c = PQconnectdb(gPgDsn.c_str());
  for (auto _ : state) {
    PGresult* r = PQexec(c, "SELECT id, name, age, note FROM bench_people ORDER BY id");
    long long sum = 0;
    std::size_t chars = 0;
    for (int i = 0, n = PQntuples(r); i < n; ++i) {
      std::string name(PQgetvalue(r, i, 1), static_cast<std::size_t>(PQgetlength(r, i, 1)));
      chars += name.size();
      sum += std::atoi(PQgetvalue(r, i, 2));
    }
    PQclear(r);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(chars);
  }
  PQfinish(c);
}

// Keeps each benchmark's time per iteration so that main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> Times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration) Times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/kalvo-dbbench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  gSqlitePath = dir + "/bench.db";
  {
    TSQLConnection c(nullptr);
    c.SetConnectionString(gSqlitePath);
    Fill(c, false);
  }
  benchmark::RegisterBenchmark("SQLite/DataSet", BM_SQLite_DataSet)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("SQLite/CApi", BM_SQLite_CApi)->Unit(benchmark::kMillisecond);
  if (const char* dsn = std::getenv("KALVO_PG_DSN"); dsn && *dsn) {
    gPgDsn = dsn;
    TSQLConnection c(nullptr);
    c.SetDriver("postgresql");
    c.SetConnectionString(gPgDsn);
    Fill(c, true);
    benchmark::RegisterBenchmark("PostgreSQL/DataSet", BM_PostgreSQL_DataSet)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PostgreSQL/CApi", BM_PostgreSQL_CApi)
        ->Unit(benchmark::kMillisecond);
  } else {
    std::printf("KALVO_PG_DSN is not set: the PostgreSQL benchmark is skipped\n");
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* backend : {"SQLite", "PostgreSQL"}) {
    auto ds = reporter.Times.find(std::string(backend) + "/DataSet");
    auto api = reporter.Times.find(std::string(backend) + "/CApi");
    if (ds != reporter.Times.end() && api != reporter.Times.end() && api->second > 0)
      std::printf("%s: dataset / C API = %.2f (goal <= 1.5)\n", backend, ds->second / api->second);
  }
  if (!gPgDsn.empty()) {
    TSQLConnection c(nullptr);
    c.SetDriver("postgresql");
    c.SetConnectionString(gPgDsn);
    c.ExecSQL("DROP TABLE IF EXISTS bench_people");
  }
  std::filesystem::remove_all(dir);
  benchmark::Shutdown();
  return 0;
}
