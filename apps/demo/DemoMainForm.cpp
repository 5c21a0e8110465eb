// SPDX-License-Identifier: Apache-2.0
#include "apps/demo/DemoMainForm.h"

#include <nlohmann/json.hpp>

#include "apps/demo/DemoDatabase.h"
#include "apps/demo/DemoSecondFactor.h"
#include "apps/demo/DemoSessions.h"
#include "apps/demo/DemoSettings.h"
#include <kalvo/admin/uIWImportForm.h>
#include <kalvo/admin/uIWWhoHasAccessForm.h>
#include <kalvo/core-contract/AuditTrail.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/password/uIWChangePasswordForm.h>
#include <kalvo/platform/classes/Publish.h>

KALVO_PUBLISH(TDemoMainForm) {
  using T = TDemoMainForm;
  c.Field("Connection", &T::Connection);
  c.Field("tbUsers", &T::tbUsers);
  c.Field("tbUserPermissions", &T::tbUserPermissions);
  c.Field("tbPermissions", &T::tbPermissions);
  c.Field("tbGroups", &T::tbGroups);
  c.Field("tbGroupPermissions", &T::tbGroupPermissions);
  c.Field("tbGroupMembers", &T::tbGroupMembers);
  c.Field("dsUsers", &T::dsUsers);
  c.Field("dsUserPermissions", &T::dsUserPermissions);
  c.Field("dsPermissions", &T::dsPermissions);
  c.Field("dsGroups", &T::dsGroups);
  c.Field("dsGroupPermissions", &T::dsGroupPermissions);
  c.Field("dsGroupMembers", &T::dsGroupMembers);
  c.Field("SecurityManager", &T::SecurityManager);
  c.Field("SecurityDlg", &T::SecurityDlg);
  c.Field("ChangePasswordDlg", &T::ChangePasswordDlg);
  c.Field("FormPolicy", &T::FormPolicy);
  c.Field("FormPolicyDlg", &T::FormPolicyDlg);
  c.Field("IWRegion2", &T::IWRegion2);
  c.Field("IWImageFile1", &T::IWImageFile1);
  c.Field("lbTitle", &T::lbTitle);
  c.Field("IWRegion1", &T::IWRegion1);
  c.Field("lbUser", &T::lbUser);
  c.Field("lbHint", &T::lbHint);
  c.Field("btSecurity", &T::btSecurity);
  c.Field("btFormPolicy", &T::btFormPolicy);
  c.Field("btSignOut", &T::btSignOut);
  c.Field("btChangePassword", &T::btChangePassword);
  c.Field("btImport", &T::btImport);
  c.Field("btWhoHasAccess", &T::btWhoHasAccess);
  c.Field("btSecondFactor", &T::btSecondFactor);
  c.Method("IWAppFormCreate", &T::IWAppFormCreate);
  c.Method("IWAppFormRender", &T::IWAppFormRender);
  c.Method("btSecurityClick", &T::btSecurityClick);
  c.Method("btImportClick", &T::btImportClick);
  c.Method("btWhoHasAccessClick", &T::btWhoHasAccessClick);
  c.Method("btFormPolicyClick", &T::btFormPolicyClick);
  c.Method("FormPolicyDlgFilterComponent", &T::FormPolicyDlgFilterComponent);
  c.Method("btSignOutClick", &T::btSignOutClick);
  c.Method("btChangePasswordClick", &T::btChangePasswordClick);
  c.Method("btSecondFactorClick", &T::btSecondFactorClick);
  c.Method("SecurityDlgUserAdded", &T::SecurityDlgUserAdded);
  c.Method("SecurityDlgUserEdited", &T::SecurityDlgUserEdited);
  c.Method("SecurityDlgUserDeleted", &T::SecurityDlgUserDeleted);
  c.Method("SecurityDlgGroupAdded", &T::SecurityDlgGroupAdded);
  c.Method("SecurityDlgGroupEdited", &T::SecurityDlgGroupEdited);
  c.Method("SecurityDlgGroupDeleted", &T::SecurityDlgGroupDeleted);
}

TDemoMainForm::TDemoMainForm(TComponent* AOwner) : TIWAppForm(AOwner) { LoadForm(); }

