// SPDX-License-Identifier: Apache-2.0
// Bulk export and import on SQLite and PostgreSQL: each kind of faulty row refused with its
// message and nothing written; an export imported into a fresh database exports the same bytes;
// an applied import is one batch in the audit log; removals with --remove-missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Backends.h"
#include <kalvo/core-contract/AuditTrail.h>
#include <kalvo/core-contract/BulkTransfer.h>
#include <kalvo/platform/db/SqlConnection.h>

using coretest::TBackend;
using kalvo::core::TImportOptions;
using kalvo::core::TImportPlan;
using kalvo::core::TImportRow;

namespace {

namespace fs = std::filesystem;

constexpr const char* kAdmin = "Security Administration";

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Put(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

class BulkTransferTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    B = std::make_unique<TBackend>(GetParam());
    if (!B->Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
    Dir = fs::temp_directory_path() /
          ("kalvo-bulk-" + std::to_string(::getpid()) + "-" + std::to_string(++Counter));
    fs::remove_all(Dir);
    fs::create_directories(Dir / "in");
    Seed(*B);
  }
  void TearDown() override {
    if (!Dir.empty()) fs::remove_all(Dir);
  }
  // An administrator through the Administrators group, a disabled clerk, the two permissions.
  static void Seed(TBackend& b) {
    b.Connection()->SetAuditActor("test");
    b.AddPermission(kAdmin);
    b.AddPermission("Reports");
    b.AddUser("admin", "admin password");
    b.AddUser("clerk", "clerk password", false);
    b.AddGroup("Administrators");
    b.AddGroup("Staff");
    TSQLConnection* c = b.Connection();
    c->ExecSQL("INSERT INTO group_members (user_name, group_name) VALUES (?, ?)",
               {"admin", "Administrators"});
    c->ExecSQL("INSERT INTO group_members (user_name, group_name) VALUES (?, ?)",
               {"clerk", "Staff"});
    c->ExecSQL("INSERT INTO group_permissions (group_name, permission_name) VALUES (?, ?)",
               {"Administrators", kAdmin});
    c->ExecSQL("INSERT INTO user_permissions (user_name, permission_name) VALUES (?, ?)",
               {"clerk", "Reports"});
  }
  TImportOptions Options(bool removeMissing = false) {
    TImportOptions o;
    o.AdministrationPermission = kAdmin;
    o.RemoveMissing = removeMissing;
    return o;
  }
  TImportPlan Import(bool dryRun, bool removeMissing = false) {
    return kalvo::core::ImportSecurityCsv(B->Connection(), (Dir / "in").string(),
                                          Options(removeMissing), dryRun);
  }
  // Every file of an export of the database, concatenated.
  std::string Snapshot(TBackend& b, const std::string& name, bool hashes = true) {
    kalvo::core::TExportOptions o;
    o.WithHashes = hashes;
    kalvo::core::ExportSecurityCsv(b.Connection(), (Dir / name).string(), o);
    std::string all;
    for (const char* f :
         {"users.csv", "groups.csv", "memberships.csv", "user_grants.csv", "group_grants.csv"})
      all += std::string(f) + "\n" + Slurp(Dir / name / f);
    return all;
  }
  long long AuditRows() { return kalvo::core::CountAuditLog(B->Connection(), {}); }

  std::unique_ptr<TBackend> B;
  fs::path Dir;
  static inline int Counter = 0;
};

TEST_P(BulkTransferTest, ExportWritesQuotedSortedRowsWithoutHashes) {
  kalvo::core::ExportSecurityCsv(B->Connection(), (Dir / "out").string());
  EXPECT_EQ(Slurp(Dir / "out" / "users.csv"),
            "\"user_name\",\"full_name\",\"enabled\"\r\n"
            "\"admin\",\"admin Example\",\"true\"\r\n"
            "\"clerk\",\"clerk Example\",\"false\"\r\n");
  EXPECT_EQ(Slurp(Dir / "out" / "memberships.csv"),
            "\"user_name\",\"group_name\"\r\n"
            "\"admin\",\"Administrators\"\r\n"
            "\"clerk\",\"Staff\"\r\n");
  EXPECT_EQ(Slurp(Dir / "out" / "group_grants.csv"),
            "\"group_name\",\"permission_name\"\r\n"
            "\"Administrators\",\"Security Administration\"\r\n");
  EXPECT_EQ(fs::status(Dir / "out" / "users.csv").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A link planted where the temporary file goes does not receive the export.
  fs::create_directories(Dir / "planted");
  Put(Dir / "victim", "untouched");
  fs::create_symlink(Dir / "victim", Dir / "planted" / "users.csv.tmp");
  kalvo::core::ExportSecurityCsv(B->Connection(), (Dir / "planted").string());
  EXPECT_EQ(Slurp(Dir / "victim"), "untouched");
  EXPECT_EQ(Slurp(Dir / "planted" / "users.csv"), Slurp(Dir / "out" / "users.csv"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Dir / "planted" / "users.csv.tmp")));
  const std::string withHashes = Snapshot(*B, "hashed");
  EXPECT_NE(withHashes.find("\"password_hash\""), std::string::npos);
  EXPECT_NE(withHashes.find("$argon2id$"), std::string::npos);
}

struct TFault {
  const char* Name;
  const char* File;
  std::string Text;
  long long Row;  // 0: a fault of the whole batch
  std::string Message;
  bool RemoveMissing = false;
};

TEST_P(BulkTransferTest, EachFaultyRowIsRefusedWithItsMessageAndNothingChanges) {
  const std::string before = Snapshot(*B, "before");
  const long long audit = AuditRows();
  const std::vector<TFault> faults = {
      {"empty name", "users.csv", "user_name\r\n\"\"\r\n", 2, "The user name must not be empty."},
      {"long name", "users.csv", "user_name\r\n" + std::string(151, 'x') + "\r\n", 2,
       "The user name must be at most 150 characters long."},
      {"control character", "users.csv",
       "user_name\r\nbo\x01"
       "b\r\n",
       2, "The user name must not contain control characters or invisible direction marks."},
      {"direction mark", "groups.csv",
       "group_name\r\nSta\xE2\x80\xAE"
       "ff\r\n",
       2, "The group name must not contain control characters or invisible direction marks."},
      {"bad UTF-8", "users.csv", "user_name\r\n\xff\xfe\r\n", 2,
       "The user name is not valid text."},
      {"long full name", "users.csv",
       "user_name,full_name\r\nbob," + std::string(1001, 'y') + "\r\n", 2,
       "The full name must be at most 1000 characters long."},
      {"bad flag", "users.csv", "user_name,enabled\r\nbob,maybe\r\n", 2,
       "The enabled value \"maybe\" is neither true nor false."},
      {"clear text password", "users.csv", "user_name,password_hash\r\nbob,secret\r\n", 2,
       "The password hash is not an argon2id hash."},
      {"short row", "users.csv", "user_name,full_name\r\nbob\r\n", 2,
       "The row holds 1 values where the header names 2 columns."},
      {"duplicate user", "users.csv", "user_name\r\nbob\r\n  bob \r\n", 3,
       "The user \"bob\" is already on row 2."},
      {"duplicate group", "groups.csv", "group_name\r\nNew\r\nNew\r\n", 3,
       "The group \"New\" is already on row 2."},
      {"unknown user", "memberships.csv", "user_name,group_name\r\nnobody,Staff\r\n", 2,
       "There is no user \"nobody\"."},
      {"unknown group", "memberships.csv", "user_name,group_name\r\nadmin,Nowhere\r\n", 2,
       "There is no group \"Nowhere\"."},
      {"unknown permission", "user_grants.csv", "user_name,permission_name\r\nadmin,Nothing\r\n", 2,
       "There is no permission \"Nothing\"."},
      {"unknown granted group", "group_grants.csv",
       "group_name,permission_name\r\nNone,Reports\r\n", 2, "There is no group \"None\"."},
      {"duplicate membership", "memberships.csv",
       "user_name,group_name\r\nadmin,Staff\r\nadmin,Staff\r\n", 3,
       "The membership \"admin / Staff\" is already on row 2."},
      {"unknown column", "users.csv", "user_name,email\r\nbob,b@example.org\r\n", 1,
       "The column \"email\" is not one of this file's."},
      {"missing column", "memberships.csv", "user_name\r\nadmin\r\n", 1,
       "The column \"group_name\" is missing."},
      {"repeated column", "groups.csv", "group_name,group_name\r\nA,B\r\n", 1,
       "The column \"group_name\" appears twice."},
      {"last administrator disabled", "users.csv", "user_name,enabled\r\nadmin,false\r\n", 0,
       "This would leave no enabled user holding the permission \"Security Administration\"; "
       "nothing was changed."},
      {"last administrator's membership removed", "memberships.csv",
       "user_name,group_name\r\nclerk,Staff\r\n", 0,
       "This would leave no enabled user holding the permission \"Security Administration\"; "
       "nothing was changed.",
       true},
      {"last administrator removed", "users.csv", "user_name\r\nclerk\r\n", 0,
       "This would leave no enabled user holding the permission \"Security Administration\"; "
       "nothing was changed.",
       true},
  };
  for (const TFault& f : faults) {
    SCOPED_TRACE(f.Name);
    fs::remove_all(Dir / "in");
    fs::create_directories(Dir / "in");
    // A good row beside the bad one: it must not be written either.
    if (!f.RemoveMissing) Put(Dir / "in" / "groups.csv", "group_name\r\nFresh\r\n");
    Put(Dir / "in" / f.File, f.Text);
    for (bool dryRun : {true, false}) {
      const TImportPlan plan = Import(dryRun, f.RemoveMissing);
      EXPECT_TRUE(plan.Refused());
      EXPECT_FALSE(plan.Applied);
      std::vector<TImportRow> refused;
      for (const TImportRow& r : plan.Rows)
        if (r.Outcome == "refused") refused.push_back(r);
      ASSERT_EQ(refused.size(), 1u) << kalvo::core::DescribeImport(plan);
      EXPECT_EQ(refused[0].File, f.Row ? f.File : "");
      EXPECT_EQ(refused[0].Row, f.Row);
      EXPECT_EQ(refused[0].Message, f.Message);
    }
    EXPECT_EQ(Snapshot(*B, "after"), before);
    EXPECT_EQ(AuditRows(), audit);
  }
}

TEST_P(BulkTransferTest, ThePlanShowsControlCharactersAsEscapes) {
  Put(Dir / "in" / "users.csv",
      "user_name\r\n\x1B]0;owned\x07\r\nb\xC2\x9B"
      "c\r\n");
  EXPECT_EQ(kalvo::core::DescribeImport(Import(true)),
            "users.csv: 0 added, 0 changed, 0 removed, 0 unchanged, 2 refused\n"
            "users.csv row 2: refused \"\\x1B]0;owned\\x07\" (The user name must not contain "
            "control characters or invisible direction marks.)\n"
            "users.csv row 3: refused \"b\\x9Bc\" (The user name must not contain "
            "control characters or invisible direction marks.)\n");
}

TEST_P(BulkTransferTest, BrokenCsvIsRefusedAsAWhole) {
  Put(Dir / "in" / "users.csv", "user_name\r\n\"bob\r\n");
  try {
    Import(false);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "users.csv: error parsing data while strict checking enabled (row 2).");
  }
  fs::remove(Dir / "in" / "users.csv");
  try {
    Import(true);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The folder " + (Dir / "in").string() +
                               " holds none of users.csv, groups.csv, memberships.csv, "
                               "user_grants.csv, group_grants.csv.");
  }
}

