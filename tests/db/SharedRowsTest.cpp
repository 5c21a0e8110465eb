// SPDX-License-Identifier: Apache-2.0
// Tables whose database counts their changes share one read between connections of the process
// (TableSnapshots.h): what is shared, what an edit copies, which writes make which tables read
// again, what a transaction keeps to itself, and the changed rows that reach a table instead of a
// read of it (with the merge of those rows into the rows held). On both drivers.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/db/TestBackends.h"
#include <kalvo/platform/db/internal/TableSnapshots.h>

using namespace dbtest;
using kalvo::db::TTableSnapshots;

namespace {

// The people suite's database, with a second table and the counts and row log of the security
// schema on both tables.
class SharedRowsSuite : public PeopleSuite {
 protected:
  void SetUp() override {
    PeopleSuite::SetUp();
    if (IsSkipped()) return;
    db->Exec("CREATE TABLE pets (id INTEGER PRIMARY KEY, name TEXT)",
             "CREATE TABLE pets (id SERIAL PRIMARY KEY, name TEXT)");
    db->Exec(
        "CREATE TABLE kalvo_table_versions (table_name TEXT PRIMARY KEY, version INTEGER NOT "
        "NULL DEFAULT 0)");
    db->Exec("INSERT INTO kalvo_table_versions VALUES ('*', 7), ('people', 0), ('pets', 0)");
    db->Exec("SELECT 1",
             "CREATE FUNCTION count_change() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
             "UPDATE kalvo_table_versions SET version = version + 1 WHERE table_name = "
             "TG_TABLE_NAME; RETURN NULL; END $$");
    for (const char* table : {"people", "pets"})
      for (const char* op : {"INSERT", "UPDATE", "DELETE"})
        db->Exec(std::string("CREATE TRIGGER count_") + table + "_" + op + " AFTER " + op + " ON " +
                     table +
                     " BEGIN UPDATE kalvo_table_versions SET version = version "
                     "+ 1 WHERE table_name = '" +
                     table + "'; END",
                 std::string("CREATE TRIGGER count_") + table + "_" + op + " AFTER " + op + " ON " +
                     table + " FOR EACH STATEMENT EXECUTE FUNCTION count_change()");
    AddRowLog();
  }
  // The log of changed rows as the security schema keeps it (kalvo_row_changes). On PostgreSQL
  // every row changed raises the count and is logged under it, in place of the statement's count.
  void AddRowLog() {
    db->Exec(
        "CREATE TABLE kalvo_row_changes (table_name TEXT NOT NULL, version INTEGER NOT NULL, "
        "row_id INTEGER NOT NULL)");
    if (GetParam() == "postgresql") {
      db->Exec("SELECT 1",
               "CREATE FUNCTION log_change() RETURNS trigger LANGUAGE plpgsql AS $$ DECLARE v "
               "BIGINT; BEGIN UPDATE kalvo_table_versions SET version = version + 1 WHERE "
               "table_name = TG_TABLE_NAME RETURNING version INTO v; IF TG_OP <> 'INSERT' THEN "
               "INSERT INTO kalvo_row_changes VALUES (TG_TABLE_NAME, v, OLD.id); END IF; IF TG_OP "
               "<> 'DELETE' THEN INSERT INTO kalvo_row_changes VALUES (TG_TABLE_NAME, v, NEW.id); "
               "END IF; RETURN NULL; END $$");
      for (const char* table : {"people", "pets"})
        for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
          const std::string name = std::string(table) + "_" + op;
          db->Exec("SELECT 1", "DROP TRIGGER count_" + name + " ON " + table);
          db->Exec("SELECT 1", "CREATE TRIGGER log_" + name + " AFTER " + op + " ON " + table +
                                   " FOR EACH ROW EXECUTE FUNCTION log_change()");
        }
      return;
    }
    for (const char* table : {"people", "pets"})
      for (const auto& [op, row] :
           {std::pair{"INSERT", "NEW"}, {"UPDATE", "OLD"}, {"DELETE", "OLD"}})
        db->Exec(std::string("CREATE TRIGGER log_") + table + "_" + op + " AFTER " + op + " ON " +
                 table + " BEGIN INSERT INTO kalvo_row_changes SELECT '" + table + "', version, " +
                 row + ".rowid FROM kalvo_table_versions WHERE table_name = '" + table + "'; END");
  }
  TSQLTable* Open(const char* table, TSQLConnection* conn) {
    auto* t = new TSQLTable(root.get());
    t->SetConnection(conn);
    t->SetTableName(table);
    t->Open();
    return t;
  }
  // Reads of a table from the database: whole, or the rows changed since the rows held.
  static unsigned long long Reads() {
    const auto counts = TTableSnapshots::Process().Counts();
    return counts.TableReads + counts.DeltaReads;
  }
  static std::vector<std::string> Names(TDataSet* t) {
    std::vector<std::string> names;
    for (t->First(); !t->Eof(); t->Next()) names.push_back(t->FieldByName("name")->AsString());
    return names;
  }
};

