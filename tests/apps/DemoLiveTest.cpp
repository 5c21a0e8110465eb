// SPDX-License-Identifier: Apache-2.0
// The demo as its users meet it, in-process: two people signed in at once on one database, one of
// them an administrator who changes the other's rights while the other works.
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "apps/demo/DemoDatabase.h"
#include "apps/demo/DemoMainForm.h"
#include "apps/demo/DemoSessions.h"
#include "apps/demo/DemoSettings.h"
#include "apps/demo/DemoSignInForm.h"
#include <kalvo/admin/internal/uIWSecDlgForm.h>
#include <kalvo/admin/uIWEditUserForm.h>
#include <kalvo/core-contract/AuditTrail.h>
#include <kalvo/core-contract/GroupBindary.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/SqlSessionRecords.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/password/uIWChangePasswordForm.h>
#include <kalvo/platform/db/ConnectionPool.h>
#include <kalvo/platform/db/SqlConnection.h>
#include <kalvo/platform/db/internal/TableSnapshots.h>
#include <kalvo/platform/web/TestDriver.h>
#include <kalvo/platform/web/TreeView.h>

namespace {

constexpr const char* kPassword = "demo sample password";
constexpr const char* kAdminPassword = "demo admin password";
constexpr const char* kLost =
    "You no longer hold the permission \"Security Administration\"; the page was closed.";

class DemoLiveTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    TDemoSettings& s = DemoSettings();
    if (GetParam() == "postgresql") {
      const char* dsn = std::getenv("KALVO_PG_DSN");
      if (!dsn || !*dsn) GTEST_SKIP() << "KALVO_PG_DSN is not set";
      // A schema of its own each time, named in the connection string as the demo's operator
      // would, so that test programs running side by side don't meet.
      DropSchema();
      Dsn = dsn;
      Schema = "kalvo_demo_live_" + std::to_string(getpid()) + "_" + std::to_string(++Round);
      TSQLConnection c(nullptr);
      c.SetDriver("postgresql");
      c.SetConnectionString(Dsn);
      c.ExecSQL("CREATE SCHEMA \"" + Schema + "\"");
      s.Driver = "postgresql";
      s.ConnectionString = Dsn + " options='-csearch_path=" + Schema + "'";
    } else {
      File = (std::filesystem::temp_directory_path() /
              ("kalvo-demo-live-" + std::to_string(getpid()) + ".db"))
                 .string();
      RemoveFile();
      s.Driver = "sqlite";
      s.ConnectionString = File;
    }
    setenv("KALVO_ADMIN_PASSWORD", kAdminPassword, 1);
    setenv("KALVO_SAMPLE_PASSWORD", kPassword, 1);
    // As the server wires it: one small pool, so that sessions take turns on the same connections.
    s.PoolSize = 2;
    s.BusyTimeout = 5000;
    ASSERT_TRUE(OpenDemoDatabase(s));
    Server.SetLogSink([](const std::string&) {});
    Server.SetMainFormFactory([] { return new TDemoSignInForm(nullptr); });
  }
  void TearDown() override {
    // Before its database goes; later tests run without one, as they always did.
    DemoSettings().Throttle.reset();
    DemoSettings().ThrottleConnection.reset();
    DemoSettings().Sessions.reset();
    DemoSettings().SessionConnection.reset();
    DemoSettings().Pool.reset();
    RemoveFile();
    DropSchema();
  }
  void DropSchema() {
    if (Schema.empty()) return;
    try {
      TSQLConnection c(nullptr);
      c.SetDriver("postgresql");
      c.SetConnectionString(Dsn);
      c.ExecSQL("DROP SCHEMA \"" + Schema + "\" CASCADE");
    } catch (const Exception&) {
    }
    Schema.clear();
  }
  void RemoveFile() {
    if (File.empty()) return;
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", ".second-factor-key"})
      std::filesystem::remove(File + suffix, ec);
  }

  void SignIn(TIWTestDriver& d, const std::string& user, const std::string& password) {
    d.Start();
    d.SetValue("edUserName", user);
    d.SetValue("edPassword", password);
    d.Click("btSignIn");
    ASSERT_NE(d.ActiveForm<TDemoMainForm>(), nullptr) << user;
  }
  // Runs `fn` with the administrator's security manager, inside the administrator's session.
  void AsAdministrator(const std::function<void(TvexSecurityManager*)>& fn) {
    Admin.Run([&] { fn(TDemoMainForm::Of(Admin.Application())->SecurityManager); });
  }
  bool Shows(TIWTestDriver& d, const char* id) {
    return d.Html().find(std::string("id=\"") + id + "\"") != std::string::npos;
  }

  std::string File, Dsn, Schema;
  int Round = 0;
  TIWServerController Server;
  TIWTestDriver Admin{Server};
  TIWTestDriver Heidi{Server};
};