TEST_P(BulkTransferTest, RoundTripIntoAFreshDatabaseExportsTheSameFiles) {
  TSQLConnection* c = B->Connection();
  // Texts that CSV must quote: commas, quotes, line breaks, non-ASCII.
  c->ExecSQL("UPDATE users SET full_name = ? WHERE user_name = ?",
             {"Ådmin, \"the\" first\r\nof two lines", "admin"});
  B->AddUser("zoë", "zoë password");
  c->ExecSQL("UPDATE usergroups SET description = ? WHERE group_name = ?",
             {"People, \"all\" of them", "Staff"});
  c->ExecSQL("INSERT INTO group_members (user_name, group_name) VALUES (?, ?)", {"zoë", "Staff"});
  const std::string first = Snapshot(*B, "first");

  TBackend fresh(GetParam());
  fresh.Connection()->SetAuditActor("test");
  fresh.AddPermission(kAdmin);  // permissions belong to the application, not to the files
  fresh.AddPermission("Reports");
  const TImportPlan plan = kalvo::core::ImportSecurityCsv(
      fresh.Connection(), (Dir / "first").string(), Options(), false);
  ASSERT_TRUE(plan.Applied) << kalvo::core::DescribeImport(plan);
  EXPECT_EQ(plan.Counts.at("users.csv").Added, 3);
  EXPECT_EQ(plan.Counts.at("memberships.csv").Added, 3);
  EXPECT_TRUE(plan.UsersWithoutPassword.empty());
  EXPECT_EQ(Snapshot(fresh, "second"), first);

  // The hashes came along: the old password signs in on the new database.
  TvexSecurityManager* other = nullptr;
  auto owner = fresh.AnotherSession(other);
  EXPECT_TRUE(other->Login("zoë", "zoë password"));

  // The same files again change nothing.
  const TImportPlan again =
      kalvo::core::ImportSecurityCsv(fresh.Connection(), (Dir / "first").string(), Options(), true);
  for (const auto& [file, n] : again.Counts) {
    SCOPED_TRACE(file);
    EXPECT_EQ(n.Added + n.Changed + n.Removed + n.Refused, 0);
  }
}

