// SPDX-License-Identifier: Apache-2.0
// The change password dialog component and its page, driven in-process: a user table in memory,
// a security manager with cheap hashing and its own throttle, and a session whose main form is an
// empty page.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <kalvo/core-contract/LoginThrottle.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/password/uIWChangePasswordDlg.h>
#include <kalvo/password/uIWChangePasswordForm.h>
#include <kalvo/platform/classes/Rtti.h>
#include <kalvo/platform/db/internal/MemDataSet.h>
#include <kalvo/platform/web/TestDriver.h>
#include <kalvo/platform/web/Web.h>

namespace {

constexpr const char* kOldPassword = "old secret 1";

class ChangePasswordTest : public ::testing::Test {
 protected:
  ChangePasswordTest() : Owner(new TComponent(nullptr)) {
    Users = new TMemDataSet(Owner.get());
    Users->AddField("UserName", ftString);
    Users->AddField("Password", ftString);
    auto* source = new TDataSource(Owner.get());
    source->SetDataSet(Users);
    Manager = new TvexSecurityManager(Owner.get());
    Manager->SetPasswordOpsLimit(1);
    Manager->SetPasswordMemLimitKiB(8);
    Manager->SetLoginThrottle(&Throttle);
    Manager->SetMaxFailedLogins(3);
    Manager->UserBindary()->SetDataSource(source);
    Manager->UserBindary()->SetUserNameField("UserName");
    Manager->UserBindary()->SetPasswordField("Password");
    Users->Open();
    Users->Append();
    Users->FieldByName("UserName")->SetAsString("alice");
    Users->FieldByName("Password")->SetAsString(Manager->HashPassword(kOldPassword));
    Users->Post();
    EXPECT_TRUE(Manager->Login("alice", kOldPassword));

    Dialog = new TvexIWChangePasswordDlg(Owner.get());
    Dialog->SetSecurityManager(Manager);
    Server.SetLogSink([](const std::string&) {});
    Server.SetMainFormFactory([] { return new TIWAppForm(nullptr); });
    Driver.Start();
  }

  // Runs Execute inside a request and loads the page as the browser would.
  TIWChangePasswordForm* Open() {
    Driver.Run([&] { EXPECT_FALSE(Dialog->Execute()); });
    Driver.Render();
    return Page();
  }
  TIWChangePasswordForm* Page() const { return Driver.ActiveForm<TIWChangePasswordForm>(); }
  void Type(const std::string& current, const std::string& typed, const std::string& confirm) {
    Driver.SetValue("edCurrentPassword", current);
    Driver.SetValue("edNewPassword", typed);
    Driver.SetValue("edConfirmPassword", confirm);
  }
  std::string StoredHash() {
    Users->First();
    return Users->FieldByName("Password")->AsString();
  }
  bool StoredHashVerifies(const std::string& clear) {
    return Manager->Hasher().Verify(StoredHash(), clear);
  }

  std::unique_ptr<TComponent> Owner;
  TMemDataSet* Users;
  TvexLoginThrottle::TClock::time_point Now{};
  TvexLoginThrottle Throttle{[this] { return Now; }};
  TvexSecurityManager* Manager;
  TvexIWChangePasswordDlg* Dialog;
  TIWServerController Server;
  TIWTestDriver Driver{Server};
};

TEST_F(ChangePasswordTest, NewComponentPublishesItsPropertiesInOrderWithInitialValues) {
  TvexIWChangePasswordDlg fresh(nullptr);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"SecurityManager", ""},
      {"TitleCaption", "Change Password"},
      {"CurrentPasswordCaption", "Current password:"},
      {"NewPasswordCaption", "New password:"},
      {"ConfirmPasswordCaption", "Confirm password"},
      {"OKButtonCaption", "OK"},
      {"CancelButtonCaption", "Cancel"},
      {"LayoutMgr", ""}};
  const std::vector<TPropInfo>& props = TvexIWChangePasswordDlg::StaticClassInfo().Properties;
  ASSERT_EQ(props.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(props[i].Name, expected[i].first);
    EXPECT_EQ(GetPropValue(&fresh, expected[i].first), expected[i].second);
  }
  EXPECT_EQ(fresh.SecurityManager(), nullptr);
  EXPECT_EQ(fresh.LayoutMgr(), nullptr);
}