TEST_P(DemoLiveTest, HeidiLosesTheAdministrationPageAtHerNextClick) {
  struct Case {
    const char* what;
    std::function<void(TvexSecurityManager*)> change;
    bool editPageOpen;  // the edit user page open above the administration page
    bool signedOut;     // the change ends her session
  };
  const std::vector<Case> cases = {
      {"removed from Administrators",
       [](TvexSecurityManager* m) {
         EXPECT_TRUE(
             m->GroupBindary()->GroupMembershipBindary()->RemoveMember("heidi", "Administrators"));
       },
       false, false},
      {"removed from Administrators, an edit page open",
       [](TvexSecurityManager* m) {
         EXPECT_TRUE(
             m->GroupBindary()->GroupMembershipBindary()->RemoveMember("heidi", "Administrators"));
       },
       true, false},
      {"disabled",
       [](TvexSecurityManager* m) {
         TDataSet* users = m->UserBindary()->DataSet();
         ASSERT_TRUE(m->UserBindary()->Locate("heidi"));
         users->Edit();
         users->FieldByName("enabled")->SetAsBoolean(false);
         users->Post();
       },
       false, true},
      {"removed",
       [](TvexSecurityManager* m) {
         ASSERT_TRUE(m->UserBindary()->Locate("heidi"));
         m->UserBindary()->DataSet()->Delete();
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    SignIn(Admin, "admin", kAdminPassword);
    SignIn(Heidi, "heidi", kPassword);
    ASSERT_TRUE(Shows(Heidi, "btSecurity"));
    Heidi.Click("btSecurity");
    ASSERT_NE(Heidi.ActiveForm<TIWSecDlgForm>(), nullptr);
    if (c.editPageOpen) {
      Heidi.Click("btAddUser");
      ASSERT_NE(Heidi.ActiveForm<TIWEditUserForm>(), nullptr);
    }
    AsAdministrator(c.change);

    const std::string id = Heidi.SessionId();
    Heidi.Click(c.editPageOpen ? "btOK" : "btAddUser");
    EXPECT_TRUE(Heidi.Refused());
    if (c.signedOut) {
      EXPECT_NE(Heidi.ActiveForm<TDemoSignInForm>(), nullptr);
      EXPECT_EQ(Heidi.PageMessage(), "Your account is no longer active. Please sign in again.");
      EXPECT_NE(Heidi.SessionId(), id);
      EXPECT_EQ(Heidi.Application()->FormStack().size(), 1u);
      // The end of her session is in the audit log, with its reason.
      TSQLConnection log(nullptr);
      log.SetDriver(DemoSettings().Driver);
      log.SetConnectionString(DemoSettings().ConnectionString);
      const auto rows = kalvo::core::ReadAuditLog(&log, {}, 0, 1);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].Action, kalvo::core::kAuditSessionEnded);
      EXPECT_EQ(rows[0].Subject, "heidi");
      EXPECT_NE(rows[0].Details.find("no longer active"), std::string::npos) << rows[0].Details;
    } else {
      ASSERT_NE(Heidi.ActiveForm<TDemoMainForm>(), nullptr);
      EXPECT_EQ(Heidi.PageMessage(), kLost);
      // The main page alone: the sign-in page went at sign-in.
      EXPECT_EQ(Heidi.Application()->FormStack().size(), 1u);
      // Her main page no longer offers Security Settings, and a forged click can't open it.
      EXPECT_FALSE(Shows(Heidi, "btSecurity"));
      Heidi.Fire("btSecurity", "click");
      EXPECT_TRUE(Heidi.Refused());
      EXPECT_NE(Heidi.ActiveForm<TDemoMainForm>(), nullptr);
    }
    // Nobody was added by the refused click.
    AsAdministrator([](TvexSecurityManager* m) { EXPECT_EQ(m->UserBindary()->Locate(""), false); });
    TearDown();
  }
}