TEST_P(BulkTransferTest, AppliedImportIsOneBatchInTheAuditLog) {
  Put(Dir / "in" / "users.csv",
      "user_name,full_name,enabled\r\nbob,Bob,true\r\nclerk,clerk Example,true\r\n");
  Put(Dir / "in" / "memberships.csv", "user_name,group_name\r\nbob,Staff\r\n");
  const long long audit = AuditRows();
  const TImportPlan dry = Import(true);
  EXPECT_EQ(kalvo::core::DescribeImport(dry),
            "memberships.csv: 1 added, 0 changed, 0 removed, 0 unchanged, 0 refused\n"
            "users.csv: 1 added, 1 changed, 0 removed, 0 unchanged, 0 refused\n"
            "users.csv row 2: added \"bob\" (no password)\n"
            "users.csv row 3: changed \"clerk\" (enabled)\n"
            "memberships.csv row 2: added \"bob / Staff\"\n");
  EXPECT_EQ(AuditRows(), audit);

  const TImportPlan plan = Import(false);
  ASSERT_TRUE(plan.Applied);
  EXPECT_EQ(plan.UsersWithoutPassword, std::vector<std::string>{"bob"});
  ASSERT_EQ(plan.BatchId.size(), 16u);
  const std::vector<kalvo::core::TAuditEntry> rows =
      kalvo::core::ReadAuditLog(B->Connection(), {}, 0, AuditRows() - audit);
  ASSERT_EQ(rows.size(), 4u);  // user added, user enabled, membership, the batch's own row
  for (const kalvo::core::TAuditEntry& e : rows) {
    SCOPED_TRACE(e.Action);
    EXPECT_EQ(e.Actor, "kalvo-db (import " + plan.BatchId + ")");
  }
  EXPECT_EQ(rows[0].Action, kalvo::core::kAuditImportApplied);
  EXPECT_EQ(rows[0].Subject, plan.BatchId);
  EXPECT_EQ(B->Connection()->AuditActor(), "test");

  // bob has no password: nobody signs in as him.
  TvexSecurityManager* other = nullptr;
  auto owner = B->AnotherSession(other);
  EXPECT_FALSE(other->Login("bob", ""));

  kalvo::core::WriteImportReport(plan, (Dir / "report.csv").string());
  EXPECT_EQ(Slurp(Dir / "report.csv"),
            "\"file\",\"row\",\"key\",\"outcome\",\"message\"\r\n"
            "\"users.csv\",\"2\",\"bob\",\"added\",\"no password\"\r\n"
            "\"users.csv\",\"3\",\"clerk\",\"changed\",\"enabled\"\r\n"
            "\"memberships.csv\",\"2\",\"bob / Staff\",\"added\",\"\"\r\n");
}

