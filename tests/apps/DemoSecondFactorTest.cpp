// SPDX-License-Identifier: Apache-2.0
// The demo's second factor as its users meet it, in-process: the code page after the password,
// the Second Factor page a holder of "Security Administration" can't leave until it is set up
// (by every request, not just by the pages' buttons), a reset on the Edit User page ending the
// user's session, and the change password page naming a weak password before OK.
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "apps/demo/DemoMainForm.h"
#include "apps/demo/DemoSecondFactor.h"
#include "apps/demo/DemoSettings.h"
#include "apps/demo/DemoSignInForm.h"
#include <kalvo/admin/internal/uIWSecDlgForm.h>
#include <kalvo/admin/uIWEditUserForm.h>
#include <kalvo/core-contract/AuditTrail.h>
#include <kalvo/core-contract/GroupBindary.h>
#include <kalvo/core-contract/SecondFactor.h>
#include <kalvo/password/uIWChangePasswordForm.h>
#include <kalvo/password/uIWSecondFactorCodeForm.h>
#include <kalvo/password/uIWSecondFactorForm.h>
#include <kalvo/platform/db/SqlConnection.h>
#include <kalvo/platform/web/TestDriver.h>
#include <kalvo/platform/web/TreeView.h>

namespace {

constexpr const char* kPassword = "demo sample password";
constexpr const char* kAdminPassword = "demo admin password";

class DemoSecondFactorTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    TDemoSettings& s = DemoSettings();
    if (GetParam() == "postgresql") {
      const char* dsn = std::getenv("KALVO_PG_DSN");
      if (!dsn || !*dsn) GTEST_SKIP() << "KALVO_PG_DSN is not set";
      Dsn = dsn;
      Schema = "kalvo_demo_2fa_" + std::to_string(getpid());
      TSQLConnection c(nullptr);
      c.SetDriver("postgresql");
      c.SetConnectionString(Dsn);
      c.ExecSQL("DROP SCHEMA IF EXISTS \"" + Schema + "\" CASCADE");
      c.ExecSQL("CREATE SCHEMA \"" + Schema + "\"");
      s.Driver = "postgresql";
      s.ConnectionString = Dsn + " options='-csearch_path=" + Schema + "'";
      // Every server of a PostgreSQL database needs the same key: it comes from the setting.
      setenv("KALVO_SECOND_FACTOR_KEY", "a key of at least thirty-two bytes for the tests", 1);
    } else {
      File = (std::filesystem::temp_directory_path() /
              ("kalvo-demo-2fa-" + std::to_string(getpid()) + ".db"))
                 .string();
      RemoveFile();
      s.Driver = "sqlite";
      s.ConnectionString = File;
    }
    setenv("KALVO_ADMIN_PASSWORD", kAdminPassword, 1);
    setenv("KALVO_SAMPLE_PASSWORD", kPassword, 1);
    s.PoolSize = 2;
    s.RequireSecondFactorFor = "Security Administration";
    s.SessionCheckInterval = std::chrono::milliseconds(0);
    ASSERT_TRUE(OpenDemoDatabase(s));
    ASSERT_TRUE(s.SecondFactorKey.has_value());
    Server.SetLogSink([](const std::string&) {});
    Server.SetMainFormFactory([] { return new TDemoSignInForm(nullptr); });
  }
  void TearDown() override {
    TDemoSettings& s = DemoSettings();
    s.RequireSecondFactorFor.clear();
    s.SecondFactorKey.reset();
    s.SessionCheckInterval = std::chrono::milliseconds(1000);
    s.Throttle.reset();
    s.ThrottleConnection.reset();
    s.Sessions.reset();
    s.SessionConnection.reset();
    s.Pool.reset();
    unsetenv("KALVO_SECOND_FACTOR_KEY");
    RemoveFile();
    if (!Schema.empty()) {
      TSQLConnection c(nullptr);
      c.SetDriver("postgresql");
      c.SetConnectionString(Dsn);
      c.ExecSQL("DROP SCHEMA \"" + Schema + "\" CASCADE");
    }
  }
  void RemoveFile() {
    if (File.empty()) return;
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", ".second-factor-key"})
      std::filesystem::remove(File + suffix, ec);
  }
  void Password(TIWTestDriver& d, const std::string& user, const std::string& password) {
    d.Start();
    d.SetValue("edUserName", user);
    d.SetValue("edPassword", password);
    d.Click("btSignIn");
  }
  // The secret the Second Factor page shows, without its spaces.
  static std::string ShownSecret(TIWTestDriver& d) {
    auto* page = d.ActiveForm<TIWSecondFactorForm>();
    if (!page) return {};
    std::string s = page->lbSecret->Caption();
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
  }
  static long long Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  // A code of the secret that this test has not used yet: the step after the last one used.
  std::string NextCode(const std::string& secret) {
    Step = std::max(Step + 1, Now() / 30 - 1);
    return TvexSecondFactor::CodeAt(secret, Step * 30);
  }
  // Enrols `user` through the Second Factor page of a session that shows it; answers the secret.
  std::string Confirm(TIWTestDriver& d) {
    const std::string secret = ShownSecret(d);
    EXPECT_EQ(secret.size(), 32u);
    d.SetValue("edCode", NextCode(secret));
    d.Click("btConfirm");
    return secret;
  }

  std::string File, Dsn, Schema;
  long long Step = 0;
  TIWServerController Server;
  TIWTestDriver Admin{Server};
  TIWTestDriver Alice{Server};
};

