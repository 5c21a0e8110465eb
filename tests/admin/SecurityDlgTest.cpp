// SPDX-License-Identifier: Apache-2.0
// The security dialog component: its defaults, what it stores, and what Execute prepares.
#include "tests/admin/AdminFixture.h"
#include <kalvo/platform/classes/FormFile.h>

TEST(SecurityDlg, NewComponentHasTheDefaults) {
  TvexIWSecurityDlg dlg(nullptr);
  EXPECT_EQ(dlg.FormCaption(), "Security Settings");
  EXPECT_EQ(dlg.UsersCaption(), "Users");
  EXPECT_EQ(dlg.GroupsCaption(), "Groups");
  EXPECT_EQ(dlg.MembershipCaption(), "Membership");
  EXPECT_TRUE(dlg.ShowGroups());
  for (bool right : {dlg.CanAddUser(), dlg.CanDeleteUser(), dlg.CanEditUser(), dlg.CanAddGroup(),
                     dlg.CanDeleteGroup(), dlg.CanEditGroup()})
    EXPECT_TRUE(right);
  EXPECT_EQ(dlg.SecurityManager(), nullptr);
  EXPECT_FALSE(dlg.OnUserAdded() || dlg.OnUserDeleted() || dlg.OnUserEdited() ||
               dlg.OnGroupAdded() || dlg.OnGroupDeleted() || dlg.OnGroupEdited());
}

TEST(SecurityDlg, FormFileStoresRightsOnlyWhenFalse) {
  TComponent owner(nullptr);
  auto* dlg = new TvexIWSecurityDlg(&owner);
  dlg->SetName("dlg");
  std::string text = WriteComponentToText(dlg);
  EXPECT_EQ(text.find("CanAddUser"), std::string::npos) << text;
  EXPECT_EQ(text.find("ShowGroups"), std::string::npos) << text;
  dlg->SetCanAddUser(false);
  dlg->SetShowGroups(false);
  text = WriteComponentToText(dlg);
  EXPECT_NE(text.find("CanAddUser = False"), std::string::npos) << text;
  EXPECT_NE(text.find("ShowGroups = False"), std::string::npos) << text;
  EXPECT_EQ(text.find("CanEditUser"), std::string::npos) << text;
}

TEST(SecurityDlg, SecurityManagerReferenceEmptiesWhenItIsRemoved) {
  TSecurityModel model;
  auto* dlg = new TvexIWSecurityDlg(model.Owner());
  dlg->SetSecurityManager(model.Manager);
  dlg->SetSecurityManager(model.Manager);  // the same again changes nothing
  EXPECT_EQ(dlg->SecurityManager(), model.Manager);
  delete model.Manager;
  EXPECT_EQ(dlg->SecurityManager(), nullptr);
}

// Execute refuses a misconfigured component with `message` and leaves no page behind.
static void ExpectRefusedExecute(TIWTestDriver& driver, TvexIWSecurityDlg* dialog,
                                 const std::string& message) {
  driver.Start();
  std::size_t forms = driver.Application()->Forms().size();
  driver.Run([&] {
    try {
      dialog->Execute();
      ADD_FAILURE() << "Execute did not raise";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), message);
    }
  });
  EXPECT_EQ(driver.Application()->Forms().size(), forms);
}

TEST_F(AdminPageTest, ExecuteWithoutSecurityManagerCreatesNoPage) {
  Dialog->SetSecurityManager(nullptr);
  ExpectRefusedExecute(Driver, Dialog, "You must specify a SecurityManager.");
}

TEST_F(AdminPageTest, ExecuteWithABindingWithoutDataSourceCreatesNoPage) {
  Model.Manager->GroupBindary()->GroupMembershipBindary()->SetDataSource(nullptr);
  ExpectRefusedExecute(Driver, Dialog,
                       "The security manager's GroupBindary.GroupMembershipBindary has no data "
                       "source or dataset.");
}

TEST_F(AdminPageTest, ExecuteCopiesCaptionsAndOpensTheDataSets) {
  Dialog->SetUsersCaption("People");
  Dialog->SetFormCaption("Who may do what");
  TIWSecDlgForm* page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(Model.Users->Active() && Model.Members->Active() && Model.Perms->Active());
  EXPECT_EQ(page->SecurityManager, Model.Manager);
  EXPECT_EQ(Driver.Title(), "Who may do what");
  EXPECT_EQ(page->IWTabControl1Page0->Title(), "People");
  EXPECT_EQ(page->IWTabControl1Page1->Title(), "Groups");
  EXPECT_EQ(page->IWTabControl1Page2->Title(), "Membership");
  EXPECT_EQ(page->lbFormPolicy->Caption(), "Who may do what");  // the header reads the title
  EXPECT_EQ(page->tabPermissions->ActivePage(), 0);
  EXPECT_TRUE(page->IsPostBack);
}