TEST_P(SharedRowsSuite, ConnectionsShareOneReadAndAnEditStaysWithItsTableUntilTheOthersLook) {
  TSQLTable* seed = Open("people", db->Connect(root.get()));
  AddPerson(seed, "ann", 30);
  AddPerson(seed, "bob", 40);
  seed->Close();

  const auto before = Reads();
  TSQLTable* mine = Open("people", db->Connect(root.get()));
  TSQLTable* theirs = Open("people", db->Connect(root.get()));
  EXPECT_EQ(Reads() - before, 1u);  // the second open shares the first one's read
  ASSERT_TRUE(mine->Locate("name", TValue("ann")));
  mine->Edit();
  mine->FieldByName("age")->SetAsInteger(31);
  mine->Post();
  EXPECT_EQ(mine->RecNo(), 1);
  // The rows held after a write are the stored ones (row versions too): a second edit passes.
  mine->First();
  mine->Edit();
  mine->FieldByName("note")->SetAsString("twice");
  mine->Post();
  // The other table still shows what it read; the edit went to a copy of mine.
  ASSERT_TRUE(theirs->Locate("name", TValue("ann")));
  EXPECT_EQ(theirs->FieldByName("age")->AsInteger(), 30);
  // Looking again, it takes the rows as the edit left them, without a read of its own.
  theirs->First();
  EXPECT_EQ(theirs->FieldByName("age")->AsInteger(), 31);
  EXPECT_EQ(Names(theirs), (std::vector<std::string>{"ann", "bob"}));
  EXPECT_EQ(Reads() - before, 1u);
  // Deletes and appends the same way, and the rows stay in the order a read gives them.
  theirs->First();
  theirs->Delete();
  AddPerson(theirs, "cat", 5);
  EXPECT_EQ(Names(mine), (std::vector<std::string>{"bob", "cat"}));
  EXPECT_EQ(Reads() - before, 1u);
  TSQLTable* fresh = Open("people", db->Connect(root.get()));
  EXPECT_EQ(Names(fresh), (std::vector<std::string>{"bob", "cat"}));
  EXPECT_EQ(fresh->RecordCount(), 2);
}

TEST_P(SharedRowsSuite, AWriteMakesOnlyItsOwnTableReadAgainAndItsWriterNone) {
  TSQLConnection* c = db->Connect(root.get());
  TSQLTable* people = Open("people", c);
  TSQLTable* pets = Open("pets", c);
  AddPerson(people, "ann", 30);
  const auto before = Reads();
  const auto generation = people->ContentGeneration();
  pets->Append();
  pets->FieldByName("name")->SetAsString("rex");
  pets->Post();
  c->ExecSQL("UPDATE pets SET name = ? WHERE name = ?", {TValue("max"), TValue("rex")});
  EXPECT_FALSE(people->StoreChanged());
  people->First();
  EXPECT_EQ(people->ContentGeneration(), generation);
  EXPECT_EQ(Reads() - before, 0u);
  // The table that another statement wrote does read again, once.
  EXPECT_TRUE(pets->StoreChanged());
  EXPECT_EQ(Names(pets), (std::vector<std::string>{"max"}));
  EXPECT_EQ(Reads() - before, 1u);
  EXPECT_FALSE(pets->StoreChanged());
}

TEST_P(SharedRowsSuite, TheStampOfACountedTableMovesWithItsOwnChangesOnly) {
  TSQLConnection* c = db->Connect(root.get());
  TSQLTable* people = Open("people", c);
  TSQLTable* pets = Open("pets", c);
  auto closed = new TSQLTable(root.get());  // a closed table is stamped too
  closed->SetConnection(db->Connect(root.get()));
  closed->SetTableName("people");
  const auto stamp = people->StoreStamp();
  ASSERT_TRUE(stamp.has_value());
  EXPECT_EQ(people->StoreStamp(), stamp);
  EXPECT_EQ(closed->StoreStamp(), stamp);
  pets->Append();
  pets->FieldByName("name")->SetAsString("rex");
  pets->Post();
  EXPECT_EQ(people->StoreStamp(), stamp);
  AddPerson(people, "ann", 30);
  const auto own = people->StoreStamp();
  EXPECT_NE(own, stamp);
  EXPECT_EQ(closed->StoreStamp(), own);
  db->Admin().ExecSQL("UPDATE people SET age = 31");
  EXPECT_NE(people->StoreStamp(), own);
  EXPECT_EQ(people->StoreStamp(), closed->StoreStamp());
  // Inside a transaction a count may still be taken back: no stamp.
  c->StartTransaction();
  EXPECT_FALSE(people->StoreStamp().has_value());
  c->Rollback();
}

