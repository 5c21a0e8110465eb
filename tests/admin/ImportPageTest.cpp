// The Import and Export page over SQLite and PostgreSQL, driven in-process: an upload's dry run
// writes nothing, Apply writes it and offers the report, a refused row keeps Apply off, Cancel
// forgets the files, files of other names are refused, and Export downloads a zip of the five.
#include <gtest/gtest.h>

#include <memory>

#include "admin/uIWImportForm.h"
#include "platform/db/SqlConnection.h"
#include "platform/web/TestDriver.h"
#include "tests/core/Backends.h"

using coretest::TBackend;

namespace {

constexpr const char* kAdmin = "Security Administration";

class ImportPageTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    B = std::make_unique<TBackend>(GetParam());
    if (!B->Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
    Server.SetLogSink([](const std::string&) {});
    Server.SetMainFormFactory([] { return new TIWAppForm(nullptr); });
    B->Connection()->SetAuditActor("test");
    B->AddPermission(kAdmin);
    B->AddUser("admin", "admin password");
    B->AddGroup("Administrators");
    B->Connection()->ExecSQL("INSERT INTO group_members (user_name, group_name) VALUES (?, ?)",
                             {"admin", "Administrators"});
    B->Connection()->ExecSQL(
        "INSERT INTO group_permissions (group_name, permission_name) VALUES (?, ?)",
        {"Administrators", kAdmin});
    B->Manager()->SetAdministrationPermission(kAdmin);
    ASSERT_TRUE(B->Manager()->Login("admin", "admin password"));
    Driver.Start();
    Driver.Run([&] {
      auto* page = new TIWImportForm(nullptr);
      page->Connection = B->Connection();
      page->SecurityManager = B->Manager();
      page->Show();
    });
    Driver.Render();
  }
  TIWImportForm* Page() { return Driver.ActiveForm<TIWImportForm>(); }
  long long Users() {
    return B->Connection()->Select("SELECT COUNT(*) FROM users").at(0).at(0).Integer();
  }
  std::string Message() { return Page()->lbMessage->Caption(); }

  std::unique_ptr<TBackend> B;
  TIWServerController Server;
  TIWTestDriver Driver{Server};
};

const TIWTestDriver::TFile kNewUsers{"users.csv", "text/csv",
                                     "user_name,full_name,enabled\r\ndave,Dave Doe,true\r\n"};

TEST_P(ImportPageTest, TheDryRunWritesNothingAndApplyWritesItWithItsReport) {
  ASSERT_NE(Page(), nullptr);
  EXPECT_FALSE(Page()->btApply->Enabled());
  const long long before = Users();
  Driver.Upload("upFiles", {kNewUsers});
  ASSERT_FALSE(Driver.Refused());
  EXPECT_EQ(Driver.PageMessage(), "");
  EXPECT_EQ(Message(), "Dry run of users.csv: nothing is written until you Apply.");
  ASSERT_FALSE(Page()->PlanLines().empty());
  EXPECT_EQ(Page()->PlanLines()[0],
            "users.csv: 1 added, 0 changed, 0 removed, 0 unchanged, 0 refused");
  EXPECT_NE(Driver.Html().find("added &quot;dave&quot;"), std::string::npos);
  EXPECT_EQ(Users(), before);
  EXPECT_TRUE(Page()->btApply->Enabled());
  EXPECT_FALSE(Page()->btReport->Enabled());

  Driver.Click("btApply");
  ASSERT_FALSE(Driver.Refused());
  EXPECT_EQ(Driver.PageMessage(), "");
  EXPECT_EQ(Users(), before + 1);
  EXPECT_EQ(Message().rfind("Applied as batch ", 0), 0u) << Message();
  EXPECT_TRUE(Page()->PendingFiles().empty());
  EXPECT_FALSE(Page()->btApply->Enabled());
  ASSERT_TRUE(Page()->btReport->Enabled());

  Driver.Click("btReport");
  ASSERT_EQ(Driver.Downloads().size(), 1u);
  TWebResponse r = Driver.Download(Driver.Downloads()[0]);
  EXPECT_EQ(r.Status, 200);
  EXPECT_NE(r.Body.find("\"users.csv\",\"2\",\"dave\",\"added\""), std::string::npos) << r.Body;
  bool attachment = false;
  for (const auto& [k, v] : r.Headers)
    attachment = attachment ||
                 (k == "Content-Disposition" && v == "attachment; filename=\"import-report.csv\"");
  EXPECT_TRUE(attachment);
}

