// SPDX-License-Identifier: Apache-2.0
// The security manager's and the form policy's component editors, the Policies editor, the core's
// two desktop dialogs they open, and the package's registration. Offscreen; every modal dialog is
// answered through the desktop layer's modal hook after working its controls.
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/design/PackageRegistration.h"
#include <kalvo/core-contract/FormPolicy.h>
#include <kalvo/core-contract/GroupBindary.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/core-contract/desktop/FormPolicyDlg.h>
#include <kalvo/core-contract/desktop/PermissionsDlg.h>
#include <kalvo/design/uIWFormPolicyDesignerProp.h>
#include <kalvo/design/uIWSecuReg.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/db/DataSet.h>
#include <kalvo/platform/db/SqlConnection.h>
#include <kalvo/platform/db/internal/MemDataSet.h>
#include <kalvo/platform/desktop/Desktop.h>
#include <kalvo/platform/desktop/Forms.h>
#include <kalvo/platform/desktop/TreeView.h>
#include <kalvo/platform/ide/Designer.h>
#include <kalvo/platform/ide/Registry.h>

// A dataset that counts its openings and can be told to fail opening.
class TCountingDataSet : public TMemDataSet {
  KALVO_CLASS(TCountingDataSet, TMemDataSet)
  explicit TCountingDataSet(TComponent* AOwner) : TMemDataSet(AOwner) {}
  int Opens = 0;
  bool FailOpen = false;

 protected:
  void InternalOpen() override {
    if (FailOpen) throw EDatabaseError(Name() + ": cannot open");
    ++Opens;
    TMemDataSet::InternalOpen();
  }
};
KALVO_PUBLISH(TCountingDataSet) {}

// A button class of its own: its class node gets the picture of "any other class".
class TMyButton : public TButton {
  KALVO_CLASS(TMyButton, TButton)
  explicit TMyButton(TComponent* AOwner) : TButton(AOwner) {}
};
KALVO_PUBLISH(TMyButton) {}

// A manager class of its own, so that probe editors registered for it touch no other test.
class TProbeManager : public TvexSecurityManager {
  KALVO_CLASS(TProbeManager, TvexSecurityManager)
  explicit TProbeManager(TComponent* AOwner) : TvexSecurityManager(AOwner) {}
};
KALVO_PUBLISH(TProbeManager) {}

namespace {

std::vector<std::string> gProbeEdits;

class TProbeProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  void Edit() override { gProbeEdits.push_back(GetName()); }
};

void RegisterOnce() {
  static bool done = [] {
    RegisterPackageOnce();
    const auto probe = PropertyEditorClass<TProbeProperty>("TProbeProperty");
    RegisterPropertyEditor("TvexPermissionBindary", &TProbeManager::StaticClassInfo(),
                           "PermissionBindary", probe);
    RegisterPropertyEditor("string", &TProbeManager::StaticClassInfo(), "Version", probe);
    return true;
  }();
  (void)done;
}

struct THook {
  explicit THook(TModalHook h) { SetModalHook(std::move(h)); }
  ~THook() { SetModalHook({}); }
};

class TCountingDesigner : public TFormDesigner {
 public:
  using TFormDesigner::TFormDesigner;
  void Modified() override {
    ++Marks;
    TFormDesigner::Modified();
  }
  int Marks = 0;
};

std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no exception)";
}

// ---- the security manager's editor, on six counting in-memory datasets

class SecManEditorTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterOnce();
    root.SetName("MainForm");
    manager = new TvexSecurityManager(&root);
    manager->SetName("SecurityManager");
    const std::vector<std::vector<std::string>> fields{
        {"login", "full", "pwd"}, {"login", "perm"}, {"grp", "descr"},
        {"grp", "perm"},          {"login", "grp"},  {"perm", "item", "action", "form"}};
    for (std::size_t i = 0; i < 6; ++i) {
      auto* ds = new TCountingDataSet(&root);
      ds->SetName("ds" + std::to_string(i + 1));
      for (const std::string& f : fields[i]) ds->AddField(f, ftString);
      auto* src = new TDataSource(&root);
      src->SetDataSet(ds);
      datasets.push_back(ds);
      sources.push_back(src);
      Binding(i)->SetDataSource(src);
    }
    TvexUserBindary* u = manager->UserBindary();
    u->SetUserNameField("login");
    u->SetFullNameField("full");
    u->SetPasswordField("pwd");
    u->UserPermissions()->SetUserNameField("login");
    u->UserPermissions()->SetPermissionField("perm");
    TvexGroupBindary* g = manager->GroupBindary();
    g->SetGroupNameField("grp");
    g->SetGroupDescriptionField("descr");
    g->GroupPermissions()->SetGroupNameField("grp");
    g->GroupPermissions()->SetPermissionField("perm");
    g->GroupMembershipBindary()->SetUserNameField("login");
    g->GroupMembershipBindary()->SetGroupNameField("grp");
    manager->PermissionBindary()->SetPermissionField("perm");
  }
  TvexBindary* Binding(std::size_t i) {
    switch (i) {
      case 0:
        return manager->UserBindary();
      case 1:
        return manager->UserBindary()->UserPermissions();
      case 2:
        return manager->GroupBindary();
      case 3:
        return manager->GroupBindary()->GroupPermissions();
      case 4:
        return manager->GroupBindary()->GroupMembershipBindary();
      default:
        return manager->PermissionBindary();
    }
  }
  std::unique_ptr<TComponentEditor> Editor() {
    return CreateComponentEditor(DesignRegistry(), manager, &designer);
  }
  std::vector<bool> ActiveStates() const {
    std::vector<bool> out;
    for (TDataSet* d : datasets) out.push_back(d->Active());
    return out;
  }

  TComponent root{nullptr};
  TCountingDesigner designer{&root};
  TvexSecurityManager* manager = nullptr;
  std::vector<TCountingDataSet*> datasets;
  std::vector<TDataSource*> sources;
};

TEST_F(SecManEditorTest, VerbsAndTheEditorClass) {
  auto e = Editor();
  EXPECT_NE(dynamic_cast<TvexSecManEditor*>(e.get()), nullptr);
  EXPECT_EQ(e->GetVerbCount(), 1);
  EXPECT_EQ(e->GetVerb(0), "Edit Permissions...");
  EXPECT_EQ(e->GetVerb(1), "");
  EXPECT_EQ(e->GetVerb(-1), "");
}

TEST_F(SecManEditorTest, TheFirstMissingSourceOrDataSetIsNamedAndNothingOpens) {
  const char* names[] = {"UserBindary",
                         "UserBindary.UserPermissions",
                         "GroupBindary",
                         "GroupBindary.GroupPermissions",
                         "GroupBindary.GroupMembershipBindary",
                         "PermissionBindary"};
  for (std::size_t i = 0; i < 6; ++i) {
    for (bool noDataSet : {false, true}) {
      SCOPED_TRACE(std::string(names[i]) + (noDataSet ? " without dataset" : " without source"));
      if (noDataSet)
        sources[i]->SetDataSet(nullptr);
      else
        Binding(i)->SetDataSource(nullptr);
      // A later binding missing too changes nothing: the first one is reported.
      if (i + 1 < 6) Binding(5)->SetDataSource(nullptr);
      const std::string expected =
          noDataSet ? std::string(
                          "You must specify a DataSet for the DataSource of the "
                          "SecurityManager's ") +
                          names[i] + "."
                    : std::string("You must specify a DataSource for the SecurityManager's ") +
                          names[i] + ".";
      int shown = 0;
      THook hook([&](TForm&) { return ++shown, mrOk; });
      for (int path = 0; path < 3; ++path) {
        auto e = Editor();
        EXPECT_EQ(Message([&] {
                    if (path == 0) e->ExecuteVerb(0);
                    if (path == 1) e->ExecuteVerb(1);
                    if (path == 2) e->Edit();  // the double-click
                  }),
                  expected);
      }
      EXPECT_EQ(shown, 0);
      EXPECT_EQ(designer.Marks, 0);
      for (TCountingDataSet* d : datasets) EXPECT_EQ(d->Opens, 0) << d->Name();
      Binding(i)->SetDataSource(sources[i]);
      sources[i]->SetDataSet(datasets[i]);
      Binding(5)->SetDataSource(sources[5]);
    }
  }
}

