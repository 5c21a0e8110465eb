// SPDX-License-Identifier: Apache-2.0
// The page's actions over the default SQLite schema: what its cascades mend (removed and renamed
// users and groups), a database refusal on an edit page, and two sessions working on one file.
#include <sodium.h>

#include <filesystem>
#include <memory>
#include <random>

#include "tests/admin/AdminFixture.h"
#include <kalvo/admin/internal/OwnerActions.h>
#include <kalvo/admin/internal/TreeItems.h>
#include <kalvo/core-contract/Bindary.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/platform/db/SqlConnection.h>

using Strings = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

namespace {

// One browser user: a connection to the shared file, a manager wired to the default schema, the
// dialog component, and a driver of its own session.
struct TSession {
  TSession(const std::string& file, TIWServerController& server) : Owner(new TComponent(nullptr)) {
    auto* connection = new TSQLConnection(Owner.get());
    connection->SetDriver("sqlite");
    connection->SetConnectionString(file);
    connection->Open();
    if (!kalvo::core::HasSecuritySchema(connection)) kalvo::core::CreateSecuritySchema(connection);
    Manager = new TvexSecurityManager(Owner.get());
    Manager->SetPasswordOpsLimit(1);
    Manager->SetPasswordMemLimitKiB(8);
    Tables = kalvo::core::WireSecurityManager(Manager, connection, Owner.get());
    Dialog = new TvexIWSecurityDlg(Owner.get());
    Dialog->SetSecurityManager(Manager);
    Dialog->SetOnUserDeleted(
        [this](TObject*, std::string n) { Events.push_back("UserDeleted:" + n); });
    Driver = std::make_unique<TIWTestDriver>(server);
  }
  TIWSecDlgForm* Open() {
    Driver->Start();
    Driver->Run([&] { Dialog->Execute(); });
    Driver->Render();
    return Page();
  }
  TIWSecDlgForm* Page() const { return Driver->ActiveForm<TIWSecDlgForm>(); }

  std::unique_ptr<TComponent> Owner;
  TvexSecurityManager* Manager;
  kalvo::core::TvexSecurityTables Tables;
  TvexIWSecurityDlg* Dialog;
  std::unique_ptr<TIWTestDriver> Driver;
  Strings Events;
};

std::string TempFile() {
  std::random_device rd;
  return (std::filesystem::temp_directory_path() /
          ("kalvo-admin-" + std::to_string(rd()) + std::to_string(rd()) + ".db"))
      .string();
}

Strings ItemsOf(const TIWTreeView* tree) {
  Strings out;
  for (int i = 0; i < tree->Count(); ++i) {
    const TIWTreeViewItem* item = tree->Items(i);
    out.push_back(std::to_string(item->Parent() ? item->Parent()->Index() : -1) + ":" +
                  item->Data()->Strings(0));
  }
  return out;
}

// The stored (a, b) rows of a table, read afresh.
Pairs Rows(TDataSet* ds, const char* a, const char* b) {
  Pairs out;
  for (ds->First(); !ds->Eof(); ds->Next())
    out.emplace_back(ds->FieldByName(a)->AsString(), ds->FieldByName(b)->AsString());
  return out;
}

}  // namespace

class SchemaTest : public ::testing::Test {
 protected:
  SchemaTest() : File(TempFile()) {
    if (sodium_init() < 0) throw Exception("sodium_init failed");
    Server.SetLogSink([](const std::string&) {});
    Server.SetMainFormFactory([] { return new TIWAppForm(nullptr); });
    One = std::make_unique<TSession>(File, Server);
    TvexSecurityManager* m = One->Manager;
    kalvo::core::AddUser(m, "bob", "Bob", "bobs-password");
    kalvo::core::AddUser(m, "carol", "Carol", "carols-password");
    for (const char* p : {"read", "write"}) kalvo::core::AddPermissionRecord(m, p);
    kalvo::core::AddGroupRecord(m, "staff", "");
    kalvo::core::AddGroupRecord(m, "ops", "");
    m->UserBindary()->UserPermissions()->AddPermission("bob", "read");
    m->GroupBindary()->GroupPermissions()->AddPermission("staff", "write");
    m->GroupBindary()->GroupMembershipBindary()->AddMember("bob", "staff");
    m->GroupBindary()->GroupMembershipBindary()->AddMember("bob", "ops");
    m->GroupBindary()->GroupMembershipBindary()->AddMember("carol", "staff");
  }
  ~SchemaTest() override {
    Two.reset();
    One.reset();
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(File + suffix, ec);
  }
  Pairs UserGrants() { return Rows(One->Tables.UserPermissions, "user_name", "permission_name"); }
  Pairs GroupGrants() {
    return Rows(One->Tables.GroupPermissions, "group_name", "permission_name");
  }
  Pairs Members() { return Rows(One->Tables.GroupMembers, "user_name", "group_name"); }

