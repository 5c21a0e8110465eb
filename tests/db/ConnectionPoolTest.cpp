// SPDX-License-Identifier: Apache-2.0
// The connection pool behind TSQLConnection (PostgreSQL, then SQLite): connections are lent per
// operation or per explicit transaction, the cap holds, an exhausted pool and an unreachable
// database give plain messages, and a connection given back never carries an open transaction.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/db/TestBackends.h"
#include <kalvo/platform/db/ConnectionPool.h>
#include <kalvo/platform/db/SqlConnection.h>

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

// The same pool over SQLite: what a session carries on its connection (the audit actor, an open
// transaction, what its tables have seen) follows the session from one borrowed driver to the
// next, and a database that stays locked gives the plain busy message.
class SqlitePoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Db = std::make_unique<dbtest::TestDatabase>("sqlite");
    Db->CreatePeople();
    // What the audit triggers of the security schema do: record who made the change.
    Db->Exec("CREATE TABLE changes (actor TEXT, name TEXT)");
    Db->Exec(
        "CREATE TRIGGER people_added AFTER INSERT ON people BEGIN "
        "INSERT INTO changes VALUES (kalvo_actor(), NEW.name); END");
  }
  std::shared_ptr<TSqlConnectionPool> Pool(int size, int busyTimeoutMs = 5000,
                                           std::chrono::milliseconds wait = 200ms) {
    auto p = std::make_shared<TSqlConnectionPool>("sqlite", Db->ConnectionString(), size, wait);
    p->SetBusyTimeout(busyTimeoutMs);
    p->SetLogSink([this](const std::string& line) { Log.push_back(line); });
    return p;
  }
  TSQLConnection* Pooled(const std::shared_ptr<TSqlConnectionPool>& pool,
                         const std::string& actor = "") {
    auto* c = new TSQLConnection(&Owner);
    c->SetPool(pool);
    c->SetAuditActor(actor);
    return c;
  }
  static std::string Count(TSQLConnection* c) {
    return c->Select("SELECT count(*) FROM people")[0][0].ToString();
  }
  std::vector<std::string> Changes() {
    std::vector<std::string> out;
    for (const TSqlRow& r : Db->Admin().Select(
             "SELECT coalesce(actor, '-') || ':' || name FROM changes ORDER BY rowid"))
      out.push_back(r[0].ToString());
    return out;
  }

  std::unique_ptr<dbtest::TestDatabase> Db;
  TComponent Owner{nullptr};
  std::vector<std::string> Log;
};

TEST_F(SqlitePoolTest, TheAuditActorFollowsTheBorrowingSession) {
  auto pool = Pool(1);  // one driver: every session borrows the same one in turn
  TSQLConnection* alice = Pooled(pool, "alice");
  TSQLConnection* bob = Pooled(pool, "bob");
  TSQLConnection* nobody = Pooled(pool);
  TDataSet* bobsPeople = Db->People(&Owner, bob);
  bobsPeople->Open();
  alice->ExecSQL("INSERT INTO people (name) VALUES ('a1')");
  dbtest::AddPerson(bobsPeople, "b1", 40);  // a table's post
  nobody->ExecSQL("INSERT INTO people (name) VALUES ('n1')");
  alice->StartTransaction();
  alice->ExecSQL("INSERT INTO people (name) VALUES ('a2')");
  alice->Commit();
  bob->SetAuditActor("robert");  // a new actor counts from the next change on
  dbtest::AddPerson(bobsPeople, "b2", 41);
  EXPECT_EQ(Changes(),
            (std::vector<std::string>{"alice:a1", "bob:b1", "-:n1", "alice:a2", "robert:b2"}));
  EXPECT_EQ(pool->Open(), 1);
  EXPECT_EQ(pool->InUse(), 0);
}

TEST_F(SqlitePoolTest, ATransactionKeepsItsConnectionAndOthersDontSeeItsWork) {
  auto pool = Pool(2);
  TSQLConnection* writer = Pooled(pool, "writer");
  TSQLConnection* reader = Pooled(pool, "reader");
  writer->StartTransaction();
  writer->ExecSQL("INSERT INTO people (name) VALUES ('pending')");
  EXPECT_EQ(pool->InUse(), 1);  // kept between the transaction's operations
  EXPECT_TRUE(writer->Connected());
  EXPECT_EQ(Count(writer), "1");  // its own work, on its own driver
  EXPECT_EQ(Count(reader), "0");  // another driver, outside the transaction
  EXPECT_EQ(pool->Open(), 2);
  EXPECT_FALSE(reader->Connected());
  writer->Commit();
  EXPECT_EQ(pool->InUse(), 0);
  EXPECT_FALSE(writer->Connected());
  EXPECT_EQ(Count(reader), "1");

  writer->StartTransaction();
  writer->ExecSQL("INSERT INTO people (name) VALUES ('undone')");
  writer->Rollback();
  EXPECT_EQ(pool->InUse(), 0);
  EXPECT_EQ(Count(reader), "1");
  EXPECT_EQ(Changes(), (std::vector<std::string>{"writer:pending"}));
}

