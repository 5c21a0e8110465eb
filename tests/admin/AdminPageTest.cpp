// SPDX-License-Identifier: Apache-2.0
// The administration page: tree contents, the selection and highlight model, the render rules,
// the edit page callbacks and Close.
#include "tests/admin/AdminFixture.h"
#include <kalvo/admin/internal/TreeItems.h>

using Strings = std::vector<std::string>;

TEST_F(AdminPageTest, EmptyDataSetsLeaveEveryTreeEmpty) {
  TIWSecDlgForm* page = Open();
  for (TIWTreeView* tree : {page->tvUsers, page->tvUserMembers, page->tvGroups,
                            page->tvGroupMembers, page->tvPermissions, page->tvPermGroups})
    EXPECT_EQ(tree->Count(), 0) << tree->Name();
}

TEST_F(AdminPageTest, UsersTreeHoldsUsersWithTheirOwnPermissions) {
  Model.User("A");
  Model.User("B");
  Model.User("A");  // the same name twice: each gets every grant of that name
  Model.Grant("A", "read");
  Model.Grant("nobody", "lost");  // a grant of no user shows nowhere
  Model.Grant("a", "case");       // names match with their letter case only
  Model.Grant("A", "write");
  TIWSecDlgForm* page = Open();
  EXPECT_EQ(Items(page->tvUsers),
            (Strings{"-1:A", "0:read", "0:write", "-1:B", "-1:A", "4:read", "4:write"}));
  EXPECT_EQ(Items(page->tvUserMembers), (Strings{"-1:A", "-1:B", "-1:A"}));
  for (int i = 0; i < page->tvUsers->Count(); ++i)
    EXPECT_EQ(page->tvUsers->Items(i)->Name(), "tvUsers" + std::to_string(i));

  const TIWTreeViewItem* b = page->tvUsers->Items(3);  // a user without grants keeps its images
  EXPECT_EQ(b->CollapsedImage(), "/files/user.gif");
  EXPECT_EQ(b->ExpandedImage(), "/files/user.gif");
  EXPECT_EQ(b->LeafImage(), "/files/user.gif");
  const TIWTreeViewItem* read = page->tvUsers->Items(1);
  EXPECT_EQ(read->LeafImage(), "/files/permission.gif");
  EXPECT_EQ(read->CollapsedImage(), "");
  const TIWTreeViewItem* member = page->tvUserMembers->Items(0);
  EXPECT_EQ(member->LeafImage(), "/files/user.gif");
  EXPECT_EQ(member->CollapsedImage(), "");
}

TEST_F(AdminPageTest, MembershipTreeListsMembersUnderTheirGroupsInUserOrder) {
  Model.Group("G1");
  Model.Group("G2");
  Model.Group("Empty");
  Model.User("U1");
  Model.User("U2");
  Model.Member("U2", "G1");
  Model.Member("U1", "G2");
  Model.Member("U2", "G2");
  Model.Member("U1", "g1");  // another letter case is another group
  Model.GroupGrant("G2", "admin");
  TIWSecDlgForm* page = Open();
  EXPECT_EQ(Items(page->tvGroupMembers),
            (Strings{"-1:G1", "-1:G2", "-1:Empty", "0:U2", "1:U1", "1:U2"}));
  EXPECT_EQ(Items(page->tvGroups), (Strings{"-1:G1", "-1:G2", "1:admin", "-1:Empty"}));
  const TIWTreeViewItem* empty = page->tvGroupMembers->Items(2);
  EXPECT_EQ(empty->CollapsedImage(), "/files/groups.gif");
  EXPECT_EQ(empty->LeafImage(), "/files/groups.gif");
  EXPECT_EQ(page->tvGroupMembers->Items(3)->LeafImage(), "/files/user.gif");
  EXPECT_EQ(page->tvGroupMembers->Items(3)->Name(), "tvGroupMembers3");
}

TEST_F(AdminPageTest, AMemberShowsOncePerUserItemHoweverOftenTheMembershipIsStored) {
  Model.User("A");
  Model.User("B");
  Model.User("A");
  Model.Group("G");
  Model.Group("G");
  Model.Member("A", "G");
  Model.Member("A", "G");
  Model.Member("ghost", "G");  // no such user item: no member item
  TIWSecDlgForm* page = Open();
  EXPECT_EQ(Items(page->tvGroupMembers), (Strings{"-1:G", "-1:G", "0:A", "0:A", "1:A", "1:A"}));
}