TEST_F(SecManEditorTest, EditOpensAllSixAndRestoresEachOnesState) {
  datasets[0]->Open();
  std::vector<bool> during;
  TvexSecurityManager* shownWith = nullptr;
  THook hook([&](TForm& f) {
    during = ActiveStates();
    shownWith = dynamic_cast<TfrmPermissionsDlg&>(f).SecurityManager();
    return mrOk;
  });
  Editor()->ExecuteVerb(0);
  EXPECT_EQ(during, std::vector<bool>(6, true));
  EXPECT_EQ(shownWith, manager);
  EXPECT_EQ(ActiveStates(), (std::vector<bool>{true, false, false, false, false, false}));
  EXPECT_EQ(datasets[0]->Opens, 1);  // already open: not reopened
  EXPECT_EQ(designer.Marks, 1);      // also when nothing was changed in the dialog
}

TEST_F(SecManEditorTest, OtherVerbsValidateButOpenNothing) {
  int shown = 0;
  THook hook([&](TForm&) { return ++shown, mrOk; });
  Editor()->ExecuteVerb(1);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(designer.Marks, 0);
  for (TCountingDataSet* d : datasets) EXPECT_EQ(d->Opens, 0);
}

TEST_F(SecManEditorTest, ADataSetThatFailsToOpenPropagatesAfterTheOthersAreClosed) {
  datasets[3]->FailOpen = true;
  datasets[5]->Open();
  int shown = 0;
  THook hook([&](TForm&) { return ++shown, mrOk; });
  EXPECT_EQ(Message([&] { Editor()->ExecuteVerb(0); }), "ds4: cannot open");
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(designer.Marks, 0);
  EXPECT_EQ(ActiveStates(), (std::vector<bool>{false, false, false, false, false, true}));
}

TEST_F(SecManEditorTest, AnErrorInsideTheDialogPropagatesWithTheDataSetsRestored) {
  THook hook([&](TForm&) -> int { throw Exception("dialog broke"); });
  EXPECT_EQ(Message([&] { Editor()->ExecuteVerb(0); }), "dialog broke");
  EXPECT_EQ(ActiveStates(), std::vector<bool>(6, false));
  EXPECT_EQ(designer.Marks, 0);
}

// The default edit visits the properties in declaration order; the editor's hook stops the visit
// at PermissionBindary (any letter case), so the later Version is never offered.
class TDefaultEditOf : public TvexSecManEditor {
 public:
  using TvexSecManEditor::TvexSecManEditor;
  void DefaultEdit() { TDefaultEditor::Edit(); }
};

TEST_F(SecManEditorTest, EditPropertyRunsPermissionBindarysEditorAndEndsTheVisit) {
  TProbeManager probe(&root);
  gProbeEdits.clear();
  TDefaultEditOf(&probe, &designer).DefaultEdit();
  EXPECT_EQ(gProbeEdits, std::vector<std::string>{"PermissionBindary"});
}

// ---- the live database: the default schema on a temporary SQLite file

