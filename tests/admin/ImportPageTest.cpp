// SPDX-License-Identifier: Apache-2.0
// The Import and Export page over SQLite and PostgreSQL, driven in-process: an upload's dry run
// writes nothing, Apply writes it and offers the report, a refused row keeps Apply off, Cancel
// forgets the files, files of other names are refused, and Export downloads a zip of the five.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "tests/core/Backends.h"
#include <kalvo/admin/uIWImportForm.h>
#include <kalvo/platform/db/SqlConnection.h>
#include <kalvo/platform/web/TestDriver.h>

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
  // Polls as the browser's progress bar does until the page's apply has ended; false when it
  // did not end within ten seconds.
  static bool PollUntilApplied(TIWTestDriver& driver) {
    for (int i = 0; i < 1000; ++i) {
      auto* page = driver.ActiveForm<TIWImportForm>();
      if (!page || !page->Applying()) return true;
      driver.Fire("pbApply", "poll");
      if (driver.Refused()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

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
  ASSERT_TRUE(PollUntilApplied(Driver));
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

TEST_P(ImportPageTest, WhileApplyingTheBarShowsAndPollsAndTheOtherButtonsWait) {
  Driver.Upload("upFiles", {kNewUsers});
  ASSERT_TRUE(Page()->btApply->Enabled());
  EXPECT_FALSE(Page()->pbApply->Visible());
  EXPECT_EQ(Driver.Html().find("role=\"progressbar\""), std::string::npos);
  Driver.Click("btApply");
  ASSERT_FALSE(Driver.Refused());
  // Running until a poll has seen it end, however fast the thread was.
  ASSERT_TRUE(Page()->Applying());
  EXPECT_TRUE(Page()->pbApply->Visible());
  EXPECT_EQ(Message(), "Applying the import: nothing is written until all of it is.");
  const std::string html = Driver.Html();
  EXPECT_NE(html.find("role=\"progressbar\""), std::string::npos);
  EXPECT_NE(html.find("data-iw-poll=\"300\""), std::string::npos);
  EXPECT_NE(html.find("aria-label=\"Applying the import\""), std::string::npos);
  for (const char* button : {"btApply", "btCancel", "btClose"}) {
    SCOPED_TRACE(button);
    EXPECT_FALSE(Page()->FindControl(button)->Enabled());
    Driver.Click(button);
    EXPECT_TRUE(Driver.Refused());
    EXPECT_TRUE(Page()->Applying());
  }
  ASSERT_TRUE(PollUntilApplied(Driver));
  EXPECT_FALSE(Page()->pbApply->Visible());
  EXPECT_EQ(Page()->pbApply->Position(), 1);
  EXPECT_EQ(Page()->pbApply->Max(), 1);
  EXPECT_EQ(Message().rfind("Applied as batch ", 0), 0u) << Message();
  EXPECT_TRUE(Page()->btClose->Enabled());
  Driver.Fire("pbApply", "poll");  // the bar is gone: nothing polls it any more
  EXPECT_TRUE(Driver.Refused());
}

TEST_P(ImportPageTest, ASecondAdministratorsApplyIsRefusedWhileOneRuns) {
  Driver.Upload("upFiles", {kNewUsers});
  Driver.Click("btApply");
  ASSERT_TRUE(Page()->Applying());

  TIWTestDriver other{Server};
  other.Start();
  other.Run([&] {
    auto* page = new TIWImportForm(nullptr);
    page->Connection = B->Connection();
    page->SecurityManager = B->Manager();
    page->Show();
  });
  other.Render();
  other.Upload("upFiles", {{"users.csv", "text/csv", "user_name\r\nerin\r\n"}});
  ASSERT_TRUE(other.ActiveForm<TIWImportForm>()->btApply->Enabled());
  other.Click("btApply");
  EXPECT_EQ(other.PageMessage(), TIWImportForm::kBusyMessage);
  EXPECT_FALSE(other.ActiveForm<TIWImportForm>()->Applying());
  EXPECT_EQ(other.ActiveForm<TIWImportForm>()->PendingFiles(),
            std::vector<std::string>{"users.csv"});

  // Once the first has ended, the second goes through.
  ASSERT_TRUE(PollUntilApplied(Driver));
  other.Click("btApply");
  EXPECT_EQ(other.PageMessage(), "");
  ASSERT_TRUE(PollUntilApplied(other));
  EXPECT_EQ(B->Connection()
                ->Select("SELECT COUNT(*) FROM users WHERE user_name IN ('dave', "
                         "'erin')")
                .at(0)
                .at(0)
                .Integer(),
            2);
}

INSTANTIATE_TEST_SUITE_P(Databases, ImportPageTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