  std::string File;
  TIWServerController Server;
  std::unique_ptr<TSession> One, Two;
};

TEST_F(SchemaTest, ARemovedUserLeavesNothingForANewUserOfTheSameName) {
  TIWSecDlgForm* page = One->Open();
  ASSERT_EQ(ItemsOf(page->tvUsers), (Strings{"-1:bob", "0:read", "-1:carol"}));
  // A grant made elsewhere after the page was filled: the tree doesn't show it, the cascade
  // removes it with the record all the same.
  One->Manager->UserBindary()->UserPermissions()->AddPermission("bob", "write");
  TIWTestDriver& d = *One->Driver;
  d.ClickItem("tvUsers", 0);
  d.Click("btRemove");
  ASSERT_EQ(d.PageMessage(), "");
  EXPECT_EQ(One->Events, (Strings{"UserDeleted:bob"}));
  EXPECT_EQ(UserGrants(), Pairs{});
  EXPECT_EQ(Members(), (Pairs{{"carol", "staff"}}));

  d.Click("btAddUser");
  d.SetValue("edUserName", "bob");
  d.SetValue("edPassword", "new-bobs-password");
  d.SetValue("edVerify", "new-bobs-password");
  d.SetValue("cbEnabled", true);
  d.Click("cbOK");
  ASSERT_EQ(d.PageMessage(), "");
  page = One->Page();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(ItemsOf(page->tvUsers), (Strings{"-1:carol", "-1:bob"}));
  EXPECT_EQ(ItemsOf(page->tvGroupMembers), (Strings{"-1:staff", "-1:ops", "0:carol"}));
  EXPECT_TRUE(One->Manager->Login("bob", "new-bobs-password"));
}

TEST_F(SchemaTest, RenamingAUserCarriesItsGrantsAndMemberships) {
  One->Open();
  TIWTestDriver& d = *One->Driver;
  d.ClickItem("tvUsers", 0);
  d.Click("btEditUser");
  d.SetValue("edUserName", "robert");
  d.Click("cbOK");
  ASSERT_EQ(d.PageMessage(), "");
  TIWSecDlgForm* page = One->Page();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(ItemsOf(page->tvUsers), (Strings{"-1:robert", "0:read", "-1:carol"}));
  EXPECT_EQ(ItemsOf(page->tvGroupMembers),
            (Strings{"-1:staff", "-1:ops", "0:robert", "0:carol", "1:robert"}));
  EXPECT_EQ(UserGrants(), (Pairs{{"robert", "read"}}));
  // Editing without typing a password kept the hash: the renamed user signs in as before.
  EXPECT_TRUE(One->Manager->Login("robert", "bobs-password"));
}

TEST_F(SchemaTest, ARemovedGroupLeavesNothingForANewGroupOfTheSameName) {
  One->Open();
  TIWTestDriver& d = *One->Driver;
  d.SelectTab("tabPermissions", 1);
  d.ClickItem("tvGroups", 0);  // staff
  d.Click("btRemoveGroup");
  ASSERT_EQ(d.PageMessage(), "");
  EXPECT_EQ(GroupGrants(), Pairs{});
  EXPECT_EQ(Members(), (Pairs{{"bob", "ops"}}));
  d.Click("btAddGroup");
  d.SetValue("edGroupName", "staff");
  d.Click("cbOK");
  ASSERT_EQ(d.PageMessage(), "");
  TIWSecDlgForm* page = One->Page();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(ItemsOf(page->tvGroups), (Strings{"-1:ops", "-1:staff"}));
  EXPECT_EQ(ItemsOf(page->tvGroupMembers), (Strings{"-1:ops", "-1:staff", "0:bob"}));
}