TEST_P(DemoSecondFactorTest, AnAdministratorMustSetItUpAndThenNeedsACodeToSignIn) {
  Password(Admin, "admin", kAdminPassword);
  auto* page = Admin.ActiveForm<TIWSecondFactorForm>();
  ASSERT_NE(page, nullptr) << "the holder of Security Administration went elsewhere";
  EXPECT_EQ(page->lbMessage->Caption(), TIWSecondFactorForm::kRequiredMessage);
  EXPECT_FALSE(page->btClose->Visible());
  EXPECT_TRUE(page->btSignOut->Visible());
  // The QR code is the page's own SVG, with no script in it.
  const std::string html = Admin.Html();
  EXPECT_NE(html.find("<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\""), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  // A crafted click on the main page below is refused: only the active page takes events.
  Admin.Fire("btSecurity", "click");
  EXPECT_NE(Admin.ActiveForm<TIWSecondFactorForm>(), nullptr);

  Admin.SetValue("edCode", "12345");
  Admin.Click("btConfirm");
  EXPECT_EQ(Admin.ActiveForm<TIWSecondFactorForm>()->lbMessage->Caption(),
            TvexSecondFactor::kWrongCodeMessage);
  const std::string secret = Confirm(Admin);
  page = Admin.ActiveForm<TIWSecondFactorForm>();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->lbIntro->Caption(), TIWSecondFactorForm::kConfirmedMessage);
  EXPECT_TRUE(std::regex_match(page->lbRecovery->Caption(),
                               std::regex("([a-z2-9]{5}-[a-z2-9]{5}  ){9}[a-z2-9]{5}-[a-z2-9]{5}")))
      << page->lbRecovery->Caption();
  EXPECT_EQ(page->lbSecret->Caption(), "");
  EXPECT_TRUE(page->btClose->Visible());
  const std::string recovery = page->lbRecovery->Caption().substr(0, 11);
  Admin.Click("btClose");
  ASSERT_NE(Admin.ActiveForm<TDemoMainForm>(), nullptr);
  Admin.Click("btSecurity");
  EXPECT_NE(Admin.ActiveForm<TIWSecDlgForm>(), nullptr);
  Admin.Click("btClose");
  Admin.Click("btSignOut");

  // The next sign-in asks for a code before the session is signed in.
  Password(Admin, "admin", kAdminPassword);
  ASSERT_NE(Admin.ActiveForm<TIWSecondFactorCodeForm>(), nullptr);
  EXPECT_FALSE(Admin.Application()->Authenticated());
  EXPECT_EQ(TDemoMainForm::Of(Admin.Application()), nullptr);
  Admin.SetValue("edCode", "000000");
  Admin.Click("btSignIn");
  ASSERT_NE(Admin.ActiveForm<TIWSecondFactorCodeForm>(), nullptr);
  EXPECT_EQ(Admin.ActiveForm<TIWSecondFactorCodeForm>()->lbMessage->Caption(),
            TvexSecondFactor::kWrongCodeMessage);
  const std::string code = NextCode(secret);
  Admin.SetValue("edCode", code);
  Admin.Click("btSignIn");
  ASSERT_NE(Admin.ActiveForm<TDemoMainForm>(), nullptr);
  EXPECT_TRUE(Admin.Application()->Authenticated());
  Admin.Click("btSignOut");

  // The same code again is refused; a recovery code works once.
  Password(Admin, "admin", kAdminPassword);
  Admin.SetValue("edCode", code);
  Admin.Click("btSignIn");
  EXPECT_NE(Admin.ActiveForm<TIWSecondFactorCodeForm>(), nullptr);
  Admin.SetValue("edCode", recovery);
  Admin.Click("btSignIn");
  ASSERT_NE(Admin.ActiveForm<TDemoMainForm>(), nullptr);
  Admin.Click("btSignOut");
  Password(Admin, "admin", kAdminPassword);
  Admin.SetValue("edCode", recovery);
  Admin.Click("btSignIn");
  EXPECT_NE(Admin.ActiveForm<TIWSecondFactorCodeForm>(), nullptr);
  // Cancel goes back to a fresh sign-in page, signed in as nobody.
  Admin.Click("btCancel");
  Admin.Render();
  EXPECT_NE(Admin.ActiveForm<TDemoSignInForm>(), nullptr);
}