TEST_F(ChangePasswordTest, ExecuteWithoutSecurityManagerRaisesAndShowsNothing) {
  Dialog->SetSecurityManager(nullptr);
  TIWAppForm* before = Driver.ActiveForm();
  try {
    Driver.Run([&] { Dialog->Execute(); });
    FAIL() << "Execute did not raise";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "You must specify a Security Controller");
  }
  EXPECT_EQ(Driver.ActiveForm(), before);
  EXPECT_EQ(Driver.Application()->Forms().size(), 1u);
}

TEST_F(ChangePasswordTest, ExecuteShowsThePageWithTheComponentsCaptionsAndEmptyBoxes) {
  TIWChangePasswordForm* page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->lbCurrentPassword->Caption(), "Current password:");
  EXPECT_EQ(page->lbNewPassword->Caption(), "New password:");
  EXPECT_EQ(page->lbConfirmPassword->Caption(), "Confirm password");
  EXPECT_EQ(page->btOK->Caption(), "OK");
  EXPECT_EQ(page->btCancel->Caption(), "Cancel");
  EXPECT_EQ(page->lbFormPolicy->Caption(), "Change Password");
  EXPECT_EQ(page->lbMessage->Caption(), "");
  for (TIWEdit* ed : {page->edCurrentPassword, page->edNewPassword, page->edConfirmPassword}) {
    SCOPED_TRACE(ed->Name());
    EXPECT_EQ(ed->Text(), "");
    EXPECT_TRUE(ed->PasswordPrompt());
  }
  EXPECT_EQ(Driver.Title(), "Change Password");
  EXPECT_EQ(page->FSecurityManager, Manager);
  EXPECT_EQ(page->LayoutMgr(), nullptr);
  const TIWInternalFile* image = TIWServerController::FindInternalFile("/files/permission.gif");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->ResourceName, "IW_GFX_permission");
}

TEST_F(ChangePasswordTest, CaptionsAndLayoutComeFromThePropertiesAtEachExecute) {
  TIWContainerLayout layout(nullptr);
  Dialog->SetTitleCaption("Passwort ändern");
  Dialog->SetCurrentPasswordCaption("Altes Passwort:");
  Dialog->SetNewPasswordCaption("Neues Passwort:");
  Dialog->SetConfirmPasswordCaption("Wiederholen <b>");
  Dialog->SetOKButtonCaption("Ändern");
  Dialog->SetCancelButtonCaption("Abbrechen");
  Dialog->SetLayoutMgr(&layout);
  TIWChangePasswordForm* page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->lbCurrentPassword->Caption(), "Altes Passwort:");
  EXPECT_EQ(page->lbNewPassword->Caption(), "Neues Passwort:");
  EXPECT_EQ(page->lbConfirmPassword->Caption(), "Wiederholen <b>");
  EXPECT_EQ(page->btOK->Caption(), "Ändern");
  EXPECT_EQ(page->btCancel->Caption(), "Abbrechen");
  EXPECT_EQ(Driver.Title(), "Passwort ändern");
  EXPECT_EQ(page->lbFormPolicy->Caption(), "Change Password");
  EXPECT_EQ(page->LayoutMgr(), &layout);
  EXPECT_NE(Driver.Html().find("Wiederholen &lt;b&gt;"), std::string::npos);

  // A later change of the component shows on the next page only.
  Driver.Click("btCancel");
  Dialog->SetConfirmPasswordCaption("Noch einmal");
  page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->lbConfirmPassword->Caption(), "Noch einmal");
  Driver.Click("btCancel");  // the layout manager goes before the page would
}

TEST_F(ChangePasswordTest, RightCurrentPasswordStoresExactlyTheTypedTextAndCloses) {
  TIWAppForm* before = Driver.ActiveForm();
  ASSERT_NE(Open(), nullptr);
  const std::string typed = "  new pässword 2 ";
  Type(kOldPassword, typed, typed);
  Driver.Click("btOK");
  EXPECT_FALSE(Driver.Refused());
  EXPECT_EQ(Driver.PageMessage(), "");
  EXPECT_EQ(Driver.ActiveForm(), before);
  EXPECT_TRUE(StoredHashVerifies(typed));
  EXPECT_FALSE(StoredHashVerifies("new pässword 2"));
  EXPECT_FALSE(StoredHashVerifies(kOldPassword));
  Manager->Logout();
  EXPECT_TRUE(Manager->Login("alice", typed));
}