class LiveFixture : public testing::Test {
 protected:
  void SetUp() override {
    RegisterOnce();
    ASSERT_GE(sodium_init(), 0);
    file = (std::filesystem::temp_directory_path() /
            ("kalvo-editors-" + std::to_string(::getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name() + ".db"))
               .string();
    std::filesystem::remove(file);
    root.SetName("MainForm");
    connection = new TSQLConnection(&data);
    connection->SetDriver("sqlite");
    connection->SetConnectionString(file);
    kalvo::core::CreateSecuritySchema(connection);
    manager = new TvexSecurityManager(&root);
    manager->SetName("SecurityManager");
    manager->SetPasswordOpsLimit(1);
    manager->SetPasswordMemLimitKiB(8);
    Connect();
    policy = new TvexFormPolicy(&root);
    policy->SetName("FormPolicy");
    policy->SetSecurityManager(manager);
  }
  void TearDown() override {
    delete policy;
    delete manager;
    data.DestroyComponents();
    std::filesystem::remove(file);
  }
  // The running program's wiring, guards included; design time connects the tables of the form.
  virtual void Connect() { tables = kalvo::core::WireSecurityManager(manager, connection, &data); }
  TDataSet* Perms() { return manager->PermissionBindary()->DataSet(); }
  // "name|item|action|form" of a stored permission, "" when there is none.
  std::string StoredPermission(const std::string& name) {
    TvexPermissionBindary* p = manager->PermissionBindary();
    kalvo::core::TOpenGuard open(p->DataSet());
    if (!p->Locate(name)) return "";
    auto text = [&](const std::string& f) { return p->DataSet()->FieldByName(f)->AsString(); };
    return name + "|" + text(p->ItemField()) + "|" + text(p->ActionField()) + "|" +
           text(p->FormNameField());
  }

  std::string file;
  TComponent data{nullptr};
  TComponent root{nullptr};
  TCountingDesigner designer{&root};
  TSQLConnection* connection = nullptr;
  TvexSecurityManager* manager = nullptr;
  TvexFormPolicy* policy = nullptr;
  kalvo::core::TvexSecurityTables tables;
};

// ---- TfrmPermissionsDlg on the live datasets

class PermissionsDlgTest : public LiveFixture {
 protected:
  void SetUp() override {
    LiveFixture::SetUp();
    kalvo::core::AddUser(manager, "admin", "Administrator", "admin-password-1");
    kalvo::core::AddPermissionRecord(manager, "Reports");
    dlg.reset(new TfrmPermissionsDlg(nullptr));
    dlg->SetSecurityManager(manager);
  }
  void TearDown() override {
    dlg.reset();
    LiveFixture::TearDown();
  }
  static std::vector<std::string> Texts(TTreeView* t) {
    std::vector<std::string> out;
    for (int i = 0; i < t->Items()->Count(); ++i)
      out.push_back(std::string(t->Items()->Item(i)->Level(), '-') + t->Items()->Item(i)->Text());
    return out;
  }
  static void Pick(TTreeView* t, const std::string& text, const std::string& parent = "") {
    for (int i = 0; i < t->Items()->Count(); ++i) {
      TTreeNode* n = t->Items()->Item(i);
      if (n->Text() == text && (n->Parent() ? n->Parent()->Text() : "") == parent)
        return t->Select(n);
    }
    FAIL() << "no node " << text;
  }
  std::string StoredHash(const std::string& user) {
    TvexUserBindary* u = manager->UserBindary();
    if (!u->Locate(user)) return "(none)";
    return u->DataSet()->FieldByName(u->PasswordField())->AsString();
  }
  void TypeUser(const std::string& name, const std::string& pwd, const std::string& verify) {
    dlg->edUserName->SetText(name);
    dlg->edFullName->SetText(name + " full");
    dlg->edPassword->SetText(pwd);
    dlg->edVerify->SetText(verify);
  }
  std::unique_ptr<TfrmPermissionsDlg> dlg;
};

TEST_F(PermissionsDlgTest, TreesShowTheDataSets) {
  EXPECT_EQ(Texts(dlg->tvUsers), std::vector<std::string>{"admin"});
  EXPECT_EQ(Texts(dlg->tvPermissions), std::vector<std::string>{"Reports"});
  EXPECT_EQ(dlg->ilImages->Count(), 4);
  EXPECT_TRUE(dlg->edPassword->PasswordMode());
  EXPECT_TRUE(dlg->edVerify->PasswordMode());
}

TEST_F(PermissionsDlgTest, AddingAUserFollowsThePasswordRules) {
  struct TCase {
    std::string Name, Password, Verify, Message;
    bool Stored;
  };
  const std::vector<TCase> cases{
      {"", "good-password", "good-password", "Type a user name.", false},
      {"carol", "good-password", "typo-password", "The password and its verification do not match.",
       false},
      {"carol", "short", "short", "The password must be at least 8 characters long.", false},
      {"admin", "good-password", "good-password", "There is already a user named 'admin'.", false},
      {"carol", "good-password", "good-password", "User 'carol' added.", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name + "/" + c.Password + "/" + c.Verify);
    const std::string adminHash = StoredHash("admin");
    TypeUser(c.Name, c.Password, c.Verify);
    dlg->btAddUser->Click();
    EXPECT_EQ(dlg->lbMessage->Caption(), c.Message);
    EXPECT_EQ(dlg->edPassword->Text(), "");  // the typed secret is not kept
    EXPECT_EQ(dlg->edVerify->Text(), "");
    EXPECT_EQ(StoredHash("admin"), adminHash);
    EXPECT_EQ(StoredHash("carol") != "(none)", c.Stored);
  }
  const std::string hash = StoredHash("carol");
  EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
  EXPECT_TRUE(manager->Hasher().Verify(hash, "good-password"));
  EXPECT_EQ(Texts(dlg->tvUsers), (std::vector<std::string>{"admin", "carol"}));
  // The new user is selected, so a following grant goes to them.
  ASSERT_NE(dlg->tvUsers->Selected(), nullptr);
  EXPECT_EQ(dlg->tvUsers->Selected()->Text(), "carol");
  // A refused action keeps what was typed.
  TypeUser("dave", "good-password", "other-password");
  dlg->btAddUser->Click();
  EXPECT_EQ(dlg->edUserName->Text(), "dave");
  EXPECT_EQ(dlg->tvUsers->Selected()->Text(), "carol");
  TvexUserBindary* u = manager->UserBindary();
  ASSERT_TRUE(u->Locate("carol"));
  EXPECT_EQ(u->DataSet()->FieldByName(u->FullNameField())->AsString(), "carol full");
  EXPECT_EQ(u->DataSet()->FieldByName(u->AccessCountField())->AsInteger(), 0);
  EXPECT_TRUE(manager->Login("carol", "good-password"));
}

TEST_F(PermissionsDlgTest, AWeakPasswordIsRefusedWithPwqualitysReasonWhenTheManagerAsksForQuality) {
  manager->SetMinPasswordQuality(50);
  struct TCase {
    std::string Password, Message;
  };
  const std::vector<TCase> cases{
      {"password1", "The password fails the dictionary check - it is based on a dictionary word."},
      {"abcdefgh", "The password fails the dictionary check - it is too simplistic/systematic."},
      {"good-password", "User 'carol' added."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Password);
    TypeUser("carol", c.Password, c.Password);
    dlg->btAddUser->Click();
    EXPECT_EQ(dlg->lbMessage->Caption(), c.Message);
  }
  Pick(dlg->tvUsers, "carol");
  const std::string before = StoredHash("carol");
  dlg->edPassword->SetText("password1");
  dlg->edVerify->SetText("password1");
  dlg->btSaveUser->Click();
  EXPECT_EQ(dlg->lbMessage->Caption(),
            "The password fails the dictionary check - it is based on a dictionary word.");
  EXPECT_EQ(StoredHash("carol"), before);
}

TEST_F(PermissionsDlgTest, SavingAUserKeepsOrReplacesTheHashAndNeverShowsIt) {
  const std::string before = StoredHash("admin");
  Pick(dlg->tvUsers, "admin");
  EXPECT_EQ(dlg->edUserName->Text(), "admin");
  EXPECT_EQ(dlg->edFullName->Text(), "Administrator");
  EXPECT_EQ(dlg->edPassword->Text(), "");
  dlg->edFullName->SetText("The Administrator");
  dlg->btSaveUser->Click();
  EXPECT_EQ(dlg->lbMessage->Caption(), "User 'admin' saved.");
  EXPECT_EQ(StoredHash("admin"), before);  // no password typed: the hash stays
  dlg->edPassword->SetText("new-password-2");
  dlg->edVerify->SetText("new-password-3");
  dlg->btSaveUser->Click();
  EXPECT_EQ(dlg->lbMessage->Caption(), "The password and its verification do not match.");
  EXPECT_EQ(StoredHash("admin"), before);
  dlg->edPassword->SetText("new-password-2");
  dlg->edVerify->SetText("new-password-2");
  dlg->btSaveUser->Click();
  EXPECT_TRUE(manager->Hasher().Verify(StoredHash("admin"), "new-password-2"));
  EXPECT_TRUE(manager->Login("admin", "new-password-2"));
}

TEST_F(PermissionsDlgTest, GrantAndRevokeOnEitherSideSayWhatIsMissingInTheSidesWords) {
  dlg->edGroupName->SetText("Staff");
  dlg->btAddGroup->Click();
  ASSERT_EQ(dlg->tvPermissions->Selected(), nullptr);
  struct TCase {
    std::string What;
    TTreeView* Tree;
    std::string Owner;
    TButton* Button;
    std::string Message;
  };
  const std::vector<TCase> cases{
      {"grant, no permission", dlg->tvUsers, "admin", dlg->btGrantUser,
       "Select a user and a permission."},
      {"grant, no permission", dlg->tvGroups, "Staff", dlg->btGrantGroup,
       "Select a group and a permission."},
      {"revoke, the owner itself", dlg->tvUsers, "admin", dlg->btRevokeUser,
       "Select a permission of a user."},
      {"revoke, the owner itself", dlg->tvGroups, "Staff", dlg->btRevokeGroup,
       "Select a permission of a group."},
  };
  auto grants = [&] {
    std::vector<std::string> out = Texts(dlg->tvUsers);
    for (const std::string& g : Texts(dlg->tvGroups)) out.push_back(g);
    return out;
  };
  const std::vector<std::string> before = grants();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What + " of " + c.Owner);
    dlg->lbMessage->SetCaption("");
    Pick(c.Tree, c.Owner);
    c.Button->Click();
    EXPECT_EQ(dlg->lbMessage->Caption(), c.Message);
    EXPECT_EQ(grants(), before);
  }
  Pick(dlg->tvGroups, "Staff");
  Pick(dlg->tvPermissions, "Reports");
  dlg->btGrantGroup->Click();
  EXPECT_EQ(dlg->lbMessage->Caption(), "Permission 'Reports' granted to 'Staff'.");
  dlg->btGrantGroup->Click();
  EXPECT_EQ(dlg->lbMessage->Caption(), "The group 'Staff' already holds 'Reports'.");
  Pick(dlg->tvGroups, "Reports", "Staff");
  dlg->btRevokeGroup->Click();
  EXPECT_EQ(dlg->lbMessage->Caption(), "Permission 'Reports' revoked from 'Staff'.");
}