TEST_P(BulkTransferTest, RemoveMissingRemovesRowsTheFilesLack) {
  Put(Dir / "in" / "users.csv", "user_name\r\nadmin\r\n");
  Put(Dir / "in" / "group_grants.csv",
      "group_name,permission_name\r\nAdministrators,Security Administration\r\nStaff,Reports\r\n");
  const TImportPlan plan = Import(false, true);
  ASSERT_TRUE(plan.Applied) << kalvo::core::DescribeImport(plan);
  EXPECT_EQ(plan.Counts.at("users.csv").Removed, 1);
  EXPECT_EQ(plan.Counts.at("users.csv").Unchanged, 1);
  EXPECT_EQ(plan.Counts.at("group_grants.csv").Added, 1);
  // The clerk's membership and grant went with the clerk.
  EXPECT_EQ(B->Memberships(), (coretest::TPairs{{"admin", "Administrators"}}));
  EXPECT_TRUE(B->UserGrants().empty());
  EXPECT_EQ(B->GroupGrants(), (coretest::TPairs{{"Administrators", kAdmin}, {"Staff", "Reports"}}));
}

TEST_P(BulkTransferTest, ProgressCountsEveryRowWrittenAndADryRunReportsNone) {
  std::string users = "user_name,full_name\r\n";
  std::string members = "user_name,group_name\r\n";
  for (int i = 0; i < 450; ++i) {
    users += "bulk" + std::to_string(i) + ",Bulk " + std::to_string(i) + "\r\n";
    members += "bulk" + std::to_string(i) + ",Staff\r\n";
  }
  Put(Dir / "in" / "users.csv", users);
  Put(Dir / "in" / "memberships.csv", members);
  std::vector<std::pair<long long, long long>> seen;
  TImportOptions o = Options();
  o.Progress = [&](long long done, long long total) { seen.emplace_back(done, total); };
  kalvo::core::ImportSecurityCsv(B->Connection(), (Dir / "in").string(), o, true);
  EXPECT_TRUE(seen.empty());
  const TImportPlan plan =
      kalvo::core::ImportSecurityCsv(B->Connection(), (Dir / "in").string(), o, false);
  ASSERT_TRUE(plan.Applied) << kalvo::core::DescribeImport(plan);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front(), (std::pair<long long, long long>{0, 900}));
  EXPECT_EQ(seen.back(), (std::pair<long long, long long>{900, 900}));
  for (std::size_t i = 1; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(seen[i].first, seen[i - 1].first);
    EXPECT_EQ(seen[i].second, 900);
  }
  // Statements of at most a few hundred rows: a bar moves several times on the way.
  EXPECT_GE(seen.size(), 6u);
}