TEST_P(DemoSecondFactorTest, AGrantTakesTheUserToTheSecondFactorPageAtTheNextRequest) {
  Password(Alice, "alice", kPassword);
  ASSERT_NE(Alice.ActiveForm<TDemoMainForm>(), nullptr) << "alice holds no administration right";
  Password(Admin, "admin", kAdminPassword);
  Confirm(Admin);
  Admin.Run([&] {
    EXPECT_TRUE(TDemoMainForm::Of(Admin.Application())
                    ->SecurityManager->GroupBindary()
                    ->GroupMembershipBindary()
                    ->AddMember("alice", "Administrators"));
  });
  // Her click on Change Password runs nothing: the Second Factor page comes instead.
  Alice.Click("btChangePassword");
  ASSERT_NE(Alice.ActiveForm<TIWSecondFactorForm>(), nullptr);
  EXPECT_EQ(Alice.Application()->FormStack().size(), 2u);
  // Whatever she sends next, that page stays.
  Alice.Fire("btChangePassword", "click");
  EXPECT_NE(Alice.ActiveForm<TIWSecondFactorForm>(), nullptr);
  Alice.Render();
  EXPECT_NE(Alice.ActiveForm<TIWSecondFactorForm>(), nullptr);
  Confirm(Alice);
  Alice.Click("btClose");
  Alice.Click("btChangePassword");
  EXPECT_NE(Alice.ActiveForm<TIWChangePasswordForm>(), nullptr);
}