TEST_P(DemoLiveTest, AGrantShowsTheButtonAtTheNextRequestAndTheButtonChecksItself) {
  SignIn(Admin, "admin", kAdminPassword);
  SignIn(Heidi, "bob", kPassword);  // Sales: no administration
  EXPECT_FALSE(Shows(Heidi, "btSecurity"));
  AsAdministrator([](TvexSecurityManager* m) {
    EXPECT_TRUE(m->GroupBindary()->GroupMembershipBindary()->AddMember("bob", "Administrators"));
  });
  Heidi.Render();
  EXPECT_TRUE(Shows(Heidi, "btSecurity"));
  // With the policy gone the button shows to everybody, but still opens nothing for them.
  AsAdministrator([](TvexSecurityManager* m) {
    EXPECT_TRUE(m->GroupBindary()->GroupMembershipBindary()->RemoveMember("bob", "Administrators"));
    TDataSet* perms = m->PermissionBindary()->DataSet();
    ASSERT_TRUE(m->PermissionBindary()->Locate("Security Administration"));
    perms->Edit();
    perms->FieldByName("form_name")->SetAsString("");
    perms->Post();
  });
  Heidi.Render();
  ASSERT_TRUE(Shows(Heidi, "btSecurity"));
  Heidi.Click("btSecurity");
  EXPECT_FALSE(Heidi.Refused());
  EXPECT_NE(Heidi.ActiveForm<TDemoMainForm>(), nullptr);
  EXPECT_EQ(Heidi.PageMessage(), "You don't hold the permission \"Security Administration\".");
}

// Every request asks whether the tables it shows changed; the change counts of all of them come
// in one statement, not one per table. A grant reads the written table's count inside its write
// and, since its own write may have changed any table, all counts once more when the form's
// policies are checked before the answer.
TEST_P(DemoLiveTest, ARequestReadsTheChangeCountsInOneStatement) {
  SignIn(Admin, "admin", kAdminPassword);
  Admin.Click("btSecurity");
  ASSERT_NE(Admin.ActiveForm<TIWSecDlgForm>(), nullptr);
  auto item = [&](const char* tree, const std::string& caption) {
    auto* t = Admin.Control<TIWTreeView>(tree);
    for (int i = 0; i < t->Count(); ++i)
      if (!t->Items(i)->Parent() && t->Items(i)->Caption() == caption) return t->Items(i)->Name();
    ADD_FAILURE() << "no item " << caption << " in " << tree;
    return std::string();
  };
  auto counts = [] { return kalvo::db::TTableSnapshots::Process().Counts().VersionReads; };
  struct TCase {
    const char* What;
    std::function<void()> Request;
    unsigned long long Statements;
  };
  // Someone else's grant between the requests, so that each one has something to bring in.
  auto elsewhere = [&](const char* user) {
    TSQLConnection c(nullptr);
    c.SetDriver(DemoSettings().Driver);
    c.SetConnectionString(DemoSettings().ConnectionString);
    c.ExecSQL("INSERT INTO user_permissions (user_name, permission_name) VALUES (?, ?)",
              {TValue(user), TValue("Adjust Stock")});
  };
  const TCase cases[] = {
      {"a user clicked", [&] { Admin.ClickItem("tvUsers", item("tvUsers", "bob")); }, 1},
      {"a permission clicked",
       [&] { Admin.ClickItem("tvPermissions", item("tvPermissions", "View Stock")); }, 1},
      {"the grant", [&] { Admin.Click("btAddPermisson"); }, 3},
  };
  const char* others[] = {"carol", "dave", "erin"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].What);
    elsewhere(others[i]);
    const auto before = counts();
    cases[i].Request();
    EXPECT_FALSE(Admin.Refused());
    EXPECT_EQ(counts() - before, cases[i].Statements);
  }
  EXPECT_EQ(Admin.PageMessage(), "");
}

