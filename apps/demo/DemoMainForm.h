// SPDX-License-Identifier: Apache-2.0
// TDemoMainForm, the demo's main page after sign-in: who is signed in, the Security Settings and
// Form Policy buttons (hidden by a form policy from users without the administration permission),
// Change Password and Sign Out.
// It carries the session's database connection, datasets and security manager (its form file);
// the connection borrows from the server's pool (DemoSettings) and the tables stay closed until a
// page needs their rows, so a signed-in session holds no connection and no rows of its own.
//
// Rights follow the database: from sign-in on, every request of the session first checks that
// the user is still enabled and has the password they signed in with (otherwise the session is
// signed out with the reason), then enforces the page's stored policies as they are now. Pages
// opened through a permission (Security Settings) close when it is revoked.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <kalvo/admin/uIWSecDlg.h>
#include <kalvo/core-contract/FormPolicy.h>
#include <kalvo/core-contract/SecondFactor.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/password/uIWChangePasswordDlg.h>
#include <kalvo/platform/classes/FormGuard.h>
#include <kalvo/platform/db/SqlConnection.h>
#include <kalvo/platform/web/Web.h>
#include <kalvo/policy/uIWFormPolicyDlg.h>

class TDemoMainForm : public TIWAppForm {
  KALVO_CLASS(TDemoMainForm, TIWAppForm)

  // Created by the sign-in page, which then signs in through SecurityManager and shows the page
  // only when that succeeded (SignedIn first).
  explicit TDemoMainForm(TComponent* AOwner);

  TSQLConnection* Connection = nullptr;
  TSQLTable *tbUsers = nullptr, *tbUserPermissions = nullptr, *tbPermissions = nullptr;
  TSQLTable *tbGroups = nullptr, *tbGroupPermissions = nullptr, *tbGroupMembers = nullptr;
  TDataSource *dsUsers = nullptr, *dsUserPermissions = nullptr, *dsPermissions = nullptr;
  TDataSource *dsGroups = nullptr, *dsGroupPermissions = nullptr, *dsGroupMembers = nullptr;
  TvexSecurityManager* SecurityManager = nullptr;
  TvexIWSecurityDlg* SecurityDlg = nullptr;
  TvexIWChangePasswordDlg* ChangePasswordDlg = nullptr;
  TvexFormPolicy* FormPolicy = nullptr;
  TvexIWFormPolicyDlg* FormPolicyDlg = nullptr;
  TIWRegion* IWRegion2 = nullptr;
  TIWImageFile* IWImageFile1 = nullptr;
  TIWLabel* lbTitle = nullptr;
  TIWRegion* IWRegion1 = nullptr;
  TIWLabel* lbUser = nullptr;
  TIWLabel* lbHint = nullptr;
  TIWButton* btSecurity = nullptr;
  TIWButton* btFormPolicy = nullptr;
  TIWButton* btSignOut = nullptr;
  TIWButton* btChangePassword = nullptr;
  TIWButton* btImport = nullptr;
  // Shown with btSecurity (the administration permission's policy); opens Who Has Access.
  TIWButton* btWhoHasAccess = nullptr;
  // Opens the Second Factor page (shown when the server has a second factor key).
  TIWButton* btSecondFactor = nullptr;
  // The session's second factor (DemoSecondFactor.h) when the server has a key; the manager
  // points at it for the Edit User page. Destroyed before the manager (a member, not a component).
  std::unique_ptr<TvexSecondFactor> SecondFactor;
  // The stamp of the confirmed second factor the session signed in with ("" none), when it was
  // last compared, and whether the user is known to have one (so the requirement stops asking).
  std::string SecondFactorStamp;
  std::chrono::steady_clock::time_point SecondFactorCheckedAt{};
  bool SecondFactorSetUp = false;

  // Called by the sign-in page once SecurityManager signed the user in: installs the session's
  // request hook and permission check, and enforces the page's policies.
  void SignedIn();
  // The session's main page while signed in, nullptr otherwise.
  static TDemoMainForm* Of(TIWApplication* Application);
  // When the session's record (DemoSessions.h) was last looked at, and the credential digest it
  // holds.
  std::chrono::steady_clock::time_point RecordCheckedAt{};
  std::string RecordedDigest;
  // Ends the session here and in the records, with `why` as the page message.
  static constexpr const char* kEndedElsewhereMessage =
      "You were signed out. Please sign in again.";

  void IWAppFormCreate(TObject* Sender);
  // The hint speaks of Security Settings: it shows only while the button does.
  void IWAppFormRender(TObject* Sender);
  void btSecurityClick(TObject* Sender);
  // Opens the import and export page, only for a holder of the administration permission.
  void btImportClick(TObject* Sender);
  void btWhoHasAccessClick(TObject* Sender);
  // Opens the form policy designer for this page, only for a holder of the administration
  // permission (checked here too: a policy that was deleted or emptied must not open it to all).
  void btFormPolicyClick(TObject* Sender);
  // Offers the page's controls only: the connection, tables and sources are nothing to govern.
  void FormPolicyDlgFilterComponent(TObject* Sender, TComponent* AComponent, bool& Allow);
  void btSignOutClick(TObject* Sender);
  void btChangePasswordClick(TObject* Sender);
  void btSecondFactorClick(TObject* Sender);
  void SecurityDlgUserAdded(TObject* Sender, std::string UserName);
  void SecurityDlgUserEdited(TObject* Sender, std::string UserName);
  void SecurityDlgUserDeleted(TObject* Sender, std::string UserName);
  void SecurityDlgGroupAdded(TObject* Sender, std::string GroupName);
  void SecurityDlgGroupEdited(TObject* Sender, std::string GroupName);
  void SecurityDlgGroupDeleted(TObject* Sender, std::string GroupName);

 private:
  static void FollowSecurityModel(TIWApplication* Application);
  // A user whose record says "must change the password" gets the change password page as a step
  // after sign-in (TIWApplication::AddPendingStep): nothing else of the session answers until the
  // password is changed, which clears the flag.
  static void RequirePasswordChange(TIWApplication* app);
  void LogChange(const std::string& what, const std::string& name);
};

// Shows Security Settings to a group manager at every request, after the form policy hid it (it
// is a guard of the main page, owned by it and created after the form file's components).
class TDemoManagerEntry : public TComponent, public IFormRequestGuard {
 public:
  explicit TDemoManagerEntry(TDemoMainForm* Form);
  void FormRequest(TComponent* Form) override;

 private:
  TDemoMainForm* FForm;
};