TEST_F(SchemaTest, RenamingAGroupCarriesItsGrantsAndMembers) {
  One->Open();
  TIWTestDriver& d = *One->Driver;
  d.ClickItem("tvGroups", 0);
  d.Click("btEditGroup");
  d.SetValue("edGroupName", "crew");
  d.Click("cbOK");
  ASSERT_EQ(d.PageMessage(), "");
  EXPECT_EQ(GroupGrants(), (Pairs{{"crew", "write"}}));
  EXPECT_EQ(Members(), (Pairs{{"bob", "crew"}, {"bob", "ops"}, {"carol", "crew"}}));
  EXPECT_EQ(ItemsOf(One->Page()->tvGroups), (Strings{"-1:crew", "0:write", "-1:ops"}));
}

TEST_F(SchemaTest, RemoveOnTheMembershipTabTakesTheUsersRowsAndTheTreesShowIt) {
  TIWSecDlgForm* page = One->Open();
  ASSERT_EQ(ItemsOf(page->tvGroupMembers),
            (Strings{"-1:staff", "-1:ops", "0:bob", "0:carol", "1:bob"}));
  TIWTestDriver& d = *One->Driver;
  d.ClickItem("tvUserMembers", 0);  // bob
  d.Click("btRemoveMembers");
  ASSERT_EQ(d.PageMessage(), "");
  EXPECT_EQ(UserGrants(), Pairs{});
  EXPECT_EQ(Members(), (Pairs{{"carol", "staff"}}));
  page = One->Page();
  EXPECT_EQ(ItemsOf(page->tvUserMembers), (Strings{"-1:carol"}));
  EXPECT_EQ(ItemsOf(page->tvGroupMembers), (Strings{"-1:staff", "-1:ops", "0:carol"}));
  EXPECT_TRUE(One->Events.empty());
  page = One->Open();  // filled again from the database
  EXPECT_EQ(ItemsOf(page->tvGroupMembers), (Strings{"-1:staff", "-1:ops", "0:carol"}));
}

TEST_F(SchemaTest, ADuplicateNameIsRefusedOnTheEditPageWhichStaysOpen) {
  One->Open();
  TIWTestDriver& d = *One->Driver;
  d.Click("btAddUser");
  d.SetValue("edUserName", "carol");
  d.SetValue("edFullName", "Another Carol");
  d.Click("cbOK");
  EXPECT_EQ(d.PageMessage(), "A user named carol already exists.");
  ASSERT_NE(d.ActiveForm<TIWEditUserForm>(), nullptr);
  EXPECT_NE(d.Html().find("value=\"Another Carol\""), std::string::npos);
  d.SetValue("edUserName", "carol2");
  d.Click("cbOK");
  EXPECT_EQ(d.PageMessage(), "");
  ASSERT_NE(One->Page(), nullptr);
  EXPECT_EQ(ItemsOf(One->Page()->tvUserMembers), (Strings{"-1:bob", "-1:carol", "-1:carol2"}));
}

