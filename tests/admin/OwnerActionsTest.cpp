// SPDX-License-Identifier: Apache-2.0
// The actions that users and groups share, each run on both sides of the page: granting and
// revoking a permission and removing the owner with the permissions its tree shows.
#include "tests/admin/ActionsFixture.h"

using Strings = std::vector<std::string>;

namespace {

struct Side {
  const char* Name;
  const char* Tree;
  const char* PermissionTree;
  const char* AddPermission;
  const char* RemovePermission;
  const char* RemoveOwner;
  const char* DeletedEvent;
  TMemDataSet* TSecurityModel::*Owners;
  TMemDataSet* TSecurityModel::*Grants;
  int TIWSecDlgForm::*Index;
  void (TSecurityModel::*AddOwner)(const std::string&);
  void (TSecurityModel::*AddGrant)(const std::string&, const std::string&);
};

const Side kSides[] = {
    {"users", "tvUsers", "tvPermissions", "btAddPermisson", "btRemovePermission", "btRemove",
     "UserDeleted", &TSecurityModel::Users, &TSecurityModel::UserPerms,
     &TIWSecDlgForm::tvUsersIndex, &TSecurityModel::User, &TSecurityModel::Grant},
    {"groups", "tvGroups", "tvPermGroups", "btAddPermGroup", "btRemovePermGroup", "btRemoveGroup",
     "GroupDeleted", &TSecurityModel::Groups, &TSecurityModel::GroupPerms,
     &TIWSecDlgForm::tvGroupsIndex, &TSecurityModel::Group, &TSecurityModel::GroupGrant},
};

// Grants stored for an owner, in dataset order.
Strings GrantsOf(TMemDataSet* ds, const std::string& owner) {
  Strings out;
  ds->Open();
  for (ds->First(); !ds->Eof(); ds->Next())
    if (ds->Fields(0)->AsString() == owner) out.push_back(ds->Fields(1)->AsString());
  return out;
}

}  // namespace

class OwnerActionsTest : public AdminActionsTest, public ::testing::WithParamInterface<Side> {
 protected:
  // Owner A with p1, owner B with p1; permissions p1 and p2.
  void Fill(const Side& s) {
    (Model.*s.AddOwner)("A");
    (Model.*s.AddOwner)("B");
    (Model.*s.AddGrant)("A", "p1");
    (Model.*s.AddGrant)("B", "p1");
    Model.Perm("p1");
    Model.Perm("p2");
  }
  TIWTreeView* Tree(const Side& s) { return Driver.Control<TIWTreeView>(s.Tree); }
};

TEST_P(OwnerActionsTest, AddPermissionWithAPermissionItemSelectedGrantsToItsOwner) {
  const Side& s = GetParam();
  Fill(s);
  Open();
  Driver.ClickItem(s.Tree, 1);            // A's p1
  Driver.ClickItem(s.PermissionTree, 1);  // p2
  Driver.Click(s.AddPermission);
  ASSERT_FALSE(Driver.Refused());
  EXPECT_EQ(GrantsOf(Model.*s.Grants, "A"), (Strings{"p1", "p2"}));
  EXPECT_EQ(Items(Tree(s)), (Strings{"-1:A", "0:p1", "-1:B", "2:p1", "0:p2"}));
  EXPECT_EQ(Tree(s)->Items(4)->Name(), std::string(s.Tree) + "4");
  EXPECT_EQ(Tree(s)->Items(4)->LeafImage(), "/files/permission.gif");
  EXPECT_EQ(Page()->*s.Index, 1);  // the selection stays where it was
  EXPECT_TRUE(Events.empty());
}

TEST_P(OwnerActionsTest, AddPermissionAnsweringFalseLeavesTheTree) {
  const Side& s = GetParam();
  Fill(s);
  Open();
  Driver.ClickItem(s.Tree, 0);            // A
  Driver.ClickItem(s.PermissionTree, 0);  // p1, already granted
  const std::string before = Snapshot();
  Driver.Click(s.AddPermission);
  ASSERT_FALSE(Driver.Refused());
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(GrantsOf(Model.*s.Grants, "A"), (Strings{"p1"}));
}

TEST_P(OwnerActionsTest, RemovePermissionRevokesAndDropsOnlyThatItem) {
  const Side& s = GetParam();
  Fill(s);
  Open();
  Driver.ClickItem(s.Tree, 3);  // B's p1
  const int permissions = Driver.Control<TIWTreeView>(s.PermissionTree)->Count();
  Driver.Click(s.RemovePermission);
  ASSERT_FALSE(Driver.Refused());
  EXPECT_TRUE(GrantsOf(Model.*s.Grants, "B").empty());
  EXPECT_EQ(GrantsOf(Model.*s.Grants, "A"), (Strings{"p1"}));
  EXPECT_EQ(Items(Tree(s)), (Strings{"-1:A", "0:p1", "-1:B"}));
  EXPECT_EQ(Tree(s)->Selected(), nullptr);
  EXPECT_EQ(Page()->*s.Index, -1);
  EXPECT_EQ(Driver.Control<TIWTreeView>(s.PermissionTree)->Count(), permissions);
  EXPECT_TRUE(Events.empty());
  // Both removal buttons are now disabled: nothing is selected.
  EXPECT_FALSE(Driver.Control<TIWButton>(s.RemovePermission)->Enabled());
  EXPECT_FALSE(Driver.Control<TIWButton>(s.RemoveOwner)->Enabled());
}

