// The PostgreSQL connection pool behind TSQLConnection: connections are lent per operation or per
// explicit transaction, the cap holds, an exhausted pool and an unreachable database give plain
// messages, and a connection given back never carries an open transaction.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/ConnectionPool.h"
#include "platform/db/SqlConnection.h"
#include "tests/db/TestBackends.h"

namespace {

using namespace std::chrono_literals;

class ConnectionPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!dbtest::PgAvailable()) GTEST_SKIP() << dbtest::kPgSkip;
    Db = std::make_unique<dbtest::TestDatabase>("postgresql");
    Db->CreatePeople();
  }
  std::shared_ptr<TSqlConnectionPool> Pool(int size) {
    auto p = std::make_shared<TSqlConnectionPool>("postgresql", Db->ConnectionString(), size, 50ms);
    p->SetLogSink([this](const std::string& line) { Log.push_back(line); });
    return p;
  }
  TSQLConnection* Pooled(const std::shared_ptr<TSqlConnectionPool>& pool) {
    auto* c = new TSQLConnection(&Owner);
    c->SetPool(pool);
    return c;
  }
  std::string Count(TSQLConnection* c) {
    return c->Select("SELECT count(*) FROM people")[0][0].ToString();
  }

  std::unique_ptr<dbtest::TestDatabase> Db;
  TComponent Owner{nullptr};
  std::vector<std::string> Log;
};

TEST_F(ConnectionPoolTest, SessionsHoldNoConnectionBetweenOperations) {
  auto pool = Pool(2);
  std::vector<TDataSet*> tables;
  for (int i = 0; i < 6; ++i) {
    TSQLConnection* c = Pooled(pool);
    c->Open();
    TDataSet* people = Db->People(&Owner, c);
    people->Open();
    dbtest::AddPerson(people, "p" + std::to_string(i), 30 + i);
    tables.push_back(people);
    EXPECT_EQ(pool->InUse(), 0);
  }
  EXPECT_LE(pool->Open(), 1);  // one after another, so one server connection served them all
  tables.front()->First();
  EXPECT_EQ(tables.front()->RecordCount(), 6);
  EXPECT_EQ(pool->InUse(), 0);
}

TEST_F(ConnectionPoolTest, AnExhaustedPoolSaysTheServerIsBusyAndRecovers) {
  auto pool = Pool(1);
  TSQLConnection* holder = Pooled(pool);
  TSQLConnection* other = Pooled(pool);
  holder->StartTransaction();  // keeps the only connection until it ends
  EXPECT_EQ(pool->InUse(), 1);
  try {
    Count(other);
    FAIL() << "no error while the pool was exhausted";
  } catch (const EDatabaseBusy& e) {
    EXPECT_EQ(e.Message(), "The server is busy; try again.");
  }
  holder->Commit();
  EXPECT_EQ(pool->InUse(), 0);
  EXPECT_EQ(Count(other), "0");
  EXPECT_EQ(pool->Open(), 1);
}

TEST_F(ConnectionPoolTest, AnUnreachableDatabaseGivesAPlainMessageAndLogsTheReason) {
  auto pool = std::make_shared<TSqlConnectionPool>(
      "postgresql", "host=/nonexistent/kalvo-socket dbname=kalvo connect_timeout=2", 2, 50ms);
  std::vector<std::string> log;
  pool->SetLogSink([&](const std::string& line) { log.push_back(line); });
  TSQLConnection* c = Pooled(pool);
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    try {
      c->Open();
      FAIL() << "connected to a server that does not exist";
    } catch (const EDatabaseUnavailable& e) {
      EXPECT_EQ(e.Message(), "The database is not available; try again later.");
    }
    EXPECT_EQ(pool->Open(), 0);  // the failed connection does not count against the cap
  }
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("/nonexistent/kalvo-socket"), std::string::npos) << log[0];
}

TEST_F(ConnectionPoolTest, ALostConnectionIsReplacedForTheNextRead) {
  auto pool = Pool(1);
  TSQLConnection* c = Pooled(pool);
  const std::string pid = c->Select("SELECT pg_backend_pid()")[0][0].ToString();
  Db->Exec("SELECT pg_terminate_backend(" + pid + ")");
  // A read that had not started is run again on a new connection.
  EXPECT_EQ(Count(c), "0");
  EXPECT_NE(c->Select("SELECT pg_backend_pid()")[0][0].ToString(), pid);
}

TEST_F(ConnectionPoolTest, AConnectionGoesBackWithoutItsOpenTransaction) {
  auto pool = Pool(1);
  TSQLConnection* writer = Pooled(pool);
  writer->StartTransaction();
  writer->ExecSQL("INSERT INTO people (name) VALUES ('ghost')");
  writer->Close();  // gives the connection back mid-transaction
  TSQLConnection* next = Pooled(pool);
  EXPECT_EQ(Count(next), "0");
  next->ExecSQL("INSERT INTO people (name) VALUES ('kept')");  // commits on its own
  EXPECT_EQ(Count(Pooled(pool)), "1");
}

TEST(ConnectionPoolSettingsTest, RefusesASizeBelowOneAndAnUnknownDriver) {
  const struct {
    const char* Driver;
    int Size;
    const char* Message;
  } cases[] = {{"postgresql", 0, "The pool size must be at least 1"},
               {"oracle", 2, "Unknown database driver 'oracle'"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    try {
      TSqlConnectionPool pool(c.Driver, "", c.Size);
      FAIL() << "accepted";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

}  // namespace