TEST_F(SchemaTest, TheEditPageObeysTheNameRule) {
  One->Open();
  TIWTestDriver& d = *One->Driver;
  d.Click("btAddUser");
  struct Case {
    const char* what;
    std::string typed;
    const char* message;
  } cases[] = {
      {"NUL", std::string("eve\0admin", 9),
       "The user name must not contain control characters or invisible direction marks."},
      {"zero-width space", "bob\xE2\x80\x8B",
       "The user name must not contain invisible characters."},
      {"Cyrillic o",
       "b\xD0\xBE"
       "b",
       "The user name \"b\xD0\xBE"
       "b\" looks like \"bob\", which already exists; please choose "
       "another."},
      {"CR LF", "eve\r\nadmin signed in",
       "The user name must not contain control characters or invisible direction marks."},
      {"right-to-left override", "eve\xE2\x80\xAEnimda",
       "The user name must not contain control characters or invisible direction marks."},
      {"only blanks", "   ", "The user name must not be empty."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    d.SetValue("edUserName", c.typed);
    d.Click("cbOK");
    EXPECT_EQ(d.PageMessage(), c.message);
    EXPECT_NE(d.ActiveForm<TIWEditUserForm>(), nullptr);
  }
  d.SetValue("edUserName", "  eve  ");
  d.Click("cbOK");
  EXPECT_EQ(d.PageMessage(), "");
  EXPECT_TRUE(One->Manager->UserBindary()->Locate("eve"));  // stored trimmed
  // A name over the edit box's maximum length is refused by the gate before anything runs.
  d.Click("btAddUser");
  d.SetValue("edUserName", std::string(151, 'n'));
  d.Click("cbOK");
  EXPECT_TRUE(d.Refused());
  EXPECT_NE(d.ActiveForm<TIWEditUserForm>(), nullptr);
}

TEST_F(SchemaTest, AnEditWhoseUserAnotherSessionRemovedGetsAConflict) {
  Two = std::make_unique<TSession>(File, Server);
  One->Open();
  Two->Open();
  One->Driver->ClickItem("tvUsers", 0);
  One->Driver->Click("btEditUser");  // session one edits bob ...
  Two->Driver->ClickItem("tvUsers", 0);
  Two->Driver->Click("btRemove");  // ... while session two removes him
  ASSERT_EQ(Two->Driver->PageMessage(), "");
  One->Driver->SetValue("edFullName", "Robert");
  One->Driver->Click("cbOK");
  EXPECT_EQ(One->Driver->PageMessage(), "The record was changed or deleted by another user.");
  ASSERT_NE(One->Driver->ActiveForm<TIWEditUserForm>(), nullptr);
  EXPECT_NE(One->Driver->Html().find("value=\"Robert\""), std::string::npos);
  // The removal stands: the edit did not bring bob back.
  EXPECT_FALSE(Two->Manager->UserBindary()->Locate("bob"));
  EXPECT_TRUE(Two->Manager->UserBindary()->Locate("carol"));
  One->Driver->Click("btCancel");
  ASSERT_NE(One->Page(), nullptr);
  EXPECT_EQ(One->Tables.Users->State(), dsBrowse);
}

TEST_F(SchemaTest, TheSecondOfTwoEditsGetsAConflictAndTheFirstStays) {
  Two = std::make_unique<TSession>(File, Server);
  One->Open();
  Two->Open();
  for (TSession* s : {One.get(), Two.get()}) {
    s->Driver->ClickItem("tvUsers", 0);
    s->Driver->Click("btEditUser");
    ASSERT_NE(s->Driver->ActiveForm<TIWEditUserForm>(), nullptr);
  }
  Two->Driver->SetValue("edFullName", "Bob Two");
  Two->Driver->Click("cbOK");
  ASSERT_EQ(Two->Driver->PageMessage(), "");
  One->Driver->SetValue("edFullName", "Bob One");
  One->Driver->Click("cbOK");
  EXPECT_EQ(One->Driver->PageMessage(), "The record was changed or deleted by another user.");
  EXPECT_NE(One->Driver->ActiveForm<TIWEditUserForm>(), nullptr);
  TvexUserBindary* users = Two->Manager->UserBindary();
  ASSERT_TRUE(users->Locate("bob"));
  EXPECT_EQ(users->DataSet()->FieldByName("full_name")->AsString(), "Bob Two");
}

// Two sessions (two servers on one database) grant the same thing from pages built before either
// did: the second learns that it is there already, and its tree shows it once.
TEST_F(SchemaTest, AGrantOrMembershipMadeElsewhereMeanwhileIsNamedAndShown) {
  Two = std::make_unique<TSession>(File, Server);
  const struct {
    const char* What;
    int Tab;
    std::vector<std::pair<std::string, int>> Clicks;  // carol, then read / ops
    const char* Button;
    const char* Message;
  } cases[] = {
      {"a user's grant",
       0,
       {{"tvUsers", 2}, {"tvPermissions", 0}},
       "btAddPermisson",
       "carol already has read."},
      {"a membership",
       2,
       {{"tvGroupMembers", 1}, {"tvUserMembers", 1}},
       "btAddPermMembers",
       "carol is already a member of ops."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    One->Open();
    Two->Open();
    for (TSession* s : {Two.get(), One.get()}) {
      s->Driver->SelectTab("tabPermissions", c.Tab);
      for (const auto& [tree, index] : c.Clicks) s->Driver->ClickItem(tree, index);
      s->Driver->Click(c.Button);
    }
    EXPECT_EQ(Two->Driver->PageMessage(), "");
    EXPECT_EQ(One->Driver->PageMessage(), c.Message);
    // Pressing it once more on what the tree now shows stays quiet.
    One->Driver->Click(c.Button);
    EXPECT_EQ(One->Driver->PageMessage(), "");
  }
  EXPECT_EQ(UserGrants(), (Pairs{{"bob", "read"}, {"carol", "read"}}));
  EXPECT_EQ(Members(),
            (Pairs{{"bob", "staff"}, {"bob", "ops"}, {"carol", "staff"}, {"carol", "ops"}}));
  EXPECT_EQ(ItemsOf(One->Page()->tvUsers), (Strings{"-1:bob", "0:read", "-1:carol", "2:read"}));
  EXPECT_EQ(ItemsOf(One->Page()->tvGroupMembers),
            (Strings{"-1:staff", "-1:ops", "0:bob", "0:carol", "1:bob", "1:carol"}));
}

// The two inserts at the same moment: the look-up found nothing, the database's unique constraint
// refused the second row. The user reads what happened, not the constraint's text.
TEST_F(SchemaTest, TheLoserOfTwoGrantsAtTheSameMomentIsToldItExists) {
  Two = std::make_unique<TSession>(File, Server);
  One->Open();
  TIWSecDlgForm* page = One->Page();
  TIWTreeViewItem* carol = page->tvUsers->Items(2);
  std::string message;
  One->Driver->Run([&] {
    try {
      kalvo::admin::AddLinkOrSayItExists(
          One->Manager->UserBindary()->UserPermissions(), page->tvUsers, carol, {"carol", "write"},
          "write", kalvo::admin::kPermissionImage, "carol already has write.", [&] {
            // The other server's insert lands between this one's look-up and its insert.
            EXPECT_TRUE(
                Two->Manager->UserBindary()->UserPermissions()->AddPermission("carol", "write"));
            kalvo::core::AppendRecord(One->Tables.UserPermissions,
                                      {{"user_name", "carol"}, {"permission_name", "write"}});
            return true;
          });
    } catch (const Exception& e) {
      message = e.Message();
    }
  });
  EXPECT_EQ(message, "carol already has write.");
  EXPECT_EQ(UserGrants(), (Pairs{{"bob", "read"}, {"carol", "write"}}));
  EXPECT_EQ(ItemsOf(page->tvUsers), (Strings{"-1:bob", "0:read", "-1:carol", "2:write"}));
}

// The same membership added on two servers at once, through the page: the other server's row lands
// while this one posts its own. The losing page names it and its tree shows it.
TEST_F(SchemaTest, TheLoserOfTwoMembershipsAtTheSameMomentShowsIt) {
  Two = std::make_unique<TSession>(File, Server);
  TIWSecDlgForm* page = One->Open();
  One->Driver->SelectTab("tabPermissions", 2);
  One->Driver->ClickItem("tvGroupMembers", 1);  // ops
  One->Driver->ClickItem("tvUserMembers", 1);   // carol
  TDataSet* members = One->Tables.GroupMembers;
  const TDataSetNotifyEvent guards = members->BeforePost();
  bool raced = false;
  members->SetBeforePost([&](TDataSet* d) {
    if (guards) guards(d);
    if (raced) return;
    raced = true;
    EXPECT_TRUE(Two->Manager->GroupBindary()->GroupMembershipBindary()->AddMember("carol", "ops"));
  });
  One->Driver->Click("btAddPermMembers");
  members->SetBeforePost(guards);
  EXPECT_TRUE(raced);
  EXPECT_EQ(One->Driver->PageMessage(), "carol is already a member of ops.");
  EXPECT_EQ(Members(),
            (Pairs{{"bob", "staff"}, {"bob", "ops"}, {"carol", "staff"}, {"carol", "ops"}}));
  EXPECT_EQ(ItemsOf(page->tvGroupMembers),
            (Strings{"-1:staff", "-1:ops", "0:bob", "0:carol", "1:bob", "1:carol"}));
  // Its next request keeps showing it, and Add once more stays quiet.
  One->Driver->Click("btAddPermMembers");
  EXPECT_EQ(One->Driver->PageMessage(), "");
  EXPECT_EQ(ItemsOf(One->Page()->tvGroupMembers),
            (Strings{"-1:staff", "-1:ops", "0:bob", "0:carol", "1:bob", "1:carol"}));
}

// Another server removed the user or group after this page was built: the action changes nothing,
// says why, and the tree shows what is stored now.
TEST_F(SchemaTest, AnActionOnAUserOrGroupRemovedElsewhereSaysSoAndRefreshesTheTree) {
  Two = std::make_unique<TSession>(File, Server);
  for (const char* u : {"dave", "erin", "fred"})
    kalvo::core::AddUser(One->Manager, u, u, "password1");
  kalvo::core::AddGroupRecord(One->Manager, "audit", "");
  const struct {
    const char* Name;
    bool Group;
    int Tab;
    const char* Tree;
    const char* Button;
  } cases[] = {
      {"dave", false, 0, "tvUsers", "btEditUser"},
      {"erin", false, 0, "tvUsers", "btRemove"},
      {"fred", false, 2, "tvUserMembers", "btRemoveMembers"},
      {"ops", true, 1, "tvGroups", "btEditGroup"},
      {"audit", true, 1, "tvGroups", "btRemoveGroup"},
  };
  auto indexOf = [](const TIWTreeView* tree, const std::string& name) {
    for (int i = 0; i < tree->Count(); ++i)
      if (!tree->Items(i)->Parent() && tree->Items(i)->Data()->Strings(0) == name) return i;
    return -1;
  };
  auto shows = [](const TIWTreeView* tree, const std::string& name) {
    for (int i = 0; i < tree->Count(); ++i)
      if (tree->Items(i)->Data()->Strings(0) == name) return true;
    return false;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Button);
    TIWSecDlgForm* page = One->Open();
    One->Driver->SelectTab("tabPermissions", c.Tab);
    const TIWTreeView* tree = c.Group      ? page->tvGroups
                              : c.Tab == 2 ? page->tvUserMembers
                                           : page->tvUsers;
    const int index = indexOf(tree, c.Name);
    ASSERT_GE(index, 0);
    TvexBindary* owners = c.Group ? static_cast<TvexBindary*>(Two->Manager->GroupBindary())
                                  : Two->Manager->UserBindary();
    ASSERT_TRUE(owners->Locate(std::string(c.Name)));
    owners->DataSet()->Delete();
    One->Driver->ClickItem(c.Tree, index);
    One->Driver->Click(c.Button);
    EXPECT_EQ(
        One->Driver->PageMessage(),
        std::string(c.Name) + " was changed by someone else; the page shows the current state.");
    page = One->Page();
    ASSERT_NE(page, nullptr);  // no edit page opened
    for (const TIWTreeView* t :
         {page->tvUsers, page->tvGroups, page->tvUserMembers, page->tvGroupMembers})
      EXPECT_FALSE(shows(t, c.Name)) << t->Name();
  }
  EXPECT_TRUE(One->Events.empty());  // nothing was deleted by this page
  // What was there still is.
  EXPECT_EQ(UserGrants(), (Pairs{{"bob", "read"}}));
  EXPECT_EQ(Members(), (Pairs{{"bob", "staff"}, {"carol", "staff"}}));
}