TEST_P(ImportPageTest, ARefusedRowKeepsApplyOffAndCancelForgetsTheFiles) {
  const long long before = Users();
  Driver.Upload("upFiles", {{"users.csv", "text/csv", "user_name,enabled\r\nbob,maybe\r\n"}});
  ASSERT_FALSE(Driver.Refused());
  EXPECT_EQ(Message(),
            "Dry run of users.csv: some rows are refused; nothing can be applied. Upload corrected "
            "files or Cancel.");
  EXPECT_FALSE(Page()->btApply->Enabled());
  EXPECT_TRUE(Driver.Html().find("refused &quot;bob&quot;") != std::string::npos);
  Driver.Click("btApply");  // disabled: the gate refuses it
  EXPECT_TRUE(Driver.Refused());
  Driver.Click("btCancel");
  EXPECT_EQ(Message(), "Cancelled: nothing was written.");
  EXPECT_TRUE(Page()->PendingFiles().empty());
  EXPECT_TRUE(Page()->PlanLines().empty());
  EXPECT_EQ(Users(), before);
}

TEST_P(ImportPageTest, FilesOfOtherNamesAndBrokenCsvAreRefusedOnThePage) {
  struct Case {
    const char* what;
    std::vector<TIWTestDriver::TFile> files;
    const char* message;
  } cases[] = {
      {"another name",
       {kNewUsers, {"../../etc/passwd.csv", "text/csv", "x"}},
       "The file passwd.csv was refused: an import reads users.csv, groups.csv, memberships.csv, "
       "user_grants.csv and group_grants.csv only."},
      {"not CSV",
       {{"users.txt", "text/plain", "x"}},
       "The file users.txt was refused: only .csv files (text/csv) can be uploaded."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Driver.Upload("upFiles", c.files);
    EXPECT_EQ(Driver.PageMessage(), c.message);
    EXPECT_TRUE(Page()->PendingFiles().empty());
  }
  // CSV that does not parse is a fault of the whole batch: nothing is kept to apply.
  Driver.Upload("upFiles", {{"users.csv", "text/csv", "user_name\r\n\"bob\r\n"}});
  EXPECT_NE(Driver.PageMessage(), "");
  EXPECT_TRUE(Page()->PendingFiles().empty());
  EXPECT_FALSE(Page()->btApply->Enabled());
}

TEST_P(ImportPageTest, ExportDownloadsTheFiveFilesAsOneZip) {
  Driver.Click("btExport");
  ASSERT_FALSE(Driver.Refused());
  ASSERT_EQ(Driver.Downloads().size(), 1u);
  TWebResponse r = Driver.Download(Driver.Downloads()[0]);
  EXPECT_EQ(r.Status, 200);
  ASSERT_GE(r.Body.size(), 4u);
  EXPECT_EQ(r.Body.substr(0, 4), std::string("PK\x03\x04", 4));
  for (const char* name :
       {"users.csv", "groups.csv", "memberships.csv", "user_grants.csv", "group_grants.csv"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(r.Body.find(name), std::string::npos);
  }
  bool zip = false;
  for (const auto& [k, v] : r.Headers) zip = zip || (k == "Content-Type" && v == "application/zip");
  EXPECT_TRUE(zip);
}

INSTANTIATE_TEST_SUITE_P(Databases, ImportPageTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
