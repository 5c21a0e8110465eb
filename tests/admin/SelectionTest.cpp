// SPDX-License-Identifier: Apache-2.0
// What an index field names after the trees were rebuilt, and which buttons the render rules
// offer then: never one that acts on a record the administrator did not click, nor one whose
// handler would end without doing anything.
#include <functional>

#include "tests/admin/ActionsFixture.h"

using Strings = std::vector<std::string>;

namespace {

const Strings kSelectionButtons = {"btEditUser",          "btRemove",        "btRemovePermission",
                                   "btAddPermisson",      "btEditGroup",     "btRemoveGroup",
                                   "btRemovePermGroup",   "btAddPermGroup",  "btRemoveMembers",
                                   "btRemovePermMembers", "btAddPermMembers"};

}  // namespace

class SelectionTest : public AdminActionsTest {
 protected:
  // Empties the six datasets, for the next case of a table.
  void Reset() {
    for (TMemDataSet* ds : {Model.Users, Model.UserPerms, Model.Perms, Model.Groups,
                            Model.GroupPerms, Model.Members}) {
      ds->Open();
      while (ds->RecordCount() > 0) {
        ds->First();
        ds->Delete();
      }
    }
  }
  Strings EnabledButtons() {
    Strings out;
    for (const std::string& b : kSelectionButtons)
      if (Driver.Control<TIWButton>(b)->Enabled()) out.push_back(b);
    return out;
  }
};

// The reported case: a user removed on the Membership tab shifts the Users tab's list, and the
// index that named heidi would name judy.
TEST_F(SelectionTest, RemovingAUserBeforeTheClickedOneLeavesNoSelectionInsteadOfTheNext) {
  for (const char* u : {"erin", "heidi", "judy"}) Model.User(u);
  Open();
  Driver.ClickItem("tvUsers", 1);  // heidi
  ASSERT_TRUE(Driver.Control<TIWButton>("btRemove")->Enabled());
  Driver.SelectTab("tabPermissions", 2);
  Driver.ClickItem("tvUserMembers", 0);  // erin
  Driver.Click("btRemoveMembers");
  ASSERT_FALSE(Driver.Refused());
  EXPECT_EQ(Items(Page()->tvUsers), (Strings{"-1:heidi", "-1:judy"}));
  EXPECT_EQ(Page()->tvUsersIndex, -1);
  EXPECT_FALSE(Driver.Control<TIWButton>("btEditUser")->Enabled());
  EXPECT_FALSE(Driver.Control<TIWButton>("btRemove")->Enabled());
  // Even called directly, Edit opens nothing for judy.
  Call(&TIWSecDlgForm::btEditUserClick);
  EXPECT_NE(Page(), nullptr);
  EXPECT_EQ(Model.Users->State(), dsBrowse);
}