TEST_P(BulkTransferTest, AProgressThatRaisesEndsTheImportWithNothingWritten) {
  Put(Dir / "in" / "users.csv", "user_name\r\nnewcomer\r\n");
  const long long before = AuditRows();
  TImportOptions o = Options();
  o.Progress = [](long long done, long long) {
    if (done > 0) throw Exception("stopped");
  };
  EXPECT_THROW(kalvo::core::ImportSecurityCsv(B->Connection(), (Dir / "in").string(), o, false),
               Exception);
  EXPECT_TRUE(B->Connection()->Select("SELECT 1 FROM users WHERE user_name = 'newcomer'").empty());
  EXPECT_EQ(AuditRows(), before);
}

// End times go out and come back: an export writes them where rows have them, an import stores
// them, changes them ("changed"), keeps them when the file has no column, refuses a malformed one,
// and refuses to make the administrators' only lasting grant one that ends.
TEST_P(BulkTransferTest, EndTimesGoOutAndComeBack) {
  TSQLConnection* c = B->Connection();
  c->ExecSQL("UPDATE user_permissions SET valid_until = '2027-01-03T12:00:00Z'");
  kalvo::core::ExportSecurityCsv(c, (Dir / "out").string());
  EXPECT_EQ(Slurp(Dir / "out" / "user_grants.csv"),
            "\"user_name\",\"permission_name\",\"valid_until\"\r\n"
            "\"clerk\",\"Reports\",\"2027-01-03T12:00:00Z\"\r\n");
  EXPECT_EQ(Slurp(Dir / "out" / "memberships.csv"),  // no end times: as it always was
            "\"user_name\",\"group_name\"\r\n"
            "\"admin\",\"Administrators\"\r\n"
            "\"clerk\",\"Staff\"\r\n");
  auto stored = [&](const char* sql) {
    const auto rows = c->Select(sql);
    return rows.empty() || rows[0][0].IsNull() ? std::string("-") : rows[0][0].ToString();
  };
  struct Step {
    const char* what;
    const char* file;
    std::string text;
    const char* outcome;  // of row 2
    std::string message;
    const char* grant;   // clerk's Reports end time afterwards
    const char* member;  // clerk's Staff end time afterwards
  } steps[] = {
      {"a new end time", "user_grants.csv",
       "user_name,permission_name,valid_until\r\nclerk,Reports,2027-02-01T08:00\r\n", "changed", "",
       "2027-02-01T08:00:00Z", "-"},
      {"no column keeps it", "user_grants.csv", "user_name,permission_name\r\nclerk,Reports\r\n",
       "unchanged", "", "2027-02-01T08:00:00Z", "-"},
      {"an empty one takes it away", "user_grants.csv",
       "user_name,permission_name,valid_until\r\nclerk,Reports,\r\n", "changed", "", "-", "-"},
      {"a membership's", "memberships.csv",
       "user_name,group_name,valid_until\r\nclerk,Staff,2027-03-01 00:00Z\r\n", "changed", "", "-",
       "2027-03-01T00:00:00Z"},
      {"a malformed one", "memberships.csv",
       "user_name,group_name,valid_until\r\nclerk,Staff,next week\r\n", "refused",
       "The end time 'next week' is not a date and time (YYYY-MM-DDTHH:MM, UTC).", "-",
       "2027-03-01T00:00:00Z"},
      {"the administrators' only lasting grant", "memberships.csv",
       "user_name,group_name,valid_until\r\nadmin,Administrators,2030-01-01T00:00\r\n", "changed",
       "This would leave no enabled user holding the permission \"Security Administration\"; "
       "nothing was changed.",
       "-", "2027-03-01T00:00:00Z"},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    fs::remove_all(Dir / "in");
    fs::create_directories(Dir / "in");
    Put(Dir / "in" / st.file, st.text);
    const TImportPlan plan = Import(false);
    ASSERT_FALSE(plan.Rows.empty());
    EXPECT_EQ(plan.Rows[0].Outcome, st.outcome);
    std::string message = plan.Rows[0].Message;
    if (message.empty() && plan.Rows.size() > 1) message = plan.Rows.back().Message;
    EXPECT_EQ(message, st.message);
    EXPECT_EQ(stored("SELECT valid_until FROM user_permissions WHERE user_name = 'clerk'"),
              st.grant);
    EXPECT_EQ(stored("SELECT valid_until FROM group_members WHERE user_name = 'clerk'"), st.member);
  }
  EXPECT_EQ(stored("SELECT valid_until FROM group_members WHERE user_name = 'admin'"), "-");
  // A new row with an end time, into a fresh database, from an export.
  TBackend fresh(GetParam());
  Seed(fresh);
  fresh.Connection()->ExecSQL("DELETE FROM user_permissions");
  kalvo::core::ExportSecurityCsv(c, (Dir / "again").string());
  const TImportPlan plan = kalvo::core::ImportSecurityCsv(
      fresh.Connection(), (Dir / "again").string(), Options(), false);
  EXPECT_FALSE(plan.Refused());
  EXPECT_EQ(Snapshot(fresh, "fresh", false), Snapshot(*B, "source", false));
}

INSTANTIATE_TEST_SUITE_P(Backends, BulkTransferTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