TEST_F(ChangePasswordTest, RefusedOkKeepsThePageWithAMessageAndChangesNothing) {
  struct Case {
    const char* name;
    std::string current, typed, confirm, message;
  };
  const std::vector<Case> cases = {
      {"wrong current password", "old secret 2", "new secret 1", "new secret 1",
       "The current password is not correct."},
      {"empty current password", "", "new secret 1", "new secret 1",
       "The current password is not correct."},
      {"confirmation differs", kOldPassword, "new secret 1", "new secret 2",
       "The new password and its confirmation are not the same."},
      {"too short", kOldPassword, "short", "short",
       "The password must be at least 8 characters long."},
      {"empty new password", kOldPassword, "", "",
       "The password must be at least 8 characters long."},
      {"the current password again", kOldPassword, kOldPassword, kOldPassword,
       "The new password must be different from the current one."},
  };
  const std::string stored = StoredHash();
  TIWChangePasswordForm* page = Open();
  ASSERT_NE(page, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Type(c.current, c.typed, c.confirm);
    Driver.Click("btOK");
    EXPECT_FALSE(Driver.Refused());
    ASSERT_EQ(Page(), page);
    EXPECT_EQ(page->lbMessage->Caption(), c.message);
    EXPECT_EQ(page->edCurrentPassword->Text(), "");
    EXPECT_EQ(page->edNewPassword->Text(), "");
    EXPECT_EQ(page->edConfirmPassword->Text(), "");
    EXPECT_EQ(StoredHash(), stored);
    EXPECT_NE(Driver.Html().find(c.message), std::string::npos);
    for (const std::string& secret : {c.current, c.typed, c.confirm}) {
      if (secret.empty()) continue;
      EXPECT_EQ(Driver.Html().find(secret), std::string::npos) << secret;
    }
    Throttle.RecordSuccess("alice");  // each case on its own; the lock has a test of its own
  }
}

TEST_F(ChangePasswordTest, WrongCurrentPasswordsCountTowardsTheSignInLock) {
  ASSERT_NE(Open(), nullptr);
  for (int i = 0; i < 3; ++i) {
    Type("guess " + std::to_string(i), "new secret 1", "new secret 1");
    Driver.Click("btOK");
  }
  EXPECT_TRUE(Throttle.IsLocked("alice"));
  // While locked even the right password is refused, and sign-in is locked as well.
  Type(kOldPassword, "new secret 1", "new secret 1");
  Driver.Click("btOK");
  ASSERT_NE(Page(), nullptr);
  EXPECT_EQ(Page()->lbMessage->Caption(), "The current password is not correct.");
  EXPECT_TRUE(StoredHashVerifies(kOldPassword));
  Manager->Logout();
  EXPECT_FALSE(Manager->Login("alice", kOldPassword));
}

TEST_F(ChangePasswordTest, CancelClosesAndNeverChangesThePassword) {
  TIWAppForm* before = Driver.ActiveForm();
  const std::string stored = StoredHash();
  ASSERT_NE(Open(), nullptr);
  Type(kOldPassword, "new secret 1", "new secret 1");
  Driver.Click("btCancel");
  EXPECT_FALSE(Driver.Refused());
  EXPECT_EQ(Driver.ActiveForm(), before);
  EXPECT_EQ(StoredHash(), stored);
  EXPECT_FALSE(Throttle.IsLocked("alice"));
}

TEST_F(ChangePasswordTest, PageKeepsTheManagerItWasGiven) {
  ASSERT_NE(Open(), nullptr);
  Dialog->SetSecurityManager(nullptr);
  Type(kOldPassword, "new secret 1", "new secret 1");
  Driver.Click("btOK");
  EXPECT_EQ(Page(), nullptr);
  EXPECT_TRUE(StoredHashVerifies("new secret 1"));
}

TEST_F(ChangePasswordTest, DestroyingTheManagerOnTheSameOwnerEmptiesTheReference) {
  delete Manager;
  EXPECT_EQ(Dialog->SecurityManager(), nullptr);
  try {
    Driver.Run([&] { Dialog->Execute(); });
    FAIL() << "Execute did not raise";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "You must specify a Security Controller");
  }
  EXPECT_EQ(Page(), nullptr);
}

}  // namespace