TEST_F(PermissionsDlgTest, GrantsGroupsMembershipsAndPermissionsSaveAtOnce) {
  dlg->edGroupName->SetText("Staff");
  dlg->btAddGroup->Click();
  EXPECT_EQ(dlg->lbMessage->Caption(), "Group 'Staff' added.");
  dlg->btAddGroup->Click();
  EXPECT_EQ(dlg->lbMessage->Caption(), "There is already a group named 'Staff'.");
  dlg->edPermission->SetText("Audit");
  dlg->btAddPermission->Click();
  Pick(dlg->tvUsers, "admin");
  Pick(dlg->tvPermissions, "Reports");
  dlg->btGrantUser->Click();
  dlg->btGrantUser->Click();
  EXPECT_EQ(dlg->lbMessage->Caption(), "The user 'admin' already holds 'Reports'.");
  Pick(dlg->tvGroups, "Staff");
  Pick(dlg->tvPermissions, "Audit");
  dlg->btGrantGroup->Click();
  Pick(dlg->tvMembers, "Staff");
  dlg->btAddMember->Click();
  EXPECT_EQ(dlg->lbMessage->Caption(), "'admin' added to 'Staff'.");
  EXPECT_EQ(Texts(dlg->tvUsers), (std::vector<std::string>{"admin", "-Reports"}));
  EXPECT_EQ(Texts(dlg->tvGroups), (std::vector<std::string>{"Staff", "-Audit"}));
  EXPECT_EQ(Texts(dlg->tvMembers), (std::vector<std::string>{"Staff", "-admin"}));
  EXPECT_TRUE(manager->UserBindary()->UserPermissions()->Locate({"admin", "Reports"}));
  EXPECT_TRUE(manager->GroupBindary()->GroupMembershipBindary()->Locate({"admin", "Staff"}));

  Pick(dlg->tvUsers, "Reports", "admin");
  dlg->btRevokeUser->Click();
  Pick(dlg->tvMembers, "admin", "Staff");
  dlg->btRemoveMember->Click();
  Pick(dlg->tvPermissions, "Audit");
  dlg->btDeletePermission->Click();
  EXPECT_EQ(dlg->lbMessage->Caption(), "Permission 'Audit' deleted.");
  EXPECT_EQ(Texts(dlg->tvUsers), std::vector<std::string>{"admin"});
  EXPECT_EQ(Texts(dlg->tvGroups), std::vector<std::string>{"Staff"});
  EXPECT_EQ(Texts(dlg->tvMembers), std::vector<std::string>{"Staff"});
  EXPECT_EQ(Texts(dlg->tvPermissions), std::vector<std::string>{"Reports"});
  Pick(dlg->tvGroups, "Staff");
  dlg->btDeleteGroup->Click();
  EXPECT_FALSE(manager->GroupBindary()->Locate("Staff"));
  dlg->tvUsers->Select(nullptr);
  dlg->btDeleteUser->Click();
  EXPECT_EQ(dlg->lbMessage->Caption(), "Select the user to delete.");
}

TEST_F(PermissionsDlgTest, AManagerGuardedByItsWiringGetsNoSecondGuard) {
  // The wiring installed the guards; a handler put in their place stays the only one.
  TDataSet* groups = manager->GroupBindary()->DataSet();
  int posts = 0;
  groups->SetBeforePost([&posts](TDataSet*) { ++posts; });
  dlg.reset(new TfrmPermissionsDlg(nullptr));
  dlg->SetSecurityManager(manager);
  dlg->edGroupName->SetText("tab\there");
  dlg->btAddGroup->Click();
  EXPECT_EQ(dlg->lbMessage->Caption(), "Group 'tab\there' added.");
  EXPECT_EQ(posts, 1);
}

// ---- TfrmPermissionsDlg keeps the rules of the web pages

// The tables of a designed form: bound and opened as the design tool does, without any guard.
class GuardedDlgTest : public PermissionsDlgTest {
 protected:
  void Connect() override {
    connection->ExecSQL("PRAGMA foreign_keys = ON");
    TvexUserBindary* users = manager->UserBindary();
    TvexGroupBindary* groups = manager->GroupBindary();
    const std::pair<const char*, TvexBindary*> bound[] = {
        {"users", users},
        {"user_permissions", users->UserPermissions()},
        {"usergroups", groups},
        {"group_permissions", groups->GroupPermissions()},
        {"group_members", groups->GroupMembershipBindary()},
        {"permissions", manager->PermissionBindary()}};
    for (const auto& [name, binding] : bound) {
      auto* table = new TSQLTable(&data);
      table->SetConnection(connection);
      table->SetTableName(name);
      auto* source = new TDataSource(&data);
      source->SetDataSet(table);
      binding->SetDataSource(source);
    }
    kalvo::core::NameSchemaFields(manager);
    for (const auto& entry : bound) entry.second->DataSet()->Open();
  }
  // Every tree's lines, the state an action must leave as it was when it is refused.
  std::vector<std::string> Everything() {
    std::vector<std::string> out;
    for (TTreeView* t : {dlg->tvUsers, dlg->tvGroups, dlg->tvMembers, dlg->tvPermissions}) {
      std::vector<std::string> lines = Texts(t);
      out.insert(out.end(), lines.begin(), lines.end());
      out.push_back("|");
    }
    return out;
  }
};

TEST_F(GuardedDlgTest, TheLastAdministratorCannotBeRemovedThroughTheDialog) {
  // The administration permission reaches admin and bob only through the group Admins; admin
  // also holds Reports directly, which a removal would revoke first.
  manager->SetAdministrationPermission("Admin");
  kalvo::core::AddUser(manager, "bob", "Bob", "bob-password-1");
  kalvo::core::AddPermissionRecord(manager, "Admin");
  TvexGroupBindary* groups = manager->GroupBindary();
  {
    TDataSet* ds = groups->DataSet();
    ds->Append();
    ds->FieldByName(groups->GroupNameField())->SetAsString("Admins");
    ds->Post();
  }
  ASSERT_TRUE(groups->GroupPermissions()->AddPermission("Admins", "Admin"));
  ASSERT_TRUE(groups->GroupMembershipBindary()->AddMember("admin", "Admins"));
  ASSERT_TRUE(groups->GroupMembershipBindary()->AddMember("bob", "Admins"));
  ASSERT_TRUE(manager->UserBindary()->UserPermissions()->AddPermission("admin", "Reports"));
  dlg->RefreshTrees();
  const std::string refused = manager->LastAdministratorMessage();
  EXPECT_EQ(refused,
            "This would leave no enabled user holding the permission \"Admin\"; nothing was "
            "changed.");

  struct TCase {
    std::string What;
    TTreeView* Tree;
    std::string Text, Parent;
    TButton* Button;
  };
  const std::vector<TCase> cases{
      {"delete the group", dlg->tvGroups, "Admins", "", dlg->btDeleteGroup},
      {"revoke from the group", dlg->tvGroups, "Admin", "Admins", dlg->btRevokeGroup},
      {"delete the permission", dlg->tvPermissions, "Admin", "", dlg->btDeletePermission},
  };
  const std::vector<std::string> before = Everything();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    dlg->lbMessage->SetCaption("");
    Pick(c.Tree, c.Text, c.Parent);
    c.Button->Click();
    EXPECT_EQ(dlg->lbMessage->Caption(), refused);
    EXPECT_EQ(Everything(), before);
  }

  // One of two holders may go; the other then may not, nor lose the way they hold it.
  Pick(dlg->tvUsers, "bob");
  dlg->btDeleteUser->Click();
  EXPECT_EQ(dlg->lbMessage->Caption(), "User 'bob' deleted.");
  const std::vector<std::string> alone = Everything();
  Pick(dlg->tvUsers, "admin");
  dlg->btDeleteUser->Click();
  EXPECT_EQ(dlg->lbMessage->Caption(), refused);
  EXPECT_EQ(Everything(), alone);
  EXPECT_TRUE(manager->UserBindary()->UserPermissions()->Locate({"admin", "Reports"}));
  Pick(dlg->tvMembers, "admin", "Admins");
  dlg->btRemoveMember->Click();
  EXPECT_EQ(dlg->lbMessage->Caption(), refused);
  EXPECT_EQ(Everything(), alone);
  EXPECT_TRUE(groups->GroupMembershipBindary()->Locate({"admin", "Admins"}));
}