TEST_P(SharedRowsSuite, AnotherConnectionsCommitIsReadOnceForEveryone) {
  TSQLTable* a = Open("people", db->Connect(root.get()));
  TSQLTable* b = Open("people", db->Connect(root.get()));
  db->Admin().ExecSQL("INSERT INTO people (name, age) VALUES (?, ?)", {TValue("ann"), TValue(1)});
  const auto before = Reads();
  EXPECT_TRUE(a->StoreChanged());
  EXPECT_EQ(Names(a), (std::vector<std::string>{"ann"}));
  EXPECT_EQ(Names(b), (std::vector<std::string>{"ann"}));
  EXPECT_EQ(Reads() - before, 1u);
}

TEST_P(SharedRowsSuite, RowsOfATransactionAreNotSharedAndARollbackIsReadAgain) {
  TSQLConnection* c = db->Connect(root.get());
  TSQLTable* mine = Open("people", c);
  c->StartTransaction();
  AddPerson(mine, "ann", 30);
  mine->First();
  EXPECT_EQ(mine->RecordCount(), 1);
  TSQLTable* theirs = Open("people", db->Connect(root.get()));
  EXPECT_EQ(theirs->RecordCount(), 0);
  c->Rollback();
  EXPECT_EQ(Names(mine), std::vector<std::string>{});
  // A commit by another connection now reaches the same count the rolled-back one had.
  AddPerson(theirs, "bob", 40);
  EXPECT_EQ(Names(mine), (std::vector<std::string>{"bob"}));
}

TEST_P(SharedRowsSuite, ARecordInsertedBeforeAnotherTakesItsStoredPlaceAtTheNextFirst) {
  TSQLTable* t = Open("people", db->Connect(root.get()));
  AddPerson(t, "ann", 30);
  t->First();
  t->Insert();
  t->FieldByName("name")->SetAsString("bob");
  t->Post();
  EXPECT_EQ(t->RecNo(), 1);
  EXPECT_EQ(Names(t), (std::vector<std::string>{"ann", "bob"}));
}

TEST_P(SharedRowsSuite, SessionsOnThreadsOfTheirOwnShareTheRowsAndLoseNoWrite) {
  // As a server's sessions do: each on its own thread, connection and table, over shared rows.
  constexpr int kSessions = 4, kEach = 10;
  std::vector<TSQLTable*> tables;
  for (int i = 0; i < kSessions; ++i) tables.push_back(Open("people", db->Connect(root.get())));
  std::vector<std::string> errors(kSessions);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSessions; ++i)
    threads.emplace_back([&, i] {
      try {
        for (int k = 0; k < kEach; ++k) {
          tables[i]->First();
          AddPerson(tables[i], "s" + std::to_string(i) + "-" + std::to_string(k), k);
        }
      } catch (const Exception& e) {
        errors[i] = e.Message();
      }
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kSessions; ++i) EXPECT_EQ(errors[i], "") << "session " << i;
  std::vector<std::string> expected;
  for (int i = 0; i < kSessions; ++i)
    for (int k = 0; k < kEach; ++k)
      expected.push_back("s" + std::to_string(i) + "-" + std::to_string(k));
  std::sort(expected.begin(), expected.end());
  for (TSQLTable* t : tables) {
    std::vector<std::string> names = Names(t);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
  }
}