// Rows deleted or added by another session show once the trees are rebuilt; an index keeps only
// the record it was clicked for, which for a permission or a member includes its owner.
TEST_F(SelectionTest, AnIndexWhosePositionHoldsAnotherRecordAfterARebuildNamesNothing) {
  using Change = std::function<void(TSecurityModel&)>;
  struct Case {
    const char* what;
    Strings users;  // each with the permission "read"
    int clicked;    // in tvUsers
    Change change;  // behind the page's back
    int indexAfter;
  };
  const Case cases[] = {
      // X 0, read 1, Y 2, read 3, Z 4 -> Y 0, read 1, Z 2
      {"an earlier user goes",
       {"X", "Y", "Z"},
       2,
       [](TSecurityModel& m) { DeleteBehindTheBack(m.Users, "X"); },
       -1},
      // X 0, read 1, Y 2, read 3 -> Y 0, read 1, W 2, read 3
      {"the same caption under another owner",
       {"X", "Y"},
       3,
       [](TSecurityModel& m) {
         DeleteBehindTheBack(m.Users, "X");
         m.User("W");
         m.Grant("W", "read");
       },
       -1},
      // X 0, read 1 -> X 0, write 1
      {"another permission of the same owner",
       {"X"},
       1,
       [](TSecurityModel& m) {
         DeleteBehindTheBack(m.UserPerms, "X", "read");
         m.Grant("X", "write");
       },
       -1},
      // X 0, read 1, Y 2, read 3 -> the same, then Z 4
      {"a later user comes", {"X", "Y"}, 3, [](TSecurityModel& m) { m.User("Z"); }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    for (const std::string& u : c.users) {
      Model.User(u);
      Model.Grant(u, "read");
    }
    Open();
    Driver.ClickItem("tvUsers", c.clicked);
    c.change(Model);
    Driver.Run([&] { Page()->RefreshFromUserSubForm(nullptr, "X"); });
    Driver.Render();
    EXPECT_EQ(Page()->tvUsersIndex, c.indexAfter);
    EXPECT_EQ(Driver.Control<TIWButton>("btEditUser")->Enabled(), c.indexAfter >= 0);
  }
}

// After an edit page reports back every tree is rebuilt without a selected item; the indices of
// unchanged records stay, but only the buttons whose handlers select by index remain offered.
TEST_F(SelectionTest, AfterAnEditPageReportsBackOnlyButtonsThatWouldActStayEnabled) {
  Model.User("A");
  Model.Grant("A", "read");
  Model.Perm("read");
  Model.Group("G");
  Model.GroupGrant("G", "read");
  Model.Member("A", "G");
  Open();
  Driver.ClickItem("tvUsers", 0);
  Driver.ClickItem("tvPermissions", 0);
  Driver.ClickItem("tvGroups", 0);
  Driver.ClickItem("tvPermGroups", 0);
  Driver.ClickItem("tvGroupMembers", 1);  // A under G
  Driver.ClickItem("tvUserMembers", 0);
  EXPECT_EQ(EnabledButtons(), (Strings{"btEditUser", "btRemove", "btAddPermisson", "btEditGroup",
                                       "btRemoveGroup", "btAddPermGroup", "btRemoveMembers",
                                       "btRemovePermMembers", "btAddPermMembers"}));
  Driver.Click("btEditUser");
  Driver.SetValue("edFullName", "changed");
  Driver.Click("cbOK");
  ASSERT_FALSE(Driver.Refused());
  ASSERT_NE(Page(), nullptr);
  EXPECT_EQ(Page()->tvUsersIndex, 0);  // the same records: the indices stay
  EXPECT_EQ(Page()->tvGroupsIndex, 0);
  // Permissions are not rebuilt, so "Add Permission" would act on both tabs but for the owner
  // trees, which lost their selected item.
  EXPECT_EQ(EnabledButtons(), (Strings{"btEditUser", "btEditGroup"}));
  const std::string before = Snapshot();
  Driver.Click("btRemove");
  EXPECT_TRUE(Driver.Refused());
  EXPECT_EQ(Snapshot(), before);
  // Clicking the user again offers its removal again, and it removes A.
  Driver.ClickItem("tvUsers", 0);
  ASSERT_TRUE(Driver.Control<TIWButton>("btRemove")->Enabled());
  Driver.Click("btRemove");
  EXPECT_EQ(Events, (Strings{"UserEdited:A", "UserDeleted:A"}));
}

TEST_F(SelectionTest, RemoveOnTheMembershipTabFollowsTheRightToDeleteUsers) {
  Model.User("A");
  Dialog->SetCanDeleteUser(false);
  Open();
  Driver.ClickItem("tvUserMembers", 0);
  EXPECT_FALSE(Driver.Control<TIWButton>("btRemoveMembers")->Enabled());
  Driver.Click("btRemoveMembers");
  EXPECT_TRUE(Driver.Refused());
  EXPECT_EQ(Model.Users->RecordCount(), 1);
}

// The database takes a removed user's memberships with the record; both removals show that on
// the group trees at once (on plain datasets the rows stay, but no user item is there to show).
TEST_F(SelectionTest, RemovingAUserRefreshesTheGroupTreesFromEitherTab) {
  for (const char* button : {"btRemove", "btRemoveMembers"}) {
    SCOPED_TRACE(button);
    Reset();
    Model.User("A");
    Model.User("B");
    Model.Group("G");
    Model.Member("A", "G");
    Model.Member("B", "G");
    Open();
    ASSERT_EQ(Items(Page()->tvGroupMembers), (Strings{"-1:G", "0:A", "0:B"}));
    Driver.ClickItem(std::string(button) == "btRemove" ? "tvUsers" : "tvUserMembers", 0);
    Driver.Click(button);
    ASSERT_FALSE(Driver.Refused());
    EXPECT_EQ(Items(Page()->tvGroupMembers), (Strings{"-1:G", "0:B"}));
    EXPECT_EQ(Items(Page()->tvGroups), (Strings{"-1:G"}));
  }
}

// A binding that names a field the user dataset lacks fails "Add User" after the record was
// appended: the insert is cancelled, so nothing half-filled waits for the next post.
TEST_F(SelectionTest, AFailedAddCancelsTheAppendedRecord) {
  Model.User("A");
  Model.Manager->UserBindary()->SetAccessCountField("Visits");
  Open();
  Driver.Click("btAddUser");
  // A database error of no expected kind reaches the page only as the generic message.
  EXPECT_EQ(Driver.PageMessage(), "The server could not complete the request.");
  EXPECT_NE(Page(), nullptr);  // still the administration page
  EXPECT_EQ(Model.Users->State(), dsBrowse);
  EXPECT_EQ(Model.Users->RecordCount(), 1);
  // The next change of the dataset posts nothing of the failed Add.
  Model.User("B");
  EXPECT_EQ(Model.Users->RecordCount(), 2);
  Model.Users->First();
  EXPECT_EQ(Model.Users->FieldByName("UserName")->AsString(), "A");
}