void TDemoMainForm::IWAppFormCreate(TObject*) {
  // The form file names the tables; where they live is the operator's choice.
  const TDemoSettings& settings = DemoSettings();
  if (settings.Pool) {
    // Borrowed per operation: a session keeps no database connection between its requests. The
    // pool's SQLite drivers enforce foreign keys from the moment they connect.
    Connection->SetPool(settings.Pool);
  } else {
    Connection->SetDriver(settings.Driver);
    Connection->SetConnectionString(settings.ConnectionString);
  }
  Connection->Open();
  if (!settings.Pool && settings.Driver == "sqlite")
    Connection->ExecSQL("PRAGMA foreign_keys = ON");
  if (settings.Throttle) SecurityManager->SetLoginThrottle(settings.Throttle.get());
  SecurityManager->SetDeviceCookie(settings.DeviceCookie.get());
  SecurityManager->SetMinPasswordQuality(settings.MinPasswordQuality);
  if (settings.SecondFactorKey) {
    SecondFactor = std::make_unique<TvexSecondFactor>(SecurityManager, *settings.SecondFactorKey);
    SecurityManager->SetSecondFactor(SecondFactor.get());
    SecurityManager->SetSecondFactorPermission(settings.RequireSecondFactorFor);
  }
  btSecondFactor->SetVisible(SecondFactor != nullptr);
  SecurityManager->GuardUserPasswords();
  SecurityManager->SetAdministrationPermission(kAdminPolicy);
  // The form file names btSecurity and btFormPolicy as the buttons that open the administration
  // pages (AdministrationControls); this page is the form whose policies govern them.
  SecurityManager->SetAdministrationControls(kMainFormName,
                                             SecurityManager->AdministrationControls());
  SecurityManager->GuardAdministration();
  SecurityManager->GuardNames();
  kalvo::core::WireGroupManagers(SecurityManager, Connection, this);
  SecurityManager->GuardDelegation();
  // Created after the form file's components, so that it runs after the form policy's guard.
  new TDemoManagerEntry(this);
  TIWServerController* server = WebApplication()->ServerController();  // outlives every session
  SecurityManager->SetAuditLog(
      [server](const std::string& line) { server->Log("audit: " + line); });
  TIWServerController::AddImageResource("IW_GFX_userpermission");
}

void TDemoMainForm::IWAppFormRender(TObject*) {
  lbHint->SetVisible(btSecurity->Visible());
  // Databases made before this button existed store the administration policy without it: it
  // follows the button that policy shows. Opening it checks the permission itself.
  btWhoHasAccess->SetVisible(btSecurity->Visible());
}

TDemoMainForm* TDemoMainForm::Of(TIWApplication* Application) {
  if (!Application) return nullptr;
  for (TIWAppForm* f : Application->FormStack())
    if (auto* main = dynamic_cast<TDemoMainForm*>(f)) return main;
  return nullptr;
}

void TDemoMainForm::SignedIn() {
  lbUser->SetCaption("Signed in as " + SecurityManager->UserName() + ".");
  // The tables stay closed until a page of the session needs their rows: the rights check of each
  // request reads just the user's own rows by key, and only when the database changed since.
  TIWApplication* app = WebApplication();
  // Both look the page up at each call rather than keep it: they outlive it when it is released.
  app->SetOnRequest(&TDemoMainForm::FollowSecurityModel);
  app->SetPermissionCheck([app](const std::string& permission) {
    TDemoMainForm* main = Of(app);
    return main && main->SecurityManager->HasPermission(permission);
  });
  FormPolicy->EnforceCurrent(Name(), this);
  // Asked once here; from then on the step asks at every request until the password is changed.
  if (SecurityManager->MustChangePassword()) RequirePasswordChange(app);
}

void TDemoMainForm::RequirePasswordChange(TIWApplication* app) {
  app->AddPendingStep({"change password",
                       [app] {
                         TDemoMainForm* main = Of(app);
                         // Without its main page the session is no longer signed in: nothing left
                         // to gate.
                         return main && main->SecurityManager->MustChangePassword();
                       },
                       [app]() -> TIWAppForm* {
                         TDemoMainForm* main = Of(app);
                         if (!main) return nullptr;
                         main->ChangePasswordDlg->Execute();
                         auto* page = dynamic_cast<TIWChangePasswordForm*>(app->ActiveForm());
                         if (page) page->MakeRequired();
                         return page;
                       }});
}