TEST_F(AdminPageTest, EveryPermissionShowsOnceInBothPermissionTrees) {
  Model.Perm("read");
  Model.Perm("write");
  TIWSecDlgForm* page = Open();
  EXPECT_EQ(Items(page->tvPermissions), (Strings{"-1:read", "-1:write"}));
  EXPECT_EQ(Items(page->tvPermGroups), (Strings{"-1:read", "-1:write"}));
  EXPECT_EQ(page->tvPermGroups->Items(1)->Name(), "tvPermGroups1");
  EXPECT_EQ(page->tvPermissions->Items(1)->LeafImage(), "/files/permission.gif");
}

TEST_F(AdminPageTest, TextFromTheDataIsEscapedInCaptions) {
  Model.User("<script>alert(1)</script>");
  Model.Perm("\"><img src=x onerror=alert(1)>");
  TIWSecDlgForm* page = Open();
  EXPECT_EQ(page->tvUsers->Items(0)->Caption(), "&lt;script&gt;alert(1)&lt;/script&gt;");
  EXPECT_EQ(kalvo::admin::PlainCaption(page->tvUsers->Items(0)), "<script>alert(1)</script>");
  EXPECT_EQ(Driver.Html().find("<script>alert"), std::string::npos);
  EXPECT_EQ(Driver.Html().find("<img src=x"), std::string::npos);
  Driver.ClickItem("tvPermissions", 0);
  EXPECT_EQ(Page()->tvPermissions->Items(0)->Caption(),
            "<span style=\"background-color:blue\">&quot;&gt;&lt;img src=x "
            "onerror=alert(1)&gt;</span>");
}

// Which of the eleven selection-dependent buttons are enabled after a sequence of item clicks.
TEST_F(AdminPageTest, ButtonsFollowTheSelection) {
  Model.User("A");
  Model.Grant("A", "read");
  Model.Perm("read");
  Model.Group("G");
  Model.GroupGrant("G", "read");
  Model.Member("A", "G");
  struct Case {
    std::vector<std::pair<std::string, int>> clicks;
    Strings enabled;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{{"tvUsers", 0}}, {"btEditUser", "btRemove"}},
      {{{"tvUsers", 1}}, {"btEditUser", "btRemovePermission"}},
      {{{"tvPermissions", 0}}, {}},
      {{{"tvPermissions", 0}, {"tvUsers", 1}},
       {"btEditUser", "btRemovePermission", "btAddPermisson"}},
      {{{"tvGroups", 0}}, {"btEditGroup", "btRemoveGroup"}},
      {{{"tvGroups", 1}}, {"btRemovePermGroup"}},  // Edit Group takes no permission
      {{{"tvGroups", 0}, {"tvPermGroups", 0}}, {"btEditGroup", "btRemoveGroup", "btAddPermGroup"}},
      {{{"tvUserMembers", 0}}, {"btRemoveMembers"}},
      {{{"tvGroupMembers", 0}}, {}},  // a group is no membership to remove
      {{{"tvGroupMembers", 1}}, {"btRemovePermMembers"}},
      {{{"tvGroupMembers", 0}, {"tvUserMembers", 0}}, {"btRemoveMembers", "btAddPermMembers"}},
  };
  const Strings buttons = {"btEditUser",          "btRemove",        "btRemovePermission",
                           "btAddPermisson",      "btEditGroup",     "btRemoveGroup",
                           "btRemovePermGroup",   "btAddPermGroup",  "btRemoveMembers",
                           "btRemovePermMembers", "btAddPermMembers"};
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& [tree, index] : c.clicks) trace += tree + "[" + std::to_string(index) + "] ";
    SCOPED_TRACE(trace);
    Open();
    for (const auto& [tree, index] : c.clicks) {
      Driver.ClickItem(tree, index);
      ASSERT_FALSE(Driver.Refused());
    }
    for (const std::string& b : buttons) {
      bool expected = std::find(c.enabled.begin(), c.enabled.end(), b) != c.enabled.end();
      EXPECT_EQ(Driver.Control<TIWButton>(b)->Enabled(), expected) << b;
    }
    // The add buttons and Close are never touched by the selection.
    EXPECT_TRUE(Driver.Control<TIWButton>("btAddUser")->Enabled());
    EXPECT_TRUE(Driver.Control<TIWButton>("btCloseMembers")->Enabled());
  }
}