// A second server on the same database, as the demo's main wires it.
struct TOtherServer {
  TOtherServer() {
    Server.SetLogSink([](const std::string&) {});
    Server.SetMainFormFactory([] { return new TDemoSignInForm(nullptr); });
    Server.SetSessionResumer(&DemoResumeSession);
  }
  // The main page as the browser asks for it with the session cookie `id`.
  TWebResponse Page(const std::string& id) {
    TWebRequest r;
    r.Method = "GET";
    r.Target = "/";
    r.Headers["host"] = "127.0.0.1:8080";
    r.Headers["cookie"] = std::string(kIWSessionCookie) + "=" + id;
    return Server.Handle(r);
  }
  TIWServerController Server;
};

// The session id an answer sets ("" when it sets none).
std::string NewSessionId(const TWebResponse& r) {
  const std::string prefix = std::string(kIWSessionCookie) + "=";
  for (const auto& [k, v] : r.Headers)
    if (k == "Set-Cookie" && v.rfind(prefix, 0) == 0)
      return v.substr(prefix.size(), v.find(';') - prefix.size());
  return "";
}

TEST_P(DemoLiveTest, AnotherServerTakesTheSessionOverSignedInAndTheFirstCopyEnds) {
  DemoSettings().SessionCheckInterval = std::chrono::milliseconds(0);
  SignIn(Heidi, "heidi", kPassword);
  const std::string id = Heidi.SessionId();
  // Nothing a reader of the table could present: neither the token nor the password hash.
  TSQLConnection look(nullptr);
  look.SetDriver(DemoSettings().Driver);
  look.SetConnectionString(DemoSettings().ConnectionString);
  const auto rows =
      look.Select("SELECT token_digest, user_name, credential_digest FROM session_records");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].ToString(), TvexSqlSessionRecords::Digest(id));
  EXPECT_EQ(rows[0][1].ToString(), "heidi");
  EXPECT_EQ(rows[0][2].ToString().size(), 64u);

  TOtherServer b;
  const TWebResponse taken = b.Page(id);
  EXPECT_EQ(taken.Status, 200);
  EXPECT_NE(taken.Body.find("id=\"btSignOut\""), std::string::npos);
  EXPECT_NE(taken.Body.find("Signed in as heidi."), std::string::npos);
  const std::string newId = NewSessionId(taken);
  ASSERT_FALSE(newId.empty());
  EXPECT_NE(newId, id);  // a presented id is never adopted
  ASSERT_NE(b.Server.Session(newId), nullptr);
  EXPECT_TRUE(b.Server.Session(newId)->Authenticated());
  // Its next page is the same signed-in session, not another takeover.
  const TWebResponse again = b.Page(newId);
  EXPECT_EQ(NewSessionId(again), "");
  EXPECT_NE(again.Body.find("Signed in as heidi."), std::string::npos);

  // The old id takes nothing over any more...
  TOtherServer c;
  const TWebResponse stale = c.Page(id);
  EXPECT_NE(stale.Body.find("id=\"btSignIn\""), std::string::npos);
  EXPECT_EQ(stale.Body.find("Signed in as"), std::string::npos);
  // ...and the copy on the first server ends at its next request.
  Heidi.Click("btChangePassword");
  EXPECT_TRUE(Heidi.Refused());
  EXPECT_NE(Heidi.ActiveForm<TDemoSignInForm>(), nullptr);
  EXPECT_EQ(Heidi.PageMessage(), TDemoMainForm::kEndedElsewhereMessage);
}