TEST_F(GuardedDlgTest, NamesBreakingTheNameRuleAreRefused) {
  const std::string control = " must not contain control characters or invisible direction marks.";
  struct TCase {
    std::string What;
    TEdit* Edit;
    TButton* Button;
    std::string Message;
  };
  const std::vector<TCase> cases{
      {"user", dlg->edUserName, dlg->btAddUser, "The user name" + control},
      {"group", dlg->edGroupName, dlg->btAddGroup, "The group name" + control},
      {"permission", dlg->edPermission, dlg->btAddPermission, "The permission name" + control},
  };
  const std::vector<std::string> before = Everything();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    c.Edit->SetText("bad\x01name");
    c.Button->Click();
    EXPECT_EQ(dlg->lbMessage->Caption(), c.Message);
    EXPECT_EQ(Everything(), before);
  }
  // Renaming is a post too.
  Pick(dlg->tvUsers, "admin");
  dlg->edUserName->SetText("ad\tmin");
  dlg->btSaveUser->Click();
  EXPECT_EQ(dlg->lbMessage->Caption(), "The user name" + control);
  EXPECT_EQ(Everything(), before);
}

TEST_F(GuardedDlgTest, TheGuardsAreInstalledOncePerManager) {
  // A handler that replaces the guards' chain stays the only one when the dialog is shown again
  // on the same manager: a second installation would put the name rule back in front of it.
  TDataSet* users = manager->UserBindary()->DataSet();
  int posts = 0;
  users->SetBeforePost([&posts](TDataSet*) { ++posts; });
  dlg.reset(new TfrmPermissionsDlg(nullptr));
  dlg->SetSecurityManager(manager);
  dlg->edUserName->SetText("tab\there");
  dlg->btAddUser->Click();
  EXPECT_EQ(dlg->lbMessage->Caption(), "User 'tab\there' added.");
  EXPECT_EQ(posts, 1);
}

// ---- TfrmFormPolicy by itself

TEST(FormPolicyDlgTest, ImagesAndTheDesignerActions) {
  TfrmFormPolicy f(nullptr);
  EXPECT_EQ(f.ilComponents->Count(), 10);
  EXPECT_EQ(f.ilPolicies->Count(), 5);
  EXPECT_EQ(f.tvComponents->Images(), f.ilComponents);
  EXPECT_EQ(f.tvPolicies->Images(), f.ilPolicies);
  TTreeNode* cls = f.tvComponents->Items()->Add(nullptr, "TButton");
  f.tvComponents->Items()->AddChild(cls, "Button1");
  f.tvComponents->Items()->AddChild(cls, "Button2");

  f.edPolicyName->SetText("  ");
  f.btAddPolicy->Click();
  EXPECT_EQ(f.lbMessage->Caption(), "Type a name for the policy.");
  f.edPolicyName->SetText(" Admins ");
  f.btAddPolicy->Click();
  ASSERT_NE(f.FindPolicy("Admins"), nullptr);
  EXPECT_EQ(f.FindPolicy("Admins")->ImageIndex(), TfrmFormPolicy::kNoType);
  for (const char* taken : {"Admins", "admins", "ADMINS"}) {
    SCOPED_TRACE(taken);
    f.edPolicyName->SetText(taken);
    f.btAddPolicy->Click();
    EXPECT_EQ(f.lbMessage->Caption(),
              std::string("There is already a policy named '") + taken + "'.");
  }
  EXPECT_EQ(f.tvPolicies->Items()->Count(), 1);
  f.tvPolicies->Select(f.FindPolicy("Admins"));
  f.cbPolicyType->SetText("Read Only");
  f.cbPolicyTypeSelect(nullptr);
  EXPECT_EQ(f.FindPolicy("Admins")->ImageIndex(), 3);
  f.tvComponents->Select(cls);  // a class node moves all its components
  f.btAddComponent->Click();
  f.btAddComponent->Click();  // nothing twice
  TTreeNode* p = f.FindPolicy("Admins");
  ASSERT_EQ(p->Count(), 2);
  EXPECT_EQ(p->Item(1)->Text(), "Button2");
  EXPECT_EQ(p->Item(1)->ImageIndex(), 4);
  f.tvPolicies->Select(p->Item(0));
  f.btRemoveComponent->Click();
  ASSERT_EQ(p->Count(), 1);
  EXPECT_EQ(p->Item(0)->Text(), "Button2");
  f.edPolicyName->SetText("Managers");
  f.btRenamePolicy->Click();
  EXPECT_EQ(f.FindPolicy("Admins"), nullptr);
  ASSERT_NE(f.FindPolicy("Managers"), nullptr);
  f.tvPolicies->Select(f.FindPolicy("Managers"));
  f.btDeletePolicy->Click();
  EXPECT_EQ(f.tvPolicies->Items()->Count(), 0);
  EXPECT_EQ(f.lbMessage->Caption(), "Policy 'Managers' deleted.");
}

TEST(FormPolicyDlgTest, OkAsksOnAcceptAndAnswersOne) {
  TfrmFormPolicy f(nullptr);
  std::string refusal = "No.";
  f.OnAccept = [&](TfrmFormPolicy&) { return refusal; };
  std::vector<int> results;
  THook hook([&](TForm& shown) {
    auto& d = dynamic_cast<TfrmFormPolicy&>(shown);
    d.btOK->Click();
    results.push_back(d.ModalResult());
    EXPECT_EQ(d.lbMessage->Caption(), refusal.empty() ? "" : "No.");
    return mrNone;
  });
  EXPECT_EQ(f.ShowModal(), mrNone);
  refusal.clear();
  EXPECT_EQ(f.ShowModal(), 1);
  EXPECT_EQ(results, (std::vector<int>{mrNone, 1}));
}

// ---- the Policies editor and the form policy's editor on the live database