// A button never acts on an item the user cannot see: while a filter hides the highlighted item,
// the buttons that act on it are off (and a forged click is refused); they come back with it.
TEST_F(AdminPageTest, AFilterThatHidesTheHighlightedItemTurnsItsButtonsOff) {
  Model.User("grace");
  Model.User("ivan");
  Model.Group("G");
  Model.Member("grace", "G");
  struct Case {
    const char* tree;
    int index;
    const char* box;
    Strings buttons;
  };
  const Case cases[] = {
      {"tvUsers", 0, "edFilterUsers", {"btEditUser", "btRemove", "btUserRights"}},
      {"tvGroups", 0, "edFilterGroups", {"btEditGroup", "btRemoveGroup"}},
      {"tvUserMembers", 0, "edFilterUserMembers", {"btRemoveMembers"}},
      {"tvGroupMembers", 1, "edFilterGroupMembers", {"btRemovePermMembers"}},  // grace in G
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    Open();
    Driver.ClickItem(c.tree, c.index);
    for (const std::string& b : c.buttons)
      EXPECT_TRUE(Driver.Control<TIWButton>(b)->Enabled()) << b;
    Driver.KeyUp(c.box, "iv");
    for (const std::string& b : c.buttons)
      EXPECT_FALSE(Driver.Control<TIWButton>(b)->Enabled()) << b;
    Driver.Click(c.buttons.back());
    EXPECT_TRUE(Driver.Refused());
    Driver.KeyUp(c.box, "");
    for (const std::string& b : c.buttons)
      EXPECT_TRUE(Driver.Control<TIWButton>(b)->Enabled()) << b;
  }
}

TEST_F(AdminPageTest, HighlightMovesWithinATreeOnly) {
  Model.User("A");
  Model.User("B");
  Model.Perm("read");
  Open();
  Driver.ClickItem("tvUsers", 0);
  Driver.ClickItem("tvUsers", 1);
  Driver.ClickItem("tvPermissions", 0);
  TIWSecDlgForm* page = Page();
  const TIWTreeViewItem* a = page->tvUsers->Items(0);
  const TIWTreeViewItem* b = page->tvUsers->Items(1);
  EXPECT_EQ(a->Caption(), "A");
  EXPECT_EQ(a->Font()->Color(), clBlue);
  EXPECT_EQ(b->Caption(), "<span style=\"background-color:blue\">B</span>");
  EXPECT_EQ(b->Font()->Color(), clWhite);
  EXPECT_EQ(page->tvUsers->Selected(), b);
  EXPECT_EQ(page->tvUsers->SelectedName(), "tvUsers1");
  EXPECT_EQ(page->tvUsersIndex, 1);
  EXPECT_EQ(page->tvPermissionsIndex, 0);

  Driver.ClickItem("tvUsers", 1);  // again: still highlighted once, same index
  EXPECT_EQ(Page()->tvUsers->Items(1)->Caption(), "<span style=\"background-color:blue\">B</span>");
  EXPECT_EQ(Page()->tvUsersIndex, 1);

  std::string before = Driver.Html();
  Driver.Render();  // a second render changes nothing
  EXPECT_EQ(Driver.Html(), before);
  EXPECT_TRUE(Page()->btRemove->Enabled());
}

TEST_F(AdminPageTest, CallbacksRebuildUserGroupAndMembershipTreesAndKeepIndices) {
  Model.User("A");
  Model.Group("G");
  Model.Member("A", "G");
  Model.Perm("read");
  TIWSecDlgForm* page = Open();
  Driver.ClickItem("tvUsers", 0);
  Driver.ClickItem("tvGroupMembers", 1);
  Driver.ClickItem("tvPermissions", 0);
  Model.User("B");
  Model.Perm("write");
  Driver.Run([&] { Page()->RefreshFromUserSubForm(nullptr, "B"); });
  page = Page();
  EXPECT_EQ(Items(page->tvUsers), (Strings{"-1:A", "-1:B"}));
  EXPECT_EQ(page->tvUsers->Items(0)->Caption(), "A");  // rebuilt items are plain
  EXPECT_EQ(Items(page->tvGroupMembers), (Strings{"-1:G", "0:A"}));
  EXPECT_EQ(page->tvPermissions->Count(), 1);  // permissions are not rebuilt
  EXPECT_EQ(page->tvUsersIndex, 0);
  EXPECT_EQ(page->tvGroupMembersIndex, 1);
  EXPECT_EQ(page->tvPermissionsIndex, 0);
}