TEST_P(DemoSecondFactorTest, AResetOnTheEditUserPageEndsTheUsersSession) {
  Password(Admin, "admin", kAdminPassword);
  Confirm(Admin);
  Admin.Click("btClose");
  // Alice sets one up herself from the main page, and signs in with it.
  Password(Alice, "alice", kPassword);
  Alice.Click("btSecondFactor");
  const std::string secret = Confirm(Alice);
  Alice.Click("btClose");
  Alice.Click("btSignOut");
  Password(Alice, "alice", kPassword);
  Alice.SetValue("edCode", NextCode(secret));
  Alice.Click("btSignIn");
  ASSERT_NE(Alice.ActiveForm<TDemoMainForm>(), nullptr);

  Admin.Click("btSecurity");
  auto* dlg = Admin.ActiveForm<TIWSecDlgForm>();
  ASSERT_NE(dlg, nullptr);
  std::string item;
  for (int i = 0; i < dlg->tvUsers->Count(); ++i)
    if (!dlg->tvUsers->Items(i)->Parent() && dlg->tvUsers->Items(i)->Caption() == "alice")
      item = dlg->tvUsers->Items(i)->Name();
  ASSERT_FALSE(item.empty());
  Admin.ClickItem("tvUsers", item);
  Admin.Click("btEditUser");
  auto* edit = Admin.ActiveForm<TIWEditUserForm>();
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->btResetSecondFactor->Visible());
  EXPECT_EQ(edit->lbSecondFactor->Caption(), "Second factor: set up");
  Admin.Click("btResetSecondFactor");
  EXPECT_EQ(edit->lbSecondFactor->Caption(), "The second factor was reset.");
  EXPECT_FALSE(edit->btResetSecondFactor->Visible());

  Alice.Click("btChangePassword");
  Alice.Render();
  EXPECT_NE(Alice.ActiveForm<TDemoSignInForm>(), nullptr);
  EXPECT_FALSE(Alice.Application()->Authenticated());
  // Signed in with the password alone now.
  Password(Alice, "alice", kPassword);
  EXPECT_NE(Alice.ActiveForm<TDemoMainForm>(), nullptr);
  Admin.Run([&] {
    const auto rows = kalvo::core::ReadAuditLog(
        kalvo::core::AuditConnection(TDemoMainForm::Of(Admin.Application())->SecurityManager),
        {"admin", "alice", "second factor reset", "", ""}, 0, 5);
    EXPECT_EQ(rows.size(), 1u);
  });
}

TEST_P(DemoSecondFactorTest, TheChangePasswordPageNamesAWeakPasswordBeforeOK) {
  Password(Alice, "alice", kPassword);
  Alice.Click("btChangePassword");
  ASSERT_NE(Alice.ActiveForm<TIWChangePasswordForm>(), nullptr);
  struct Case {
    const char* Typed;
    const char* Shown;
  };
  const Case cases[] = {
      {"password1", "The password fails the dictionary check - it is based on a dictionary word."},
      {"short", "The password must be at least 8 characters long."},
      {"k9k9k9r2",
       "The password fails the dictionary check - it does not contain enough DIFFERENT "
       "characters."},
      {"tall alice river 7", "The password contains the user name in some form."},
      {"a fine new password", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    Alice.SetValue("edNewPassword", c.Typed);
    Alice.Fire("edNewPassword", "change");
    EXPECT_EQ(Alice.ActiveForm<TIWChangePasswordForm>()->lbMessage->Caption(), c.Shown);
    EXPECT_EQ(Alice.Html().find(c.Typed), std::string::npos) << "the password came back";
  }
  Alice.SetValue("edCurrentPassword", kPassword);
  Alice.SetValue("edNewPassword", "password1");
  Alice.SetValue("edConfirmPassword", "password1");
  Alice.Click("btOK");
  ASSERT_NE(Alice.ActiveForm<TIWChangePasswordForm>(), nullptr);
  EXPECT_EQ(Alice.ActiveForm<TIWChangePasswordForm>()->lbMessage->Caption(),
            "The password fails the dictionary check - it is based on a dictionary word.");
}

INSTANTIATE_TEST_SUITE_P(Databases, DemoSecondFactorTest,
                         ::testing::Values("sqlite", "postgresql"));

}  // namespace
