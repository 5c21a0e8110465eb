// The transaction and edit guards: what leaving the scope early undoes, and what it keeps.
#include <gtest/gtest.h>

#include "platform/db/Guards.h"
#include "tests/db/TestBackends.h"

using namespace dbtest;

namespace {

class GuardSuite : public testing::TestWithParam<std::string> {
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
  int StoredPeople() {
    TDataSet* t = db->People(root.get());
    t->Open();
    const int n = t->RecordCount();
    t->Close();
    return n;
  }
  std::unique_ptr<TestDatabase> db;
  std::unique_ptr<TComponent> root;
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

INSTANTIATE_TEST_SUITE_P(Drivers, GuardSuite, testing::Values("sqlite", "postgresql"), BackendName);

}  // namespace