TEST_P(DemoLiveTest, ASessionEndedOnOneServerIsTakenOverByNone) {
  struct Case {
    const char* what;
    std::function<void()> end;
  };
  const std::vector<Case> cases = {
      {"signed out", [this] { Heidi.Click("btSignOut"); }},
      {"disabled",
       [this] {
         AsAdministrator([](TvexSecurityManager* m) {
           TDataSet* users = m->UserBindary()->DataSet();
           ASSERT_TRUE(m->UserBindary()->Locate("heidi"));
           users->Edit();
           users->FieldByName("enabled")->SetAsBoolean(false);
           users->Post();
         });
       }},
      {"password changed by an administrator",
       [this] {
         AsAdministrator([](TvexSecurityManager* m) {
           TDataSet* users = m->UserBindary()->DataSet();
           ASSERT_TRUE(m->UserBindary()->Locate("heidi"));
           users->Edit();
           users->FieldByName("password_hash")
               ->SetAsString(m->HashPassword("an administrator's choice"));
           users->Post();
         });
       }},
      {"idle past its timeout",
       [] {
         TSQLConnection c(nullptr);
         c.SetDriver(DemoSettings().Driver);
         c.SetConnectionString(DemoSettings().ConnectionString);
         c.ExecSQL("UPDATE session_records SET idle_until = 0");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    SignIn(Admin, "admin", kAdminPassword);
    SignIn(Heidi, "heidi", kPassword);
    const std::string id = Heidi.SessionId();
    c.end();
    TOtherServer b;
    const TWebResponse r = b.Page(id);
    EXPECT_EQ(r.Status, 200);
    EXPECT_NE(r.Body.find("id=\"btSignIn\""), std::string::npos);
    EXPECT_EQ(r.Body.find("Signed in as"), std::string::npos);
    EXPECT_EQ(b.Server.Session(NewSessionId(r))->Authenticated(), false);
    // Only the administrator's record is left (the idle case voids every one).
    EXPECT_EQ(DemoSettings().Sessions->LiveCount(), c.what[0] == 'i' ? 0 : 1);
    TearDown();
  }
}

TEST_P(DemoLiveTest, APasswordChangeEndsTheOtherSessionOnly) {
  TIWTestDriver second{Server};
  SignIn(Heidi, "heidi", kPassword);
  SignIn(second, "heidi", kPassword);
  Heidi.Click("btChangePassword");
  ASSERT_NE(Heidi.ActiveForm<TIWChangePasswordForm>(), nullptr);
  Heidi.SetValue("edCurrentPassword", kPassword);
  Heidi.SetValue("edNewPassword", "her brand new password");
  Heidi.SetValue("edConfirmPassword", "her brand new password");
  Heidi.Click("btOK");
  ASSERT_NE(Heidi.ActiveForm<TDemoMainForm>(), nullptr) << Heidi.PageMessage();
  Heidi.Click("btChangePassword");  // still signed in
  EXPECT_NE(Heidi.ActiveForm<TIWChangePasswordForm>(), nullptr);

  second.Click("btChangePassword");
  EXPECT_TRUE(second.Refused());
  EXPECT_NE(second.ActiveForm<TDemoSignInForm>(), nullptr);
  EXPECT_EQ(second.PageMessage(), "Your password was changed. Please sign in again.");
  SignIn(second, "heidi", "her brand new password");
}

TEST_P(DemoLiveTest, TheLastAdministratorsRightsAndOwnAccountStayOnThePage) {
  SignIn(Admin, "admin", kAdminPassword);
  // heidi's membership may go: admin still holds the permission.
  AsAdministrator([](TvexSecurityManager* m) {
    EXPECT_TRUE(
        m->GroupBindary()->GroupMembershipBindary()->RemoveMember("heidi", "Administrators"));
  });
  Admin.Click("btSecurity");
  ASSERT_NE(Admin.ActiveForm<TIWSecDlgForm>(), nullptr);
  // The group's grant is the only way anybody holds it now: revoking it on the Groups tab.
  Admin.SelectTab("tabPermissions", 1);
  auto* tree = Admin.Control<TIWTreeView>("tvGroups");
  ASSERT_NE(tree, nullptr);
  std::string item;
  for (int i = 0; i < tree->Count(); ++i)
    if (tree->Items(i)->Parent() &&
        tree->Items(i)->Caption().find("Security Administration") != std::string::npos)
      item = tree->Items(i)->Name();
  ASSERT_FALSE(item.empty());
  Admin.ClickItem("tvGroups", item);
  Admin.Click("btRemovePermGroup");
  EXPECT_EQ(Admin.PageMessage(),
            "This would leave no enabled user holding the permission \"Security "
            "Administration\"; nothing was changed.");
  AsAdministrator([](TvexSecurityManager* m) {
    EXPECT_TRUE(m->GroupBindary()->GroupPermissions()->Locate(
        {"Administrators", "Security Administration"}));
    EXPECT_TRUE(m->HasPermission("Security Administration"));
  });
  // Removing one's own account on the Users tab.
  Admin.SelectTab("tabPermissions", 0);
  Admin.ClickItem("tvUsers", "tvUsers0");
  ASSERT_NE(Admin.Control<TIWTreeView>("tvUsers")->Items(0)->Caption().find("admin"),
            std::string::npos);
  Admin.Click("btRemove");
  EXPECT_EQ(Admin.PageMessage(), "You can't remove your own account.");
  AsAdministrator([](TvexSecurityManager* m) { EXPECT_TRUE(m->UserBindary()->Locate("admin")); });
}

// The demo's throttle keeps its counts in the database: failures on one server count on another,
// and a server started afresh finds the lock.
TEST_P(DemoLiveTest, FailedSignInsCountOnEveryServerAndOutliveARestart) {
  MakeSignInThrottle(DemoSettings());
  auto wrong = [](TIWTestDriver& d) {
    d.Start();
    d.SetValue("edUserName", "heidi");
    d.SetValue("edPassword", "not her password");
    d.Click("btSignIn");
    EXPECT_NE(d.ActiveForm<TDemoSignInForm>(), nullptr);
  };
  for (int i = 0; i < 3; ++i) wrong(Heidi);
  // Another server process on the same database: a throttle over a connection of its own, while
  // the first one stays.
  const auto first = DemoSettings().Throttle;
  const auto firstConnection = DemoSettings().ThrottleConnection;
  MakeSignInThrottle(DemoSettings());
  TIWTestDriver other{Server};
  for (int i = 0; i < 2; ++i) wrong(other);
  // The right password is refused on both, from this client address.
  for (TIWTestDriver* d : {&Heidi, &other}) {
    d->Start();
    d->SetValue("edUserName", "heidi");
    d->SetValue("edPassword", kPassword);
    d->Click("btSignIn");
    EXPECT_NE(d->ActiveForm<TDemoSignInForm>(), nullptr);
    EXPECT_NE(d->Html().find("The user name or password is not valid."), std::string::npos);
  }
  // A server started afresh finds the lock; releasing it there lets her in.
  DemoSettings().Throttle.reset();
  MakeSignInThrottle(DemoSettings());
  ASSERT_EQ(DemoSettings().Throttle->Held().size(), 1u);
  EXPECT_EQ(DemoSettings().Throttle->Held()[0].Account, "heidi");
  EXPECT_TRUE(DemoSettings().Throttle->Release("heidi"));
  SignIn(Admin, "heidi", kPassword);
}

// A signed-in session that opened nothing holds no connection and no rows; whichever pooled
// connection a change goes through, the audit log names the session's own user.
TEST_P(DemoLiveTest, SessionsBorrowConnectionsAndTheAuditLogNamesEachSessionsUser) {
  SignIn(Admin, "admin", kAdminPassword);
  SignIn(Heidi, "heidi", kPassword);  // an administrator too
  TSqlConnectionPool* pool = DemoSettings().Pool.get();
  ASSERT_NE(pool, nullptr);
  for (TIWTestDriver* d : {&Admin, &Heidi}) {
    TDemoMainForm* main = TDemoMainForm::Of(d->Application());
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->Connection->Pool(), pool);
    EXPECT_FALSE(main->Connection->Connected());
    for (TSQLTable* t : {main->tbUsers, main->tbUserPermissions, main->tbPermissions,
                         main->tbGroups, main->tbGroupPermissions, main->tbGroupMembers})
      EXPECT_FALSE(t->Active()) << t->TableName();
  }
  EXPECT_EQ(pool->InUse(), 0);
  EXPECT_LE(pool->Open(), 2);

  AsAdministrator([](TvexSecurityManager* m) {
    EXPECT_TRUE(m->GroupBindary()->GroupMembershipBindary()->AddMember("bob", "Administrators"));
  });
  Heidi.Run([&] {
    EXPECT_TRUE(TDemoMainForm::Of(Heidi.Application())
                    ->SecurityManager->GroupBindary()
                    ->GroupMembershipBindary()
                    ->RemoveMember("bob", "Administrators"));
  });
  AsAdministrator([](TvexSecurityManager* m) {
    EXPECT_TRUE(m->GroupBindary()->GroupMembershipBindary()->AddMember("carol", "Administrators"));
  });
  EXPECT_EQ(pool->InUse(), 0);
  TSQLConnection log(nullptr);
  log.SetPool(DemoSettings().Pool);
  const auto rows = kalvo::core::ReadAuditLog(&log, {"", "Administrators", "member", "", ""}, 0, 3);
  ASSERT_EQ(rows.size(), 3u);
  const std::pair<const char*, const char*> expected[] = {
      {"admin", "member added"}, {"heidi", "member removed"}, {"admin", "member added"}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].Actor, expected[i].first);
    EXPECT_EQ(rows[i].Action, expected[i].second);
  }
}