void TDemoMainForm::FollowSecurityModel(TIWApplication* Application) {
  TDemoMainForm* main = Of(Application);
  if (!main) return;
  std::string why = main->SecurityManager->SessionEndReason();
  // Signed out or taken over on another server: this copy of the session ends too.
  if (why.empty() && !DemoSessionLive(Application, main)) why = kEndedElsewhereMessage;
  if (why.empty()) why = DemoFollowSecondFactor(Application, main);
  if (!why.empty()) {
    DemoForgetSession(Application);
    main->LogChange("was signed out", why);
    try {
      kalvo::core::AuditManagerEvent(main->SecurityManager, kalvo::core::kAuditSessionEnded,
                                     main->SecurityManager->UserName(),
                                     nlohmann::json{{"reason", why}}.dump());
    } catch (const std::exception& e) {
      // The session ends whatever the log says; the server log keeps why the row is missing.
      main->LogChange("could not record the end of the session", e.what());
    }
    main->SecurityManager->Logout();
    Application->SignOut(why);
    return;
  }
  main->FormPolicy->EnforceCurrent(main->Name(), main);
}

void TDemoMainForm::btSecurityClick(TObject*) {
  // A group manager opens the page in their scope; the page follows the scope by itself.
  if (!SecurityManager->HasPermission(kAdminPolicy) && SecurityManager->DelegatedScope()) {
    SecurityDlg->Execute();
    return;
  }
  WebApplication()->OpenRequiring(kAdminPolicy, [this] { SecurityDlg->Execute(); });
}

TDemoManagerEntry::TDemoManagerEntry(TDemoMainForm* Form) : TComponent(Form), FForm(Form) {}

void TDemoManagerEntry::FormRequest(TComponent*) {
  TvexSecurityManager* m = FForm->SecurityManager;
  if (!m->SignedIn() || FForm->btSecurity->Visible()) return;
  // The policy hides Security Settings from whoever lacks the administration permission; a
  // manager of a group is offered it all the same, for the groups they manage.
  if (!m->ManagedGroups(m->UserName()).empty() && !m->IsFullAdministrator(m->UserName()))
    FForm->btSecurity->SetVisible(true);
}

void TDemoMainForm::btImportClick(TObject*) {
  WebApplication()->OpenRequiring(kAdminPolicy, [this] {
    auto* page = new TIWImportForm(nullptr);
    page->Connection = Connection;
    page->SecurityManager = SecurityManager;
    page->Show();
  });
}

void TDemoMainForm::btWhoHasAccessClick(TObject*) {
  WebApplication()->OpenRequiring(kAdminPolicy, [this] {
    auto* page = new TIWWhoHasAccessForm(nullptr);
    page->SecurityManager = SecurityManager;
    try {
      page->ShowChoices();
    } catch (...) {
      page->Release();
      throw;
    }
    page->Show();
  });
}

void TDemoMainForm::btFormPolicyClick(TObject*) {
  WebApplication()->OpenRequiring(kAdminPolicy, [this] { FormPolicyDlg->Execute(); });
}

void TDemoMainForm::FormPolicyDlgFilterComponent(TObject*, TComponent* AComponent, bool& Allow) {
  Allow = dynamic_cast<TIWControl*>(AComponent) != nullptr;
}

void TDemoMainForm::btChangePasswordClick(TObject*) { ChangePasswordDlg->Execute(); }

void TDemoMainForm::btSecondFactorClick(TObject*) { DemoOpenSecondFactor(this, false); }

void TDemoMainForm::btSignOutClick(TObject*) {
  LogChange("signed out", SecurityManager->UserName());
  DemoForgetSession(WebApplication());
  SecurityManager->Logout();
  WebApplication()->SignOut();
}

void TDemoMainForm::LogChange(const std::string& what, const std::string& name) {
  WebApplication()->ServerController()->Log("demo: " + SecurityManager->UserName() + " " + what +
                                            " '" + name + "'");
}

void TDemoMainForm::SecurityDlgUserAdded(TObject*, std::string UserName) {
  LogChange("added user", UserName);
}
void TDemoMainForm::SecurityDlgUserEdited(TObject*, std::string UserName) {
  LogChange("edited user", UserName);
}
void TDemoMainForm::SecurityDlgUserDeleted(TObject*, std::string UserName) {
  LogChange("removed user", UserName);
}
void TDemoMainForm::SecurityDlgGroupAdded(TObject*, std::string GroupName) {
  LogChange("added group", GroupName);
}
void TDemoMainForm::SecurityDlgGroupEdited(TObject*, std::string GroupName) {
  LogChange("edited group", GroupName);
}
void TDemoMainForm::SecurityDlgGroupDeleted(TObject*, std::string GroupName) {
  LogChange("removed group", GroupName);
}
