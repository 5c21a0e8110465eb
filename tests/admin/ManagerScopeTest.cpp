// SPDX-License-Identifier: Apache-2.0
// The administration page in a group manager's scope: only the groups they manage, only the
// permissions they may grant, the rest read-only; forged events refused; a manager removed loses
// the scope at the next request; and the Edit Group page's list of managers for a full
// administrator.
#include <gtest/gtest.h>

#include "tests/core/Backends.h"
#include <kalvo/admin/internal/uIWSecDlgForm.h>
#include <kalvo/admin/uIWSecDlg.h>
#include <kalvo/core-contract/GroupBindary.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/platform/web/TestDriver.h>
#include <kalvo/platform/web/Web.h>

using coretest::TBackend;
using Strings = std::vector<std::string>;

namespace {

constexpr const char* kAdmin = "Security Administration";

class ManagerScopeTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    B = std::make_unique<TBackend>(GetParam());
    if (!B->Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
    Server.SetLogSink([](const std::string&) {});
    Server.SetMainFormFactory([] { return new TIWAppForm(nullptr); });
    Dialog = new TvexIWSecurityDlg(B->Owner());
    Dialog->SetSecurityManager(M());
    M()->SetAdministrationPermission(kAdmin);
    for (const char* u : {"heidi", "mona", "erin"}) B->AddUser(u, std::string(u) + " password");
    for (const char* g : {"Administrators", "Sales", "Marketing"}) B->AddGroup(g);
    for (const char* p : {kAdmin, "Reports", "Export"}) B->AddPermission(p);
    TvexGroupBindary* groups = M()->GroupBindary();
    groups->GroupPermissions()->AddPermission("Administrators", kAdmin);
    groups->GroupMembershipBindary()->AddMember("heidi", "Administrators");
    M()->UserBindary()->UserPermissions()->AddPermission("mona", "Reports");
    ASSERT_TRUE(M()->AddGroupManager("Sales", "mona"));
  }
  TvexSecurityManager* M() { return B->Manager(); }
  TIWSecDlgForm* Open(const std::string& user) {
    EXPECT_TRUE(M()->Login(user, user + " password"));
    Driver.Start();
    Driver.Run([&] { Dialog->Execute(); });
    Driver.Render();
    return Driver.ActiveForm<TIWSecDlgForm>();
  }
  static Strings Captions(const TIWTreeView* tree) {
    Strings out;
    for (int i = 0; i < tree->Count(); ++i) out.push_back(tree->Items(i)->Data()->Strings(0));
    return out;
  }
  static int IndexOf(const TIWTreeView* tree, const std::string& caption) {
    for (int i = 0; i < tree->Count(); ++i)
      if (tree->Items(i)->Data()->Strings(0) == caption) return i;
    return -1;
  }
  std::unique_ptr<TBackend> B;
  TIWServerController Server;
  TIWTestDriver Driver{Server};
  TvexIWSecurityDlg* Dialog = nullptr;
};

TEST_P(ManagerScopeTest, AManagerSeesOnlyTheGroupsTheyManageAndTheRestReadOnly) {
  TIWSecDlgForm* page = Open("mona");
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->Scoped());
  EXPECT_EQ(Captions(page->tvGroups), (Strings{"Sales"}));
  EXPECT_EQ(Captions(page->tvGroupMembers), (Strings{"Sales"}));
  // What she may grant: what she holds, never the administration permission.
  EXPECT_EQ(Captions(page->tvPermGroups), (Strings{"Reports"}));
  EXPECT_EQ(Captions(page->tvUserMembers).size(), 3u);  // the users to choose members from
  for (const char* name : {"btAddUser", "btEditUser", "btRemove", "btAddPermisson",
                           "btRemovePermission", "btRemoveMembers", "btAddGroup", "btEditGroup",
                           "btRemoveGroup", "btLockOuts", "btAuditLog"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Driver.Control<TIWButton>(name)->Enabled());
    Driver.Click(name);
    EXPECT_TRUE(Driver.Refused());
  }
  // What is in scope works: erin joins Sales, Sales gets Reports.
  Driver.SelectTab("tabPermissions", 2);
  Driver.ClickItem("tvGroupMembers", 0);
  Driver.ClickItem("tvUserMembers", IndexOf(page->tvUserMembers, "erin"));
  Driver.Click("btAddPermMembers");
  ASSERT_FALSE(Driver.Refused());
  EXPECT_TRUE(B->Memberships().count({"erin", "Sales"}));
  Driver.SelectTab("tabPermissions", 1);
  Driver.ClickItem("tvGroups", 0);
  Driver.ClickItem("tvPermGroups", 0);
  Driver.Click("btAddPermGroup");
  ASSERT_FALSE(Driver.Refused());
  EXPECT_TRUE(B->GroupGrants().count({"Sales", "Reports"}));
  // A forged item of a group out of scope names nothing on her page.
  Driver.ClickItem("tvGroups", "tvGroups5");
  EXPECT_TRUE(Driver.Refused());
}

