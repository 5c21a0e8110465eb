// SPDX-License-Identifier: Apache-2.0
// The transaction and edit guards: what leaving the scope early undoes, and what it keeps.
#include <gtest/gtest.h>

#include "tests/db/TestBackends.h"
#include <kalvo/platform/db/Guards.h>

using namespace dbtest;

namespace {

class GuardSuite : public PeopleSuite {
 protected:
  int StoredPeople() {
    TDataSet* t = db->People(root.get());
    t->Open();
    const int n = t->RecordCount();
    t->Close();
    return n;
  }
};

TEST_P(GuardSuite, AnEditLeftUnpostedIsCancelledAndAPostedOneStays) {
  TDataSet* t = db->People(root.get());
  t->Open();
  try {
    t->Append();
    TEditGuard edit(t);
    t->FieldByName("name")->SetAsString("ann");
    throw Exception("stopped halfway");
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "stopped halfway");
  }
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_EQ(t->RecordCount(), 0);
  {
    t->Append();
    TEditGuard edit(t);
    t->FieldByName("name")->SetAsString("bob");
    edit.Post();
  }
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_EQ(StoredPeople(), 1);
}

TEST_P(GuardSuite, APostThatFailsLeavesTheDataSetBrowsingWithTheError) {
  TDataSet* t = db->People(root.get());
  t->Open();
  bool failed = false;
  try {
    t->Append();
    TEditGuard edit(t);
    t->FieldByName("age")->SetAsInteger(3);  // name is required
    edit.Post();
  } catch (const Exception&) {
    failed = true;
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_EQ(StoredPeople(), 0);
}

TEST_P(GuardSuite, ATransactionLeftUncommittedIsRolledBack) {
  TSQLConnection* c = db->Connect(root.get());
  c->Open();
  try {
    TTransactionGuard transaction(c);
    c->ExecSQL("INSERT INTO people (name) VALUES ('ann')");
    EXPECT_TRUE(c->InTransaction());
    throw Exception("stopped halfway");
  } catch (const Exception&) {
  }
  EXPECT_FALSE(c->InTransaction());
  EXPECT_EQ(StoredPeople(), 0);
  {
    TTransactionGuard transaction(c);
    c->ExecSQL("INSERT INTO people (name) VALUES ('bob')");
    transaction.Commit();
  }
  EXPECT_FALSE(c->InTransaction());
  EXPECT_EQ(StoredPeople(), 1);
}

TEST_P(GuardSuite, ACommitThatFailsLeavesTheScopeWithItsOwnError) {
  db->Exec("CREATE TABLE owners (id INTEGER PRIMARY KEY)");
  db->Exec(
      "CREATE TABLE pets (owner INTEGER REFERENCES owners (id) DEFERRABLE INITIALLY DEFERRED)");
  TSQLConnection* c = db->Connect(root.get());
  c->Open();
  if (!db->Pg()) c->ExecSQL("PRAGMA foreign_keys = ON");
  std::string error;
  try {
    TTransactionGuard transaction(c);
    c->ExecSQL("INSERT INTO pets (owner) VALUES (7)");  // refused only at the commit
    transaction.Commit();
  } catch (const EDatabaseError& e) {
    error = e.Message();
  }
  // The guard does not try to end the transaction the failed commit ended (which would throw
  // again while the commit's error leaves the scope).
  EXPECT_EQ(error.rfind(GetParam() + ": ", 0), 0u) << error;
  EXPECT_NE(
      error.find(db->Pg() ? "violates foreign key constraint" : "FOREIGN KEY constraint failed"),
      std::string::npos)
      << error;
  EXPECT_FALSE(c->InTransaction());
}

TEST_P(GuardSuite, AJoinedGuardEndsOnlyATransactionItStarted) {
  TSQLConnection* c = db->Connect(root.get());
  c->Open();
  try {
    TJoinedTransactionGuard transaction(c);
    EXPECT_TRUE(c->InTransaction());
    c->ExecSQL("INSERT INTO people (name) VALUES ('ann')");
    throw Exception("stopped halfway");
  } catch (const Exception&) {
  }
  EXPECT_FALSE(c->InTransaction());
  EXPECT_EQ(StoredPeople(), 0);

  c->StartTransaction();
  {
    TJoinedTransactionGuard transaction(c);
    c->ExecSQL("INSERT INTO people (name) VALUES ('bob')");
    transaction.Commit();
  }
  EXPECT_TRUE(c->InTransaction()) << "the caller's transaction is the caller's to commit";
  try {
    TJoinedTransactionGuard transaction(c);
    c->ExecSQL("INSERT INTO people (name) VALUES ('cid')");
    throw Exception("stopped halfway");
  } catch (const Exception&) {
  }
  EXPECT_TRUE(c->InTransaction()) << "nor to roll back";
  c->Commit();
  EXPECT_EQ(StoredPeople(), 2);

  {
    TJoinedTransactionGuard transaction(c);
    c->ExecSQL("INSERT INTO people (name) VALUES ('dan')");
    transaction.Commit();
  }
  EXPECT_FALSE(c->InTransaction());
  EXPECT_EQ(StoredPeople(), 3);
}

INSTANTIATE_TEST_SUITE_P(Drivers, GuardSuite, testing::Values("sqlite", "postgresql"), BackendName);

}  // namespace