class PolicyEditorTest : public LiveFixture {
 protected:
  void SetUp() override {
    LiveFixture::SetUp();
    for (const char* n : {"Button2", "Button1"}) Make<TButton>(n);
    Make<TLabel>("Label1");
    Make<TMyButton>("MyButton1");
    Make<TEdit>("Edit1");
    Make<TButton>("");  // no name: not listed
    // A component without Enabled, Visible or TabVisible is not listed either.
    (new TDataSource(&root))->SetName("dsNothing");
    for (int i = 0; i < 6; ++i) tables.Sources[static_cast<std::size_t>(i)]->DataSet()->Close();
  }
  template <class T>
  T* Make(const std::string& name) {
    T* c = new T(&root);
    c->SetName(name);
    return c;
  }
  void Store(const std::string& name, const std::string& item, int type, const std::string& form) {
    manager->PermissionBindary()->StorePolicy(name, item, form, static_cast<std::uint8_t>(type));
  }
  std::unique_ptr<TPropertyEditor> PoliciesEditor(std::vector<TComponent*> sel = {}) {
    if (sel.empty()) sel = {policy};
    return CreatePropertyEditor(DesignRegistry(), &designer, sel, "Policies");
  }
  static std::vector<std::string> Shape(TTreeView* t) {
    std::vector<std::string> out;
    for (int i = 0; i < t->Items()->Count(); ++i) {
      TTreeNode* n = t->Items()->Item(i);
      out.push_back(std::string(n->Level(), '-') + n->Text() + "@" +
                    std::to_string(n->ImageIndex()));
    }
    return out;
  }
};

TEST_F(PolicyEditorTest, InspectorTextAttributesAndRegistration) {
  auto* second = new TvexFormPolicy(&root);
  second->SetName("FormPolicy2");
  auto e = PoliciesEditor({policy, second});
  ASSERT_NE(dynamic_cast<TvexIWFormPolicyProperty*>(e.get()), nullptr);
  EXPECT_EQ(e->GetValue(), "(TvexPolicy)");
  EXPECT_TRUE(e->AllEqual());
  const TPropertyAttributes a = e->GetAttributes();
  EXPECT_TRUE(a.Contains(paDialog));
  EXPECT_TRUE(a.Contains(paRevertable));
  EXPECT_FALSE(a.Contains(paSubProperties));
  EXPECT_FALSE(a.Contains(paValueList));
  e->SetValue("anything");
  EXPECT_EQ(e->GetValue(), "(TvexPolicy)");
  EXPECT_EQ(designer.Marks, 0);
  auto ce = CreateComponentEditor(DesignRegistry(), policy, &designer);
  ASSERT_NE(dynamic_cast<TvexFormPolicyEditor*>(ce.get()), nullptr);
  EXPECT_EQ(ce->GetVerbCount(), 1);
  EXPECT_EQ(ce->GetVerb(0), "Edit Form Policy...");
  EXPECT_EQ(ce->GetVerb(1), "");
}

TEST(PolicyClassImage, Table) {
  const std::vector<std::pair<std::string, int>> cases{{"TLabel", 1},
                                                       {"TDBText", 1},
                                                       {"TEdit", 2},
                                                       {"tdbedit", 2},
                                                       {"TButton", 3},
                                                       {"TBitBtn", 3},
                                                       {"TCheckBox", 4},
                                                       {"TDBCheckBox", 4},
                                                       {"TRadioButton", 5},
                                                       {"TMenuItem", 6},
                                                       {"TListBox", 7},
                                                       {"TDBListBox", 7},
                                                       {"TMemo", 8},
                                                       {"TDBMemo", 8},
                                                       {"TMyButton", 9},
                                                       {"TIWButton", 9},
                                                       {"", 9},
                                                       {"TButton ", 9}};
  for (const auto& [name, index] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(TvexIWFormPolicyProperty::GetClassImage(name), index);
  }
}

TEST_F(PolicyEditorTest, TreesShowTheFormsComponentsAndStoredPolicies) {
  Store("Second", "Edit1,Gone1,Button1", 1, "MainForm");
  Store("First", "", 3, "MainForm");
  Store("Elsewhere", "Button1", 0, "OtherForm");
  std::vector<std::string> components, policies;
  std::string selected;
  THook hook([&](TForm& f) {
    auto& d = dynamic_cast<TfrmFormPolicy&>(f);
    components = Shape(d.tvComponents);
    policies = Shape(d.tvPolicies);
    selected = d.tvComponents->Selected() ? d.tvComponents->Selected()->Text() : "(none)";
    return mrCancel;
  });
  PoliciesEditor()->Edit();
  EXPECT_EQ(components, (std::vector<std::string>{"TButton@3", "-Button1@-1", "-Button2@-1",
                                                  "TEdit@2", "-Edit1@-1", "TLabel@1", "-Label1@-1",
                                                  "TMyButton@9", "-MyButton1@-1"}));
  // The first class node in the order of insertion, before the sort.
  EXPECT_EQ(selected, "TButton");
  // Dataset order, without the name the form no longer has; another form's policy is not loaded.
  EXPECT_EQ(policies, (std::vector<std::string>{"Second@1", "-Edit1@4", "-Button1@4", "First@3"}));
  // Cancel stores nothing and marks nothing.
  EXPECT_EQ(StoredPermission("Second"), "Second|Edit1,Gone1,Button1|1|MainForm");
  EXPECT_EQ(designer.Marks, 0);
  EXPECT_FALSE(Perms()->Active());
}

TEST_F(PolicyEditorTest, OkStoresTheTreeInItsOrderAndDropsWhatItNoLongerHolds) {
  Store("Second", "Edit1,Gone1,Button1", 1, "MainForm");
  Store("First", "Label1", 3, "MainForm");
  Store("Removed", "Button2", 0, "MainForm");
  THook hook([&](TForm& f) {
    auto& d = dynamic_cast<TfrmFormPolicy&>(f);
    d.tvPolicies->Select(d.FindPolicy("Removed"));
    d.btDeletePolicy->Click();
    // Children in this order: Edit1, then Button2.
    TTreeNode* second = d.FindPolicy("Second");
    d.tvPolicies->Items()->Delete(second->Item(1));
    d.tvPolicies->Select(second);
    d.tvComponents->Select(d.tvComponents->Items()->GetFirstNode()->Item(1));  // Button2
    d.btAddComponent->Click();
    d.tvPolicies->Select(d.FindPolicy("First")->Item(0));
    d.btRemoveComponent->Click();
    d.btOK->Click();
    return mrNone;
  });
  PoliciesEditor()->Edit();
  EXPECT_EQ(StoredPermission("Second"), "Second|Edit1,Button2|1|MainForm");
  EXPECT_EQ(StoredPermission("First"), "First||3|MainForm");
  EXPECT_EQ(StoredPermission("Removed"), "");
  ASSERT_EQ(policy->Policies()->Count(), 2);
  EXPECT_EQ(policy->Policies()->GetItem(0)->Name(), "Second");
  EXPECT_EQ(policy->Policies()->GetItem(0)->JoinedText(), "Edit1,Button2");
  EXPECT_EQ(policy->Policies()->GetItem(1)->Name(), "First");
  EXPECT_EQ(policy->Policies()->GetItem(1)->Components()->Count(), 0);
  EXPECT_EQ(designer.Marks, 1);
  EXPECT_FALSE(Perms()->Active());
}