TEST_P(SharedRowsSuite, AnotherConnectionsChangesReachTheRowsHeldAsTheRowsTheyChanged) {
  auto counts = [] { return TTableSnapshots::Process().Counts(); };
  TSQLTable* seed = Open("people", db->Connect(root.get()));
  for (const char* name : {"ann", "bob", "cat"}) AddPerson(seed, name, 30);
  TSQLTable* mine = Open("people", db->Connect(root.get()));
  TSQLTable* theirs = Open("people", db->Connect(root.get()));
  ASSERT_TRUE(theirs->Locate("name", TValue("bob")));
  theirs->Edit();
  theirs->FieldByName("age")->SetAsInteger(41);
  theirs->Post();
  ASSERT_TRUE(theirs->Locate("name", TValue("cat")));
  theirs->Delete();
  AddPerson(theirs, "dan", 5);
  db->Admin().ExecSQL("UPDATE people SET note = 'x' WHERE name = 'ann'");

  auto before = counts();
  EXPECT_TRUE(mine->StoreChanged());
  EXPECT_EQ(Names(mine), (std::vector<std::string>{"ann", "bob", "dan"}));
  auto after = counts();
  EXPECT_EQ(after.TableReads - before.TableReads, 0u);
  EXPECT_EQ(after.DeltaReads - before.DeltaReads, 1u);
  EXPECT_EQ(after.DeltaRows - before.DeltaRows, 3u);  // ann, bob and dan; cat is gone
  ASSERT_TRUE(mine->Locate("name", TValue("bob")));
  EXPECT_EQ(mine->FieldByName("age")->AsInteger(), 41);
  // The merged rows are the stored ones: an edit of them is no conflict, and a later connection
  // takes them as they are.
  ASSERT_TRUE(mine->Locate("name", TValue("ann")));
  EXPECT_EQ(mine->FieldByName("note")->AsString(), "x");
  mine->Edit();
  mine->FieldByName("age")->SetAsInteger(31);
  mine->Post();
  before = counts();
  TSQLTable* fresh = Open("people", db->Connect(root.get()));
  EXPECT_EQ(Names(fresh), (std::vector<std::string>{"ann", "bob", "dan"}));
  EXPECT_EQ(counts().TableReads - before.TableReads, 0u);

  // A write of its own between the others' keeps the rows to build on.
  AddPerson(theirs, "eve", 1);
  AddPerson(mine, "fay", 2);
  AddPerson(theirs, "gus", 3);
  before = counts();
  EXPECT_EQ(Names(mine), (std::vector<std::string>{"ann", "bob", "dan", "eve", "fay", "gus"}));
  EXPECT_EQ(Names(theirs), Names(mine));
  EXPECT_EQ(counts().TableReads - before.TableReads, 0u);

  // Rows held from before what the log still names are read again, whole.
  auto add = [&](const char* name) {
    db->Admin().ExecSQL("INSERT INTO people (name, age) VALUES (?, 4)", {TValue(name)});
  };
  add("hal");
  db->Admin().ExecSQL("DELETE FROM kalvo_row_changes");
  add("ivy");
  before = counts();
  EXPECT_EQ(Names(mine).back(), "ivy");
  EXPECT_EQ(mine->RecordCount(), 8);
  EXPECT_EQ(counts().TableReads - before.TableReads, 1u);
}

INSTANTIATE_TEST_SUITE_P(Backends, SharedRowsSuite, testing::Values("sqlite", "postgresql"),
                         BackendName);

}  // namespace

namespace {

// Records of two values, the identity first: the rows' identities in order.
std::vector<long long> Ids(const TRecordSnapshot& s) {
  std::vector<long long> ids;
  for (std::size_t i = 0; i < s.Count(); ++i) ids.push_back(s.Row(i)[0].Integer());
  return ids;
}

std::vector<TValue> Records(const std::vector<long long>& ids) {
  std::vector<TValue> values;
  for (long long id : ids) {
    values.emplace_back(id);
    values.emplace_back("row " + std::to_string(id));
  }
  return values;
}

TEST(MergeRowsTest, ChangedRowsGoAndComeInIdentityOrderOrNothingChanges) {
  struct TCase {
    const char* What;
    std::vector<long long> Held, Changed, Fresh;
    bool Merged;
    std::vector<long long> After;
  };
  const TCase cases[] = {
      {"an update in the middle", {1, 3, 5}, {3}, {3}, true, {1, 3, 5}},
      {"a delete and an insert", {1, 3, 5}, {3, 7}, {7}, true, {1, 5, 7}},
      {"inserts before, between and after", {3, 5}, {1, 4, 9}, {1, 4, 9}, true, {1, 3, 4, 5, 9}},
      {"nothing held yet", {}, {2}, {2}, true, {2}},
      {"rows held out of order", {1, 5, 3}, {2}, {2}, false, {1, 5, 3}},
      {"fresh rows out of order", {1, 3}, {2, 4}, {4, 2}, false, {1, 3}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TRecordSnapshot s(Records(c.Held), 2);
    EXPECT_EQ(s.MergeRows(2, 0, c.Changed, Records(c.Fresh)), c.Merged);
    EXPECT_EQ(Ids(s), c.After);
    for (std::size_t i = 0; i < s.Count(); ++i)
      EXPECT_EQ(s.Row(i)[1].String(), "row " + std::to_string(s.Row(i)[0].Integer()));
  }
}

}  // namespace
