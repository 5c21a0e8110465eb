// SPDX-License-Identifier: Apache-2.0
// A sign-in page and a main page that opens the security administration and has a button that a
// form policy governs, on an SQLite file:
//   kalvo-minimal DB_FILE [PORT]   (KALVO_ADMIN_PASSWORD: admin's password on a new file)
#include <cstdio>
#include <cstdlib>
#include <string>

#include <kalvo/admin/uIWSecDlg.h>
#include <kalvo/core-contract/FormPolicy.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/platform/db/SqlConnection.h>
#include <kalvo/platform/web/HttpServer.h>
#include <kalvo/platform/web/ServerController.h>
#include <kalvo/platform/web/Web.h>

static std::string gDatabase;

template <class C>
C* Add(TIWAppForm* form, const char* name, int top, const std::string& caption = "") {
  auto* c = new C(form);
  c->SetName(name);
  c->SetParentComponent(form);
  c->SetLeft(16);
  c->SetTop(top);
  c->SetWidth(200);
  if constexpr (requires { c->SetCaption(caption); }) c->SetCaption(caption);
  return c;
}

// The session's connection, manager and security dialog live on the main page.
class TMainPage : public TIWAppForm {
 public:
  explicit TMainPage(TComponent* AOwner) : TIWAppForm(AOwner) {
    SetTitle("Minimal");
    SetName("MainPage");  // the form name its policies are stored under
    Connection = new TSQLConnection(this);
    Connection->SetDriver("sqlite");
    Connection->SetConnectionString(gDatabase);
    Connection->Open();
    Manager = new TvexSecurityManager(this);
    kalvo::core::WireSecurityManager(Manager, Connection, this);
    auto* dialog = new TvexIWSecurityDlg(this);
    dialog->SetSecurityManager(Manager);
    Add<TIWButton>(this, "btSecurity", 16, "Security Settings")->SetOnClick([dialog](TObject*) {
      dialog->Execute();
    });
    // Whoever lacks "View Reports" finds Reports disabled: the framework enforces the page's form
    // policy at the start of every request, before any handler, with no call here.
    (new TvexFormPolicy(this))->SetSecurityManager(Manager);
    Add<TIWButton>(this, "btReports", 48, "Reports")->SetOnClick([this](TObject*) {
      WebApplication()->ShowMessage("Reports for " + Manager->UserName());
    });
  }
  TSQLConnection* Connection;
  TvexSecurityManager* Manager;
};

class TSignInPage : public TIWAppForm {
 public:
  explicit TSignInPage(TComponent* AOwner) : TIWAppForm(AOwner) {
    SetTitle("Sign in");
    auto* user = Add<TIWEdit>(this, "edUserName", 16);
    auto* password = Add<TIWEdit>(this, "edPassword", 48);
    password->SetPasswordPrompt(true);
    auto* message = Add<TIWLabel>(this, "lbMessage", 112);
    Add<TIWButton>(this, "btSignIn", 80, "Sign In")->SetOnClick([=, this](TObject*) {
      const std::string secret = password->Text();
      password->SetText("");
      auto* main = new TMainPage(nullptr);
      if (!main->Manager->Login(user->Text(), secret, WebApplication()->ClientAddress())) {
        message->SetCaption(main->Manager->LastLoginMessage());
        main->Release();
        return;
      }
      WebApplication()->SignIn(user->Text());
      main->Show();
    });
  }
};

int main(int argc, char** argv) {
  if (argc < 2) return std::fputs("usage: kalvo-minimal DB_FILE [PORT]\n", stderr), 2;
  gDatabase = argv[1];
  TSQLConnection db(nullptr);
  db.SetDriver("sqlite");
  db.SetConnectionString(gDatabase);
  db.Open();
  const bool fresh = !kalvo::core::HasSecuritySchema(&db);
  const char* password = std::getenv("KALVO_ADMIN_PASSWORD");
  if (fresh && (!password || !*password))
    return std::fputs("set KALVO_ADMIN_PASSWORD\n", stderr), 2;
  if (fresh) kalvo::core::CreateSecuritySchema(&db);
  TComponent owner(nullptr);
  auto* manager = new TvexSecurityManager(&owner);
  kalvo::core::WireSecurityManager(manager, &db, &owner);
  if (fresh) kalvo::core::AddUser(manager, "admin", "Administrator", password);
  // The policy is a permission record: grant "View Reports" on the administration page.
  if (!manager->PermissionBindary()->Locate("View Reports"))
    manager->PermissionBindary()->StorePolicy("View Reports", "btReports", "MainPage", ptEnable);
  TIWServerController controller;
  controller.SetPort(argc > 2 ? std::atoi(argv[2]) : 8080);
  controller.SetMainFormFactory([] { return new TSignInPage(nullptr); });
  TIWHttpServer server(controller);
  server.Start();
  std::printf("Listening on %s\n", server.URL().c_str());
  std::fflush(stdout);
  server.RunUntilSignal();
}