TEST_F(PolicyEditorTest, ARenamedPolicyKeepsItsGrants) {
  Store("Admins", "Button1", 0, "MainForm");
  kalvo::core::AddGroupRecord(manager, "Staff", "");
  ASSERT_TRUE(manager->GroupBindary()->GroupPermissions()->AddPermission("Staff", "Admins"));
  THook hook([&](TForm& f) {
    auto& d = dynamic_cast<TfrmFormPolicy&>(f);
    d.tvPolicies->Select(d.FindPolicy("Admins"));
    d.edPolicyName->SetText("Managers");
    d.btRenamePolicy->Click();
    d.btOK->Click();
    return mrNone;
  });
  PoliciesEditor()->Edit();
  EXPECT_EQ(StoredPermission("Admins"), "");
  EXPECT_EQ(StoredPermission("Managers"), "Managers|Button1|0|MainForm");
  TvexGroupAccessBindary* grants = manager->GroupBindary()->GroupPermissions();
  kalvo::core::TOpenGuard open(grants->DataSet());
  EXPECT_TRUE(grants->Locate({"Staff", "Managers"}));
}

TEST_F(PolicyEditorTest, AnErrorWhileSavingPropagatesWithTheDataSetClosedAndNoMark) {
  Store("One", "Button1", 0, "MainForm");
  Store("Two", "Label1", 1, "MainForm");
  THook hook([&](TForm& f) {
    manager->PermissionBindary()->SetItemField("no_such_column");
    dynamic_cast<TfrmFormPolicy&>(f).btOK->Click();
    return mrNone;
  });
  const std::string message = Message([&] { PoliciesEditor()->Edit(); });
  EXPECT_NE(message.find("no_such_column"), std::string::npos) << message;
  EXPECT_EQ(designer.Marks, 0);
  EXPECT_FALSE(Perms()->Active());
  // Nothing of the save stays: the collection is as loaded.
  ASSERT_EQ(policy->Policies()->Count(), 2);
  EXPECT_EQ(policy->Policies()->GetItem(0)->Name(), "One");
  EXPECT_EQ(policy->Policies()->GetItem(1)->Name(), "Two");
  manager->PermissionBindary()->SetItemField("item");
  EXPECT_EQ(StoredPermission("One"), "One|Button1|0|MainForm");
}

TEST_F(PolicyEditorTest, WithSeveralFormPoliciesSelectedTheFirstOnesPoliciesAreEdited) {
  Store("One", "Button1", 0, "MainForm");
  auto* second = new TvexFormPolicy(&root);  // no manager: using it would raise
  second->SetName("FormPolicy2");
  std::vector<std::string> shown;
  THook hook([&](TForm& f) {
    for (TTreeNode* n = dynamic_cast<TfrmFormPolicy&>(f).tvPolicies->Items()->GetFirstNode(); n;
         n = n->getNextSibling())
      shown.push_back(n->Text());
    return mrCancel;
  });
  PoliciesEditor({policy, second})->Edit();
  EXPECT_EQ(shown, std::vector<std::string>{"One"});
  EXPECT_EQ(second->Policies()->Count(), 0);
}

TEST_F(PolicyEditorTest, OkWithEveryPolicyRemovedLeavesNoneStored) {
  Store("One", "Button1", 0, "MainForm");
  Store("Two", "", 2, "MainForm");
  Store("Theirs", "", 2, "OtherForm");
  THook hook([&](TForm& f) {
    auto& d = dynamic_cast<TfrmFormPolicy&>(f);
    d.tvPolicies->Items()->Clear();
    d.btOK->Click();
    return mrNone;
  });
  PoliciesEditor()->Edit();
  EXPECT_EQ(policy->Policies()->Count(), 0);
  EXPECT_EQ(StoredPermission("One"), "");
  EXPECT_EQ(StoredPermission("Two"), "");
  EXPECT_EQ(StoredPermission("Theirs"), "Theirs||2|OtherForm");
}

TEST_F(PolicyEditorTest, OkRefusesAnUntypedPolicyAndAnotherFormsName) {
  Store("Theirs", "Button9", 1, "OtherForm");
  kalvo::core::AddPermissionRecord(manager,
                                   "Plain");  // a permission of no form may become a policy
  struct TCase {
    std::string Name;
    std::string Type;  // empty: none chosen
    std::string Refusal;
  };
  const std::vector<TCase> cases{
      {"Fresh", "", "Policy 'Fresh' has no type. Choose one; nothing was saved."},
      {"Theirs", "Show/Hide",
       "Policy 'Theirs' belongs to the form 'OtherForm'. Nothing was saved."},
      {"theirs", "Show/Hide",
       "Policy 'theirs' differs only in letter case from the stored 'Theirs'. Nothing was saved."},
      {"Plain", "Custom Action", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    designer.Marks = 0;
    std::string message;
    int result = -1;
    THook hook([&](TForm& f) {
      auto& d = dynamic_cast<TfrmFormPolicy&>(f);
      d.edPolicyName->SetText(c.Name);
      d.btAddPolicy->Click();
      if (!c.Type.empty()) {
        d.cbPolicyType->SetText(c.Type);
        d.cbPolicyTypeSelect(nullptr);
      }
      d.btOK->Click();
      message = d.lbMessage->Caption();
      result = d.ModalResult();
      return result == mrNone ? mrCancel : mrNone;
    });
    PoliciesEditor()->Edit();
    if (c.Refusal.empty()) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(StoredPermission("Plain"), "Plain||2|MainForm");
      EXPECT_EQ(designer.Marks, 1);
    } else {
      EXPECT_EQ(message, c.Refusal);
      EXPECT_EQ(result, mrNone);  // the designer stays open
      EXPECT_EQ(designer.Marks, 0);
    }
    EXPECT_EQ(StoredPermission("Theirs"), "Theirs|Button9|1|OtherForm");
    EXPECT_EQ(StoredPermission("Fresh"), "");
  }
}

TEST_F(PolicyEditorTest, AnOkThatSkipsTheDesignersCheckStillStoresNothing) {
  Store("Kept", "Button1", 0, "MainForm");
  THook hook([&](TForm& f) {
    auto& d = dynamic_cast<TfrmFormPolicy&>(f);
    d.edPolicyName->SetText("Fresh");
    d.btAddPolicy->Click();
    return mrOk;  // answered without pressing OK
  });
  EXPECT_EQ(Message([&] { PoliciesEditor()->Edit(); }),
            "Policy 'Fresh' has no type. Choose one; nothing was saved.");
  EXPECT_EQ(StoredPermission("Kept"), "Kept|Button1|0|MainForm");
  EXPECT_EQ(StoredPermission("Fresh"), "");
  EXPECT_EQ(designer.Marks, 0);
  EXPECT_FALSE(Perms()->Active());
}