// Another program holding the database's write lock: the page says the server is busy, after the
// busy timeout rather than never, and the same click works once the lock is gone.
TEST_P(DemoLiveTest, ALockedDatabaseGivesThePagesBusyMessage) {
  if (GetParam() != "sqlite") GTEST_SKIP() << "SQLite's write lock";
  DemoSettings().BusyTimeout = 200;
  OpenDemoDatabase(DemoSettings());
  SignIn(Heidi, "heidi", kPassword);
  TSQLConnection other(nullptr);
  other.SetDriver("sqlite");
  other.SetConnectionString(DemoSettings().ConnectionString);
  other.StartTransaction();
  other.ExecSQL("UPDATE users SET full_name = full_name WHERE user_name = 'bob'");
  auto changePassword = [&] {
    Heidi.Click("btChangePassword");
    ASSERT_NE(Heidi.ActiveForm<TIWChangePasswordForm>(), nullptr);
    Heidi.SetValue("edCurrentPassword", kPassword);
    Heidi.SetValue("edNewPassword", "her brand new password");
    Heidi.SetValue("edConfirmPassword", "her brand new password");
    Heidi.Click("btOK");
  };
  changePassword();
  EXPECT_EQ(Heidi.PageMessage(), "The server is busy; try again.");
  EXPECT_NE(Heidi.ActiveForm<TIWChangePasswordForm>(), nullptr);
  EXPECT_EQ(DemoSettings().Pool->InUse(), 0);
  other.Commit();
  Heidi.Click("btCancel");
  changePassword();
  EXPECT_NE(Heidi.ActiveForm<TDemoMainForm>(), nullptr) << Heidi.PageMessage();
  TIWTestDriver again{Server};
  SignIn(again, "heidi", "her brand new password");
}

INSTANTIATE_TEST_SUITE_P(Databases, DemoLiveTest, ::testing::Values("sqlite", "postgresql"));

}  // namespace