TEST_P(ManagerScopeTest, RemovalAsManagerTakesTheScopeAwayAtTheNextRequest) {
  // In memory the sessions share the very datasets, and with them each other's guards.
  if (GetParam() == "memory") GTEST_SKIP() << "sessions of one process share memory datasets";
  TIWSecDlgForm* page = Open("mona");
  ASSERT_TRUE(page);
  ASSERT_EQ(Captions(page->tvGroups), (Strings{"Sales"}));
  {
    TvexSecurityManager* admin = nullptr;
    auto session = B->AnotherSession(admin);
    ASSERT_TRUE(admin->Login("heidi", "heidi password"));
    ASSERT_TRUE(admin->RemoveGroupManager("Sales", "mona"));
  }
  Driver.Render();
  page = Driver.ActiveForm<TIWSecDlgForm>();
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->Scoped());
  EXPECT_EQ(Captions(page->tvGroups), Strings{});
  EXPECT_EQ(Captions(page->tvGroupMembers), Strings{});
  EXPECT_EQ(M()->MemberChangeRefusal("Sales", "erin"), "You do not manage the group \"Sales\".");
}

TEST_P(ManagerScopeTest, AFullAdministratorSeesEverythingAndNamesManagersOnEditGroup) {
  TIWSecDlgForm* page = Open("heidi");
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->Scoped());
  EXPECT_EQ(Captions(page->tvGroups).size(), 4u);  // three groups and Administrators' grant
  Driver.SelectTab("tabPermissions", 1);
  Driver.ClickItem("tvGroups", IndexOf(page->tvGroups, "Marketing"));
  Driver.Click("btEditGroup");
  ASSERT_FALSE(Driver.Refused());
  auto* edit = Driver.ActiveForm<TIWEditGroupForm>();
  ASSERT_TRUE(edit);
  EXPECT_TRUE(edit->rgManagers->Visible());
  EXPECT_EQ(Captions(edit->tvManagers), Strings{});
  Driver.SetValue("edManager", "erin");
  Driver.Click("btAddManager");
  ASSERT_FALSE(Driver.Refused());
  EXPECT_EQ(Captions(edit->tvManagers), (Strings{"erin"}));
  EXPECT_TRUE(M()->ManagesGroup("erin", "Marketing"));
  Driver.SetValue("edManager", "nobody");
  Driver.Click("btAddManager");
  EXPECT_NE(Driver.Html().find("does not exist."), std::string::npos);
  EXPECT_FALSE(M()->ManagesGroup("nobody", "Marketing"));
  Driver.ClickItem("tvManagers", 0);
  Driver.Click("btRemoveManager");
  ASSERT_FALSE(Driver.Refused());
  EXPECT_EQ(Captions(edit->tvManagers), Strings{});
  EXPECT_FALSE(M()->ManagesGroup("erin", "Marketing"));
}

INSTANTIATE_TEST_SUITE_P(Backends, ManagerScopeTest,
                         ::testing::Values("memory", "sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