TEST_F(PolicyEditorTest, TheDesignerTakesTypedNamesThroughTheCoresRule) {
  const std::string marks =
      "The policy name must not contain control characters or invisible direction marks.";
  struct TCase {
    std::string Name;
    std::string Message;
  };
  const std::vector<TCase> cases{
      {"pol\xE2\x80\xAEicy", marks},
      {"two\nlines", marks},
      {std::string(151, 'p'), "The policy name must be at most 150 characters long."},
      {" \xC2\xA0"
       "Fresh\xC2\xA0 ",
       "Policy 'Fresh' added. Choose its type."},
  };
  std::vector<std::string> said, nodes;
  THook hook([&](TForm& f) {
    auto& d = dynamic_cast<TfrmFormPolicy&>(f);
    for (const TCase& c : cases) {
      d.edPolicyName->SetText(c.Name);
      d.btAddPolicy->Click();
      said.push_back(d.lbMessage->Caption());
    }
    for (TTreeNode* n = d.tvPolicies->Items()->GetFirstNode(); n; n = n->getNextSibling())
      nodes.push_back(n->Text());
    return mrCancel;
  });
  PoliciesEditor()->Edit();
  ASSERT_EQ(said.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(said[i], cases[i].Message) << i;
  EXPECT_EQ(nodes, std::vector<std::string>{"Fresh"});
}

TEST_F(PolicyEditorTest, ANameTheRuleRefusesIsNotStoredEvenWithoutTheDataSetsGuards) {
  // The design tool's datasets need not carry the running program's guards: the store keeps the
  // rule itself. The tree is filled past the designer's own check, as a script could.
  Store("Kept", "Button1", 0, "MainForm");
  Perms()->SetBeforePost(nullptr);
  THook hook([&](TForm& f) {
    auto& d = dynamic_cast<TfrmFormPolicy&>(f);
    TTreeNode* n = d.tvPolicies->Items()->Add(nullptr, "pol\xE2\x80\xAEicy");
    n->SetImageIndex(0);
    d.tvPolicies->Items()->GetFirstNode()->SetImageIndex(1);  // a change to Kept first
    return mrOk;
  });
  EXPECT_EQ(Message([&] { PoliciesEditor()->Edit(); }),
            "The policy name must not contain control characters or invisible direction marks.");
  EXPECT_EQ(StoredPermission("Kept"), "Kept|Button1|0|MainForm");
  EXPECT_EQ(StoredPermission("pol\xE2\x80\xAEicy"), "");
  EXPECT_EQ(designer.Marks, 0);
}

TEST_F(PolicyEditorTest, OkRefusesToOverwriteAPolicyChangedSinceTheDesignerOpened) {
  Store("Kept", "Button1", 0, "MainForm");
  std::string message;
  THook hook([&](TForm& f) {
    auto& d = dynamic_cast<TfrmFormPolicy&>(f);
    // Another developer or administrator stores the policy anew meanwhile.
    Store("Kept", "Button2", 1, "MainForm");
    d.edPolicyName->SetText("Fresh");
    d.btAddPolicy->Click();
    d.cbPolicyType->SetText("Show/Hide");
    d.cbPolicyTypeSelect(nullptr);
    d.btOK->Click();
    message = d.lbMessage->Caption();
    return d.ModalResult() == mrNone ? mrCancel : mrNone;
  });
  PoliciesEditor()->Edit();
  EXPECT_EQ(message, "Policy 'Kept' was changed by someone else; nothing was saved.");
  EXPECT_EQ(StoredPermission("Kept"), "Kept|Button2|1|MainForm");
  EXPECT_EQ(StoredPermission("Fresh"), "");
  EXPECT_EQ(designer.Marks, 0);
}

// The three checks, on the verb and on the editor reached directly (inspector, double-click).
TEST_F(PolicyEditorTest, MissingManagerSourceOrDataSetIsReportedAndNothingShows) {
  TDataSource* source = manager->PermissionBindary()->DataSource();
  TDataSet* ds = source->DataSet();
  struct TCase {
    std::function<void()> Break, Mend;
    std::string Message;
  };
  const std::vector<TCase> cases{
      {[&] { policy->SetSecurityManager(nullptr); }, [&] { policy->SetSecurityManager(manager); },
       "You must specify a SecurityManager."},
      {[&] { manager->PermissionBindary()->SetDataSource(nullptr); },
       [&] { manager->PermissionBindary()->SetDataSource(source); },
       "You must specify a DataSource for the SecurityManager's PermissionBindary."},
      {[&] { source->SetDataSet(nullptr); }, [&] { source->SetDataSet(ds); },
       "You must specify a DataSet for the DataSource of the SecurityManager's "
       "PermissionBindary."},
  };
  int shown = 0;
  THook hook([&](TForm&) { return ++shown, mrOk; });
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    c.Break();
    auto ce = CreateComponentEditor(DesignRegistry(), policy, &designer);
    EXPECT_EQ(Message([&] { ce->ExecuteVerb(0); }), c.Message);
    EXPECT_EQ(Message([&] { ce->ExecuteVerb(1); }), c.Message);
    EXPECT_EQ(Message([&] { ce->Edit(); }), c.Message);
    EXPECT_EQ(Message([&] { PoliciesEditor()->Edit(); }), c.Message);
    c.Mend();
  }
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(designer.Marks, 0);
  EXPECT_FALSE(ds->Active());
}

TEST_F(PolicyEditorTest, TheVerbOpensThePermissionDataSetAroundTheEditAndMarksTwiceOnOk) {
  for (bool openBefore : {false, true}) {
    for (int answer : {mrOk, mrCancel}) {
      SCOPED_TRACE(std::string(openBefore ? "open" : "closed") +
                   (answer == mrOk ? " ok" : " cancel"));
      if (openBefore) Perms()->Open();
      designer.Marks = 0;
      bool activeDuring = false;
      THook hook([&](TForm& f) {
        activeDuring = Perms()->Active();
        if (answer == mrOk) dynamic_cast<TfrmFormPolicy&>(f).btOK->Click();
        return answer == mrOk ? mrNone : mrCancel;
      });
      CreateComponentEditor(DesignRegistry(), policy, &designer)->ExecuteVerb(0);
      EXPECT_TRUE(activeDuring);
      EXPECT_EQ(Perms()->Active(), openBefore);
      EXPECT_EQ(designer.Marks, answer == mrOk ? 2 : 1);
      Perms()->Close();
    }
  }
}

TEST_F(PolicyEditorTest, OtherVerbsOpenAndCloseTheDataSetButEditNothing) {
  int shown = 0;
  THook hook([&](TForm&) { return ++shown, mrOk; });
  CreateComponentEditor(DesignRegistry(), policy, &designer)->ExecuteVerb(1);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(designer.Marks, 0);
  EXPECT_FALSE(Perms()->Active());
}

TEST_F(PolicyEditorTest, TheDoubleClickReachesThePoliciesEditorWithoutOpeningTheDataSet) {
  bool activeDuring = true;
  int shown = 0;
  THook hook([&](TForm& f) {
    EXPECT_NE(dynamic_cast<TfrmFormPolicy*>(&f), nullptr);
    activeDuring = Perms()->Active();
    return ++shown, mrCancel;
  });
  CreateComponentEditor(DesignRegistry(), policy, &designer)->Edit();
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(activeDuring);
  EXPECT_EQ(designer.Marks, 0);
}

// ---- registration

TEST(Registration, ThePalettePageHoldsTheThreeDialogsInOrder) {
  RegisterOnce();
  const TPalettePage* page = nullptr;
  for (const TPalettePage& p : DesignRegistry().Palette())
    if (p.Name == "Kalvo IW Security") page = &p;
  ASSERT_NE(page, nullptr);
  std::vector<std::string> names;
  for (const TClassInfo* c : page->Components) names.push_back(c->Name);
#if __has_include(<kalvo/policy/uIWFormPolicyDlg.h>)
  EXPECT_EQ(names, (std::vector<std::string>{"TvexIWSecurityDlg", "TvexIWFormPolicyDlg",
                                             "TvexIWChangePasswordDlg"}));
#else
  // This tree has no policy pages, so the form policy dialog is not there to register.
  EXPECT_EQ(names, (std::vector<std::string>{"TvexIWSecurityDlg", "TvexIWChangePasswordDlg"}));
#endif
}

}  // namespace
