// SPDX-License-Identifier: Apache-2.0
// The Groups tab's own behaviour (where it differs from the Users tab on purpose) and the
// Membership tab's three actions.
#include "tests/admin/ActionsFixture.h"

using Strings = std::vector<std::string>;

// Edit Group does nothing for a highlighted permission, so it is off for it and a forged click is
// refused.
TEST_F(AdminActionsTest, EditGroupIsOffWithAPermissionHighlighted) {
  Model.Group("G");
  Model.GroupGrant("G", "read");
  Open();
  Driver.ClickItem("tvGroups", 1);
  EXPECT_FALSE(Driver.Control<TIWButton>("btEditGroup")->Enabled());
  const std::string before = Snapshot();
  Driver.Click("btEditGroup");
  EXPECT_TRUE(Driver.Refused());
  EXPECT_EQ(Snapshot(), before);  // no page, and the selection stays on the permission
  EXPECT_EQ(Page()->tvGroups->Selected(), Page()->tvGroups->Items(1));
  EXPECT_EQ(Model.Groups->State(), dsBrowse);
}

TEST_F(AdminActionsTest, EditGroupWithNothingSelectedDoesNothing) {
  Model.Group("G");
  Open();
  const std::string before = Snapshot();
  Call(&TIWSecDlgForm::btEditGroupClick);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(AdminActionsTest, RemoveGroupRefillsBothGroupTreesWithTheirMembers) {
  Model.Group("G1");
  Model.Group("G2");
  Model.GroupGrant("G1", "read");
  Model.GroupGrant("G1", "write");
  Model.User("U");
  Model.Member("U", "G2");
  Open();
  Driver.ClickItem("tvGroupMembers", 1);
  Driver.ClickItem("tvGroups", 0);
  Driver.Click("btRemoveGroup");
  ASSERT_FALSE(Driver.Refused());
  EXPECT_EQ(Events, (Strings{"GroupDeleted:G1"}));
  EXPECT_EQ(Model.GroupPerms->RecordCount(), 0);
  EXPECT_EQ(Items(Page()->tvGroups), (Strings{"-1:G2"}));
  EXPECT_EQ(Items(Page()->tvGroupMembers), (Strings{"-1:G2", "0:U"}));
  EXPECT_EQ(Page()->tvGroupsIndex, -1);
  // The Membership tab's index is not reset by the removal, but G2 moved up: position 1 now holds
  // the member U, another record than the one clicked, so it names nothing.
  EXPECT_EQ(Page()->tvGroupMembersIndex, -1);
}

TEST_F(AdminActionsTest, RemoveGroupLeavesItsMembershipsInPlainDatasets) {
  Model.Group("G");
  Model.User("U");
  Model.Member("U", "G");
  Open();
  Driver.ClickItem("tvGroups", 0);
  Driver.Click("btRemoveGroup");
  EXPECT_EQ(Model.Groups->RecordCount(), 0);
  EXPECT_EQ(Model.Members->RecordCount(), 1);  // the default schema's cascade removes it
}

// --- Membership tab

class MembershipTest : public AdminActionsTest {
 protected:
  // Groups G1 (member U1) and G2; users U1 and U2.
  void Fill() {
    Model.Group("G1");
    Model.Group("G2");
    Model.User("U1");
    Model.User("U2");
    Model.Member("U1", "G1");
  }
};

TEST_F(MembershipTest, AddUserWithAMemberSelectedJoinsThatMembersGroup) {
  Fill();
  Open();
  ASSERT_EQ(Items(Page()->tvGroupMembers), (Strings{"-1:G1", "-1:G2", "0:U1"}));
  Driver.ClickItem("tvGroupMembers", 2);  // U1 under G1
  Driver.ClickItem("tvUserMembers", 1);   // U2
  Driver.Click("btAddPermMembers");
  ASSERT_FALSE(Driver.Refused());
  EXPECT_EQ(Items(Page()->tvGroupMembers), (Strings{"-1:G1", "-1:G2", "0:U1", "0:U2"}));
  const TIWTreeViewItem* added = Page()->tvGroupMembers->Items(3);
  EXPECT_EQ(added->Name(), "tvGroupMembers3");
  EXPECT_EQ(added->LeafImage(), "/files/user.gif");
  EXPECT_TRUE(Model.Members->Locate("UserName;GroupName", {TValue("U2"), TValue("G1")}));
  EXPECT_EQ(Page()->tvGroupMembersIndex, 2);
  EXPECT_TRUE(Events.empty());
}

TEST_F(MembershipTest, AddUserAnsweringFalseAddsNothing) {
  Fill();
  Open();
  Driver.ClickItem("tvGroupMembers", 0);  // G1
  Driver.ClickItem("tvUserMembers", 0);   // U1, already a member
  const std::string before = Snapshot();
  Driver.Click("btAddPermMembers");
  EXPECT_EQ(Snapshot(), before);
}

// A highlighted group is no membership to remove: the button is off and a forged click refused.
TEST_F(MembershipTest, RemoveFromGroupIsOffWithAGroupHighlighted) {
  Fill();
  Open();
  Driver.ClickItem("tvGroupMembers", 0);
  EXPECT_FALSE(Driver.Control<TIWButton>("btRemovePermMembers")->Enabled());
  const std::string before = Snapshot();
  Driver.Click("btRemovePermMembers");
  EXPECT_TRUE(Driver.Refused());
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(MembershipTest, RemoveUserEndsTheMembershipAndRefillsBothGroupTrees) {
  Fill();
  Model.GroupGrant("G1", "read");
  Open();
  Model.GroupGrant("G2", "late");  // shows once the trees are filled again
  Driver.ClickItem("tvGroupMembers", 2);
  Driver.Click("btRemovePermMembers");
  ASSERT_FALSE(Driver.Refused());
  EXPECT_EQ(Model.Members->RecordCount(), 0);
  EXPECT_EQ(Items(Page()->tvGroupMembers), (Strings{"-1:G1", "-1:G2"}));
  EXPECT_EQ(Items(Page()->tvGroups), (Strings{"-1:G1", "0:read", "-1:G2", "2:late"}));
  // No index is reset here; the rebuilt tree is shorter, so index 2 names no item any more.
  EXPECT_EQ(Page()->tvGroupMembersIndex, -1);
  EXPECT_FALSE(Driver.Control<TIWButton>("btRemovePermMembers")->Enabled());
}

TEST_F(MembershipTest, RemoveDeletesTheUsersRecordAndRefillsTheGroupTrees) {
  Fill();
  Model.Member("U1", "G2");
  Open();
  ASSERT_EQ(Items(Page()->tvGroupMembers), (Strings{"-1:G1", "-1:G2", "0:U1", "1:U1"}));
  Driver.ClickItem("tvUserMembers", 0);  // U1
  Driver.Click("btRemoveMembers");
  ASSERT_FALSE(Driver.Refused());
  EXPECT_FALSE(Model.Users->Locate("UserName", TValue("U1")));
  EXPECT_EQ(Items(Page()->tvUserMembers), (Strings{"-1:U2"}));
  EXPECT_EQ(Items(Page()->tvUsers), (Strings{"-1:U2"}));
  // A removed user is a member of nothing on the screen, whatever rows the database keeps.
  EXPECT_EQ(Items(Page()->tvGroupMembers), (Strings{"-1:G1", "-1:G2"}));
  EXPECT_TRUE(Events.empty());
  // Not reset by the action, but position 0 now holds U2, whom nobody clicked.
  EXPECT_EQ(Page()->tvUserMembersIndex, -1);
  EXPECT_FALSE(Driver.Control<TIWButton>("btRemoveMembers")->Enabled());
  EXPECT_EQ(Page()->tvUserMembers->Items(0)->Caption(), "U2");
}

TEST_F(MembershipTest, RemoveOfAUserThatIsGoneChangesNothing) {
  Fill();
  Open();
  Driver.ClickItem("tvUserMembers", 1);
  DeleteBehindTheBack(Model.Users, "U2");
  const std::string before = Snapshot();
  Driver.Click("btRemoveMembers");
  // Nothing stored changes; the page says why and its trees show what is stored now.
  EXPECT_EQ(Driver.PageMessage(),
            "U2 was changed by someone else; the page shows the current state.");
  const std::string after = Snapshot();
  EXPECT_EQ(after.substr(0, after.find(" selected ")), "TIWSecDlgForm|tvUsers:-1:U1,");
  EXPECT_NE(after.find("|tvUserMembers:-1:U1, selected "), std::string::npos) << after;
  EXPECT_EQ(after.substr(after.find(" Users=")), before.substr(before.find(" Users=")));
}
