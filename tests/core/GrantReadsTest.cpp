// SPDX-License-Identifier: Apache-2.0
// What a grant reads of the link table when someone else granted meanwhile: at most the rows that
// changed since, by key, never the whole table again (the schema logs the rows each change
// touched). SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include "Backends.h"
#include <kalvo/platform/db/SqlConnection.h>
#include <kalvo/platform/db/internal/TableSnapshots.h>

using coretest::TBackend;

namespace {

class GrantReadsTest : public ::testing::TestWithParam<std::string> {};

TEST_P(GrantReadsTest, SomeoneElsesGrantMakesTheNextGrantReadTheChangedRowsOnly) {
  TBackend b(GetParam());
  if (!b.Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
  for (int i = 0; i < 40; ++i) b.AddUser("user" + std::to_string(i), "password");
  for (const char* p : {"Reports", "Audit", "Sales"}) b.AddPermission(p);
  TvexSecurityManager* other = nullptr;
  auto otherOwner = b.AnotherSession(other);
  TvexAccessBindary* mine = b.Manager()->UserBindary()->UserPermissions();
  TvexAccessBindary* theirs = other->UserBindary()->UserPermissions();
  // Another server: a connection of its own, which shares no rows with this process's tables.
  TComponent serverOwner(nullptr);
  auto* server = new TSQLConnection(&serverOwner);
  server->SetDriver(b.Connection()->Driver());
  server->SetConnectionString(b.Connection()->ConnectionString());
  // Both sessions hold the table's rows, many of them.
  for (int i = 0; i < 40; ++i)
    ASSERT_TRUE(mine->AddPermission("user" + std::to_string(i), "Sales"));
  ASSERT_TRUE(theirs->AddPermission("user1", "Reports"));
  ASSERT_TRUE(mine->AddPermission("user0", "Reports"));

  struct TCase {
    const char* Who;  // who grants first: "session" (of this server) or "server" (another one)
    const char* TheirUser;
    const char* TheirPermission;
    const char* MyUser;  // then this session grants
    const char* MyPermission;
    unsigned long long RowsRead;  // rows this session's grant reads of the link table
  };
  const TCase cases[] = {
      // The other session's rows, with its grant applied, are the table as stored: shared.
      {"session", "user2", "Reports", "user0", "Audit", 0},
      // Another server's grant: read by the key the log names.
      {"server", "user3", "Audit", "user4", "Reports", 1},
      {"session", "user5", "Audit", "user6", "Reports", 0},
      {"server", "user7", "Reports", "user8", "Audit", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Who) + " " + c.TheirUser);
    if (std::string(c.Who) == "server") {
      server->ExecSQL("INSERT INTO user_permissions (user_name, permission_name) VALUES (?, ?)",
                      {TValue(c.TheirUser), TValue(c.TheirPermission)});
    } else {
      ASSERT_TRUE(theirs->AddPermission(c.TheirUser, c.TheirPermission));
    }
    const auto before = kalvo::db::TTableSnapshots::Process().Counts();
    ASSERT_TRUE(mine->AddPermission(c.MyUser, c.MyPermission));
    const auto after = kalvo::db::TTableSnapshots::Process().Counts();
    EXPECT_EQ(after.TableReads - before.TableReads, 0u);
    EXPECT_EQ(after.DeltaReads - before.DeltaReads, c.RowsRead ? 1u : 0u);
    EXPECT_EQ(after.DeltaRows - before.DeltaRows, c.RowsRead);
    // What the other granted is seen: granting it again is refused.
    EXPECT_FALSE(mine->AddPermission(c.TheirUser, c.TheirPermission));
  }
  EXPECT_EQ(b.UserGrants().size(), 50u);
}

INSTANTIATE_TEST_SUITE_P(Backends, GrantReadsTest, ::testing::Values("sqlite", "postgresql"));

// Two servers granting at once on PostgreSQL: a grant whose transaction is still open does not
// make another server's grant of the same table wait for it, and a session that read the rows
// between the two commits still gets the later one as a changed row, by key.
TEST(GrantReadsPgTest, AnOpenTransactionsGrantDoesNotMakeAnotherWriterOfTheTableWait) {
  TBackend b("postgresql");
  if (!b.Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
  for (const char* u : {"ann", "bob", "cid"}) b.AddUser(u, "password");
  b.AddPermission("Reports");
  TvexAccessBindary* mine = b.Manager()->UserBindary()->UserPermissions();
  ASSERT_TRUE(mine->AddPermission("cid", "Reports"));
  TComponent owner(nullptr);
  auto connect = [&] {
    auto* c = new TSQLConnection(&owner);
    c->SetDriver(b.Connection()->Driver());
    c->SetConnectionString(b.Connection()->ConnectionString());
    return c;
  };
  TSQLConnection* slow = connect();
  TSQLConnection* quick = connect();
  // Waiting on the other's lock would end the quick writer's statement with an error instead of
  // hanging the test.
  quick->ExecSQL("SET lock_timeout = '2s'");
  b.Connection()->ExecSQL("SET lock_timeout = '2s'");
  slow->StartTransaction();
  slow->ExecSQL("INSERT INTO user_permissions (user_name, permission_name) VALUES (?, ?)",
                {TValue("ann"), TValue("Reports")});
  EXPECT_NO_THROW(
      quick->ExecSQL("INSERT INTO user_permissions (user_name, permission_name) VALUES (?, ?)",
                     {TValue("bob"), TValue("Reports")}));
  // This session sees the quick grant, not yet the slow one.
  EXPECT_FALSE(mine->AddPermission("bob", "Reports"));
  slow->Commit();
  const auto before = kalvo::db::TTableSnapshots::Process().Counts();
  EXPECT_FALSE(mine->AddPermission("ann", "Reports"));
  const auto after = kalvo::db::TTableSnapshots::Process().Counts();
  EXPECT_EQ(after.TableReads - before.TableReads, 0u);
  EXPECT_EQ(after.DeltaRows - before.DeltaRows, 1u);
  EXPECT_EQ(b.UserGrants(),
            (coretest::TPairs{{"ann", "Reports"}, {"bob", "Reports"}, {"cid", "Reports"}}));
}

}  // namespace