// Each button says what it does, in the same words on every tab.
TEST_F(AdminPageTest, ButtonCaptionsNameWhatTheyActOn) {
  Open();
  const std::pair<const char*, const char*> cases[] = {{"btAddPermisson", "Add Permission"},
                                                       {"btRemovePermission", "Remove Permission"},
                                                       {"btAddUser", "Add User"},
                                                       {"btEditUser", "Edit User"},
                                                       {"btRemove", "Remove User"},
                                                       {"btAddPermGroup", "Add Permission"},
                                                       {"btRemovePermGroup", "Remove Permission"},
                                                       {"btAddGroup", "Add Group"},
                                                       {"btEditGroup", "Edit Group"},
                                                       {"btRemoveGroup", "Remove Group"},
                                                       {"btAddPermMembers", "Add to Group"},
                                                       {"btRemovePermMembers", "Remove from Group"},
                                                       {"btRemoveMembers", "Remove User"}};
  for (const auto& [name, caption] : cases) {
    SCOPED_TRACE(name);
    const TIWButton* button = Driver.Control<TIWButton>(name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->Caption(), caption);
  }
  // The browser's title, the hidden heading and the visible header are one text.
  EXPECT_EQ(Driver.Title(), "Security Settings");
  EXPECT_EQ(Driver.Control<TIWLabel>("lbFormPolicy")->Caption(), "Security Settings");
}

TEST_F(AdminPageTest, WithoutGroupsOnlyTheUsersTabIsSent) {
  Model.Group("G");
  Dialog->SetShowGroups(false);
  Open();
  EXPECT_NE(Driver.Html().find("id=\"tvUsers\""), std::string::npos);
  EXPECT_EQ(Driver.Html().find("id=\"tvGroups\""), std::string::npos);
  EXPECT_EQ(Driver.Html().find("id=\"tvGroupMembers\""), std::string::npos);
  // Nothing on a hidden tab can be reached, not even by a crafted event.
  Driver.ClickItem("tvGroups", 0);
  EXPECT_TRUE(Driver.Refused());
}

TEST_F(AdminPageTest, RightsKeepTheirButtonsDisabledOnEveryRender) {
  Model.User("A");
  Model.Group("G");
  Dialog->SetCanAddUser(false);
  Dialog->SetCanAddGroup(false);
  Dialog->SetCanEditUser(false);
  Dialog->SetCanDeleteGroup(false);
  TIWSecDlgForm* page = Open();
  Driver.ClickItem("tvUsers", 0);
  Driver.ClickItem("tvGroups", 0);
  page = Page();
  EXPECT_FALSE(page->btAddUser->Enabled());
  EXPECT_FALSE(page->btAddGroup->Enabled());
  EXPECT_FALSE(page->btEditUser->Enabled());
  EXPECT_FALSE(page->btRemoveGroup->Enabled());
  EXPECT_TRUE(page->btRemove->Enabled());
  EXPECT_TRUE(page->btEditGroup->Enabled());
  EXPECT_NE(Driver.Html().find("id=\"btAddUser\""), std::string::npos);
}

TEST_F(AdminPageTest, EditPageReportsReachTheApplicationThroughTheComponent) {
  std::vector<std::pair<TObject*, std::string>> added, edited, groupsAdded;
  Dialog->SetOnUserAdded([&](TObject* s, std::string n) { added.emplace_back(s, n); });
  Dialog->SetOnUserEdited([&](TObject* s, std::string n) { edited.emplace_back(s, n); });
  Dialog->SetOnGroupAdded([&](TObject* s, std::string n) { groupsAdded.emplace_back(s, n); });
  TIWSecDlgForm* page = Open();
  Driver.Run([&] {
    page->SetUserState(userAdd);
    page->RefreshFromUserSubForm(page, "carol");
    page->SetUserState(userEdit);
    page->RefreshFromUserSubForm(page, "dave");
    page->SetGroupState(groupAdd);
    page->RefreshFromGroupSubForm(page, "staff");
    page->SetGroupState(groupEdit);
    page->RefreshFromGroupSubForm(page, "ops");  // no handler for group edits: nothing raised
  });
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].first, Dialog);
  EXPECT_EQ(added[0].second, "carol");
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_EQ(edited[0].second, "dave");
  ASSERT_EQ(groupsAdded.size(), 1u);
  EXPECT_EQ(groupsAdded[0].first, Dialog);
  EXPECT_EQ(groupsAdded[0].second, "staff");
}