TEST_F(AdminPageTest, AnIndexBeyondARebuiltTreeCountsAsNoSelection) {
  Model.User("A");
  Model.User("B");
  Open();
  Driver.ClickItem("tvUsers", 1);
  Model.Users->Open();
  Model.Users->Last();
  Model.Users->Delete();  // removed behind the page's back
  Driver.Run([&] { Page()->RefreshFromUserSubForm(nullptr, "A"); });
  Driver.Render();
  EXPECT_EQ(Page()->tvUsersIndex, -1);
  EXPECT_FALSE(Page()->btEditUser->Enabled());
  Driver.ClickItem("tvUsers", 0);  // a click after the rebuild selects normally
  EXPECT_EQ(Page()->tvUsersIndex, 0);
  EXPECT_TRUE(Page()->btEditUser->Enabled());
}

TEST_F(AdminPageTest, CloseFromAnyTabReturnsToThePreviousPage) {
  for (const char* close : {"btClose", "btCloseGroup", "btCloseMembers"}) {
    SCOPED_TRACE(close);
    Open();
    TIWAppForm* main = Driver.Application()->FormStack().front();
    ASSERT_NE(Page(), nullptr);
    int tab = std::string(close) == "btClose" ? 0 : std::string(close) == "btCloseGroup" ? 1 : 2;
    Driver.SelectTab("tabPermissions", tab);
    Driver.Click(close);
    EXPECT_FALSE(Driver.Refused());
    EXPECT_EQ(Driver.ActiveForm(), main);
  }
}

// A screen reader hears each tree's caption as its name and each item's kind with its caption;
// Esc closes the page (every page's Close is its cancel button).
TEST_F(AdminPageTest, TreesAreNamedByTheirCaptionsAndItemsByTheirKind) {
  Model.User("A");
  Model.Grant("A", "read");
  Model.Group("G");
  Model.Member("A", "G");
  Open();
  Driver.Render();
  const std::string& html = Driver.Html();
  const std::pair<const char*, const char*> named[] = {
      {"tvUsers", "lbUsers"},         {"tvPermissions", "lbPermissions"},
      {"tvGroups", "lbGroups"},       {"tvPermGroups", "IWLabel2"},
      {"tvGroupMembers", "IWLabel1"}, {"tvUserMembers", "IWLabel3"}};
  for (const auto& [tree, label] : named) {
    SCOPED_TRACE(tree);
    std::size_t at = html.find(std::string("<div id=\"") + tree + "\"");
    ASSERT_NE(at, std::string::npos);
    std::size_t end = html.find('>', at);
    EXPECT_NE(html.substr(at, end - at)
                  .find(std::string(" role=\"tree\" aria-labelledby=\"") + label + "\""),
              std::string::npos);
  }
  // The two filter boxes of a tab are told apart by the tree each narrows.
  const std::pair<const char*, const char*> filters[] = {
      {"edFilterUsers", "Filter users"},         {"edFilterPermissions", "Filter permissions"},
      {"edFilterGroups", "Filter groups"},       {"edFilterPermGroups", "Filter permissions"},
      {"edFilterGroupMembers", "Filter groups"}, {"edFilterUserMembers", "Filter users"}};
  for (const auto& [box, name] : filters) {
    SCOPED_TRACE(box);
    std::size_t at = html.find(std::string("id=\"") + box + "\"");
    ASSERT_NE(at, std::string::npos);
    std::size_t end = html.find('>', at);
    EXPECT_NE(html.substr(at, end - at).find(std::string(" aria-label=\"") + name + "\""),
              std::string::npos)
        << html.substr(at, end - at);
  }
  // Each item's icon tells its kind in words (the image's description, the icon's text).
  const std::vector<TIWTreeRow> users = Driver.TreeRows("tvUsers");
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].Name, "tvUsers0");
  EXPECT_EQ(users[0].Caption, "A");
  EXPECT_EQ(users[0].Image, "/files/user.gif");
  EXPECT_EQ(users[0].Alt, "User");
  EXPECT_EQ(users[1].Caption, "read");
  EXPECT_EQ(users[1].Image, "/files/permission.gif");
  EXPECT_EQ(users[1].Alt, "Permission");
  const std::vector<TIWTreeRow> groups = Driver.TreeRows("tvGroups");
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(groups[0].Caption, "G");
  EXPECT_EQ(groups[0].Image, "/files/groups.gif");
  EXPECT_EQ(groups[0].Alt, "Group");
  for (const char* close : {"btClose", "btCloseGroup", "btCloseMembers"}) {
    SCOPED_TRACE(close);
    EXPECT_NE(html.find(std::string("id=\"") + close + "\""), std::string::npos);
    EXPECT_TRUE(Driver.Control<TIWButton>(close)->Cancel());
  }
  EXPECT_EQ(html.find("data-iw-default"), std::string::npos);
}