TEST_F(SqlitePoolTest, TablesReReadAfterAnotherSessionsCommitThroughTheSameDriver) {
  const struct {
    const char* What;
    std::function<void(TSQLConnection*, TDataSet*)> Change;
  } cases[] = {
      {"a table's post", [](TSQLConnection*, TDataSet* t) { dbtest::AddPerson(t, "posted", 1); }},
      {"a statement outside a transaction",
       [](TSQLConnection* c, TDataSet*) {
         c->ExecSQL("INSERT INTO people (name) VALUES ('executed')");
       }},
      {"an explicit transaction",
       [](TSQLConnection* c, TDataSet*) {
         c->StartTransaction();
         c->ExecSQL("UPDATE people SET age = 99");
         c->Commit();
       }},
      {"a connection outside the pool",
       [this](TSQLConnection*, TDataSet*) {
         Db->Exec("INSERT INTO people (name) VALUES ('outside')");
       }},
  };
  auto pool = Pool(1);
  TSQLConnection* other = Pooled(pool, "other");
  TDataSet* othersPeople = Db->People(&Owner, other);
  othersPeople->Open();
  TSQLConnection* mine = Pooled(pool, "me");
  auto* people = static_cast<TSQLTable*>(Db->People(&Owner, mine));
  people->Open();
  int rows = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    people->First();
    EXPECT_FALSE(people->StoreChanged());
    c.Change(other, othersPeople);
    EXPECT_TRUE(people->StoreChanged());
    EXPECT_TRUE(people->StoreChanged());  // asking does not consume the change
    people->First();                      // re-reads
    EXPECT_FALSE(people->StoreChanged());
    if (std::string(c.What) != "an explicit transaction") ++rows;
    EXPECT_EQ(people->RecordCount(), rows);
  }
  people->First();
  EXPECT_EQ(people->FieldByName("age")->AsInteger(), 99);
  EXPECT_EQ(pool->Open(), 1);
}

TEST_F(SqlitePoolTest, ALockedDatabaseSaysTheServerIsBusyAndGivesTheDriverBack) {
  auto pool = Pool(1, 100);
  TSQLConnection* session = Pooled(pool, "me");
  TDataSet* people = Db->People(&Owner, session);
  people->Open();
  Db->Admin().StartTransaction();  // another writer holds the write lock
  Db->Admin().ExecSQL("INSERT INTO people (name) VALUES ('holder')");
  const struct {
    const char* What;
    std::function<void()> Write;
  } cases[] = {
      {"a table's post", [&] { dbtest::AddPerson(people, "blocked", 1); }},
      {"a statement", [&] { session->ExecSQL("INSERT INTO people (name) VALUES ('blocked')"); }},
      {"a transaction", [&] { session->StartTransaction(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    try {
      c.Write();
      FAIL() << "wrote while another connection held the lock";
    } catch (const EDatabaseBusy& e) {
      EXPECT_EQ(e.Message(), "The server is busy; try again.");
    }
    if (people->State() != dsBrowse) people->Cancel();
    EXPECT_EQ(pool->InUse(), 0);
    EXPECT_FALSE(session->InTransaction());
  }
  ASSERT_FALSE(Log.empty());
  EXPECT_NE(Log.back().find("database is locked"), std::string::npos) << Log.back();
  Db->Admin().Commit();
  dbtest::AddPerson(people, "after", 2);
  EXPECT_EQ(Count(session), "2");
}

TEST_F(SqlitePoolTest, ManySessionsWritingAtOnceStoreEveryRow) {
  // Sessions wait for a free connection as long as it takes: a slow machine must not turn the
  // queue into "busy" answers here.
  auto pool = Pool(3, 5000, 60s);
  constexpr int kSessions = 8, kRows = 25;
  std::vector<TSQLConnection*> sessions;
  for (int s = 0; s < kSessions; ++s) sessions.push_back(Pooled(pool, "s" + std::to_string(s)));
  std::vector<std::string> errors(kSessions);
  std::vector<std::thread> threads;
  for (int s = 0; s < kSessions; ++s)
    threads.emplace_back([&, s] {
      try {
        for (int r = 0; r < kRows; ++r) {
          sessions[s]->StartTransaction();
          sessions[s]->ExecSQL("INSERT INTO people (name, age) VALUES (?, ?)",
                               {TValue("p" + std::to_string(s) + "-" + std::to_string(r)),
                                TValue(static_cast<long long>(s))});
          sessions[s]->Commit();
        }
      } catch (const std::exception& e) {
        errors[s] = e.what();
      }
    });
  for (auto& t : threads) t.join();
  for (int s = 0; s < kSessions; ++s) EXPECT_EQ(errors[s], "") << "session " << s;
  EXPECT_EQ(Count(sessions[0]), std::to_string(kSessions * kRows));
  // Each row names the session that wrote it, whichever driver it borrowed.
  EXPECT_EQ(Db->Admin()
                .Select("SELECT count(*) FROM changes JOIN people USING (name) "
                        "WHERE changes.actor <> 's' || people.age")[0][0]
                .ToString(),
            "0");
  EXPECT_LE(pool->Open(), 3);
  EXPECT_EQ(pool->InUse(), 0);
}