TEST_P(OwnerActionsTest, RemovePermissionAnsweringFalseChangesNothing) {
  const Side& s = GetParam();
  Fill(s);
  Open();
  Driver.ClickItem(s.Tree, 1);  // A's p1
  DeleteBehindTheBack(Model.*s.Grants, "A", "p1");
  const std::string before = Snapshot();
  Driver.Click(s.RemovePermission);
  ASSERT_FALSE(Driver.Refused());
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Tree(s)->SelectedName(), std::string(s.Tree) + "1");
  EXPECT_EQ(Page()->*s.Index, 1);
}

TEST_P(OwnerActionsTest, RemoveOwnerRevokesWhatTheTreeShowsDeletesAndReportsOnce) {
  const Side& s = GetParam();
  (Model.*s.AddOwner)("A");
  (Model.*s.AddOwner)("B");
  for (const char* p : {"p1", "p2", "p3"}) (Model.*s.AddGrant)("A", p);
  (Model.*s.AddGrant)("B", "p1");
  Open();
  // A grant the tree doesn't show is not revoked: the page revokes what it shows. (The
  // default schema's cascades take such grants with the record; see SchemaTest.)
  (Model.*s.AddGrant)("A", "late");
  int deletedGrants = 0;
  (Model.*s.Grants)->SetBeforeDelete([&](TDataSet*) { ++deletedGrants; });
  Driver.ClickItem(s.Tree, 0);
  Driver.Click(s.RemoveOwner);
  ASSERT_FALSE(Driver.Refused());
  (Model.*s.Grants)->SetBeforeDelete(nullptr);
  EXPECT_EQ(deletedGrants, 3);
  EXPECT_EQ(GrantsOf(Model.*s.Grants, "A"), (Strings{"late"}));
  EXPECT_EQ(GrantsOf(Model.*s.Grants, "B"), (Strings{"p1"}));
  EXPECT_EQ((Model.*s.Owners)->RecordCount(), 1);
  EXPECT_EQ(Events, (Strings{std::string(s.DeletedEvent) + ":A"}));
  EXPECT_EQ(Page()->*s.Index, -1);
  EXPECT_EQ(Items(Tree(s)), (Strings{"-1:B", "0:p1"}));
}

TEST_P(OwnerActionsTest, RemoveOwnerThatCannotBeLocatedStillRevokesResetsAndRefreshes) {
  const Side& s = GetParam();
  Fill(s);
  Open();
  Driver.ClickItem(s.Tree, 0);
  DeleteBehindTheBack(Model.*s.Owners, "A");
  Driver.Click(s.RemoveOwner);
  ASSERT_FALSE(Driver.Refused());
  EXPECT_TRUE(GrantsOf(Model.*s.Grants, "A").empty());
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(Page()->*s.Index, -1);
  EXPECT_EQ(Items(Tree(s)), (Strings{"-1:B", "0:p1"}));
}

// Add Permission with the owner selected, or Remove Permission with its grant selected, after
// another server removed the owner: the page says so and shows the current state.
class OwnerRemovedElsewhereTest : public OwnerActionsTest {
 protected:
  void Run(bool add) {
    const Side& s = GetParam();
    Fill(s);
    Open();
    Driver.ClickItem(s.Tree, add ? 0 : 1);           // A, or A's p1
    if (add) Driver.ClickItem(s.PermissionTree, 1);  // p2
    DeleteBehindTheBack(Model.*s.Owners, "A");
    Driver.Click(add ? s.AddPermission : s.RemovePermission);
    ASSERT_FALSE(Driver.Refused());
    EXPECT_EQ(Driver.PageMessage(),
              "A was changed by someone else; the page shows the current state.");
    EXPECT_EQ(GrantsOf(Model.*s.Grants, "A"), (Strings{"p1"}));  // memory: no cascade
    EXPECT_EQ(Items(Tree(s)), (Strings{"-1:B", "0:p1"}));
    EXPECT_EQ(Page()->*s.Index, -1);
  }
};

TEST_P(OwnerRemovedElsewhereTest, AddPermission) { Run(true); }
TEST_P(OwnerRemovedElsewhereTest, RemovePermission) { Run(false); }

INSTANTIATE_TEST_SUITE_P(BothSides, OwnerRemovedElsewhereTest, ::testing::ValuesIn(kSides),
                         [](const ::testing::TestParamInfo<Side>& info) {
                           return std::string(info.param.Name);
                         });

INSTANTIATE_TEST_SUITE_P(BothSides, OwnerActionsTest, ::testing::ValuesIn(kSides),
                         [](const ::testing::TestParamInfo<Side>& info) {
                           return std::string(info.param.Name);
                         });
