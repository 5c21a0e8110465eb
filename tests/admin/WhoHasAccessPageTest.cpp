// SPDX-License-Identifier: Apache-2.0
// The Who Has Access page through the in-process driver: the choices it offers, the holders of a
// permission with their chains and end times, a control's state per user with the deciding
// policy; and the User Rights page showing the same chains and end times.
#include <gtest/gtest.h>

#include <map>

#include "tests/core/Backends.h"
#include <kalvo/admin/internal/uIWSecDlgForm.h>
#include <kalvo/admin/internal/uIWUserRightsForm.h>
#include <kalvo/admin/uIWSecDlg.h>
#include <kalvo/admin/uIWWhoHasAccessForm.h>
#include <kalvo/core-contract/Expiry.h>
#include <kalvo/platform/web/TestDriver.h>

using coretest::TBackend;
using Strings = std::vector<std::string>;

namespace {

class WhoHasAccessPageTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    kalvo::core::SetExpiryClock([] {
      using namespace std::chrono;
      return sys_days(year(2027) / 1 / 2) + hours(20);
    });
    B = std::make_unique<TBackend>(GetParam());
    if (!B->Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
    Server.SetLogSink([](const std::string&) {});
    Server.SetMainFormFactory([] { return new TIWAppForm(nullptr); });
    for (const char* u : {"admin", "carol", "dave"}) B->AddUser(u, std::string(u) + " password");
    B->AddUser("eve", "eve password", false);
    B->AddGroup("staff");
    B->AddPermission("Read");
    M()->PermissionBindary()->StorePolicy("Write", "btSave,edTotal", "OrdersForm", ptEnable);
    M()->PermissionBindary()->StorePolicy("See Totals", "edTotal", "OrdersForm", ptVisible);
    M()->UserBindary()->UserPermissions()->AddPermission("carol", "Read", "2027-01-03T12:00:00Z");
    M()->UserBindary()->UserPermissions()->AddPermission("eve", "Read");
    M()->UserBindary()->UserPermissions()->AddPermission("dave", "Read", "2027-01-02T08:00:00Z");
    M()->GroupBindary()->GroupPermissions()->AddPermission("staff", "Read");
    M()->GroupBindary()->GroupPermissions()->AddPermission("staff", "Write");
    M()->GroupBindary()->GroupMembershipBindary()->AddMember("carol", "staff",
                                                             "2027-01-05T09:30:00Z");
    M()->UserBindary()->UserPermissions()->AddPermission("dave", "See Totals");
    ASSERT_TRUE(M()->Login("admin", "admin password"));
  }
  void TearDown() override { kalvo::core::SetExpiryClock({}); }
  TvexSecurityManager* M() { return B->Manager(); }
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
};

TEST_P(WhoHasAccessPageTest, ListsHoldersWithChainsAndControlStatesWithTheirPolicy) {
  Driver.Start();
  Driver.Run([&] {
    auto* page = new TIWWhoHasAccessForm(nullptr);
    page->SecurityManager = M();
    page->ShowChoices();
    page->Show();
  });
  Driver.Render();
  auto* page = Driver.ActiveForm<TIWWhoHasAccessForm>();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Captions(page->tvPick), (Strings{"Permissions", "Read", "See Totals", "Write",
                                             "Form controls", "OrdersForm", "btSave", "edTotal"}));
  EXPECT_EQ(page->lbResult->Caption(), "Pick a permission, or a control of a form.");

  // dave's grant has ended; eve is disabled.
  Driver.ClickItem("tvPick", IndexOf(page->tvPick, "Read"));
  ASSERT_FALSE(Driver.Refused());
  EXPECT_EQ(page->lbResult->Caption(), "Who holds Read: 1 user.");
  EXPECT_EQ(
      Captions(page->tvAccess),
      (Strings{"carol: direct (until 3 Jan 12:00); through group staff (until 5 Jan 09:30)"}));

  Driver.ClickItem("tvPick", IndexOf(page->tvPick, "edTotal"));
  ASSERT_FALSE(Driver.Refused());
  EXPECT_EQ(page->lbResult->Caption(), "edTotal on OrdersForm: usable by 0 of 3 users.");
  EXPECT_EQ(Captions(page->tvAccess),
            (Strings{"admin: hidden (policy See Totals)", "carol: hidden (policy See Totals)",
                     "dave: visible, disabled (policy Write)"}));
  Driver.ClickItem("tvPick", IndexOf(page->tvPick, "btSave"));
  EXPECT_EQ(page->lbResult->Caption(), "btSave on OrdersForm: usable by 1 of 3 users.");
  EXPECT_EQ(Captions(page->tvAccess),
            (Strings{"admin: visible, disabled (policy Write)", "carol: visible, enabled",
                     "dave: visible, disabled (policy Write)"}));
  // A heading is no choice.
  Driver.ClickItem("tvPick", IndexOf(page->tvPick, "Permissions"));
  EXPECT_EQ(page->lbResult->Caption(), "btSave on OrdersForm: usable by 1 of 3 users.");
  Driver.Click("btClose");
  EXPECT_EQ(Driver.ActiveForm<TIWWhoHasAccessForm>(), nullptr);
}

TEST_P(WhoHasAccessPageTest, UserRightsShowsEndTimes) {
  auto* dialog = new TvexIWSecurityDlg(B->Owner());
  dialog->SetSecurityManager(M());
  Driver.Start();
  Driver.Run([&] { dialog->Execute(); });
  Driver.Render();
  auto* admin = Driver.ActiveForm<TIWSecDlgForm>();
  ASSERT_NE(admin, nullptr);
  Driver.ClickItem("tvUsers", IndexOf(admin->tvUsers, "carol"));
  Driver.Click("btUserRights");
  auto* rights = Driver.ActiveForm<TIWUserRightsForm>();
  ASSERT_NE(rights, nullptr);
  EXPECT_EQ(Captions(rights->tvRights),
            (Strings{"Permissions (2)",
                     "Read: direct (until 3 Jan 12:00); through group staff (until 5 Jan 09:30)",
                     "Write: through group staff (until 5 Jan 09:30)", "Form policies (2)",
                     "See Totals on OrdersForm: hidden (edTotal)",
                     "Write on OrdersForm: usable (btSave, edTotal)"}));
}

// The "Until" boxes beside the Add buttons: a grant to a user, to a group and a membership take
// the typed end time; a malformed or past one is refused with nothing stored; Add again with an
// end time moves the end of what is stored.
TEST_P(WhoHasAccessPageTest, UntilBesideTheAddButtonsGivesEndTimes) {
  auto* dialog = new TvexIWSecurityDlg(B->Owner());
  dialog->SetSecurityManager(M());
  Driver.Start();
  Driver.Run([&] { dialog->Execute(); });
  Driver.Render();
  auto* admin = Driver.ActiveForm<TIWSecDlgForm>();
  ASSERT_NE(admin, nullptr);
  auto ends = [&](TDataSet* ds, const std::string& a, const std::string& b) {
    std::map<std::string, std::string> out;
    ds->First();
    for (; !ds->Eof(); ds->Next())
      out[ds->FieldByName(a)->AsString() + "/" + ds->FieldByName(b)->AsString()] =
          ds->FieldByName("valid_until")->AsString();
    return out;
  };
  struct Case {
    const char* typed;
    const char* message;  // "" accepted
  } refused[] = {
      {"tomorrow", "The end time 'tomorrow' is not a date and time (YYYY-MM-DDTHH:MM, UTC)."},
      {"2027-01-02T19:59", "The end time '2027-01-02T19:59' has passed."},
  };
  Driver.ClickItem("tvUsers", IndexOf(admin->tvUsers, "dave"));
  Driver.ClickItem("tvPermissions", IndexOf(admin->tvPermissions, "Write"));
  for (const Case& c : refused) {
    SCOPED_TRACE(c.typed);
    Driver.SetValue("edUntilUsers", c.typed);
    Driver.Click("btAddPermisson");
    EXPECT_EQ(Driver.PageMessage(), c.message);
    EXPECT_EQ(B->UserGrants().count({"dave", "Write"}), 0u);
  }
  Driver.SetValue("edUntilUsers", " 2027-01-04 10:00 ");
  Driver.Click("btAddPermisson");
  EXPECT_EQ(Driver.PageMessage(), "");
  EXPECT_EQ(ends(B->UserPermissions(), "user_name", "permission_name")["dave/Write"],
            "2027-01-04T10:00:00Z");
  Driver.SetValue("edUntilUsers", "2027-01-06T00:00");
  Driver.Click("btAddPermisson");
  EXPECT_EQ(ends(B->UserPermissions(), "user_name", "permission_name")["dave/Write"],
            "2027-01-06T00:00:00Z");

  Driver.SelectTab("tabPermissions", 1);
  Driver.ClickItem("tvGroups", IndexOf(admin->tvGroups, "staff"));
  Driver.ClickItem("tvPermGroups", IndexOf(admin->tvPermGroups, "See Totals"));
  Driver.SetValue("edUntilGroups", "2027-01-07T07:00");
  Driver.Click("btAddPermGroup");
  EXPECT_EQ(Driver.PageMessage(), "");
  EXPECT_EQ(ends(B->GroupPermissions(), "group_name", "permission_name")["staff/See Totals"],
            "2027-01-07T07:00:00Z");

  Driver.SelectTab("tabPermissions", 2);
  Driver.ClickItem("tvUserMembers", IndexOf(admin->tvUserMembers, "dave"));
  Driver.ClickItem("tvGroupMembers", IndexOf(admin->tvGroupMembers, "staff"));
  Driver.SetValue("edUntilMembers", "2027-01-08T08:00");
  Driver.Click("btAddPermMembers");
  EXPECT_EQ(Driver.PageMessage(), "");
  EXPECT_EQ(ends(B->Members(), "user_name", "group_name")["dave/staff"], "2027-01-08T08:00:00Z");
  EXPECT_TRUE(M()->EffectivePermissions("dave").Holds("See Totals"));
  EXPECT_EQ(admin->tvGroupMembers->Items(IndexOf(admin->tvGroupMembers, "staff") + 2)->Caption(),
            "dave (until 8 Jan 08:00)");
}

// The trees show each end time beside its item, and leave out what has ended (dave's Read), the
// same after a refresh; selecting such an item keeps its note.
TEST_P(WhoHasAccessPageTest, TheTreesShowEndTimesAndLeaveOutWhatEnded) {
  auto* dialog = new TvexIWSecurityDlg(B->Owner());
  dialog->SetSecurityManager(M());
  Driver.Start();
  Driver.Run([&] { dialog->Execute(); });
  Driver.Render();
  auto* admin = Driver.ActiveForm<TIWSecDlgForm>();
  ASSERT_NE(admin, nullptr);
  auto shown = [](const TIWTreeView* tree) {
    Strings out;
    for (int i = 0; i < tree->Count(); ++i) out.push_back(tree->Items(i)->Caption());
    return out;
  };
  EXPECT_EQ(shown(admin->tvUsers), (Strings{"admin", "carol", "Read (until 3 Jan 12:00)", "dave",
                                            "See Totals", "eve", "Read"}));
  EXPECT_EQ(shown(admin->tvGroupMembers), (Strings{"staff", "carol (until 5 Jan 09:30)"}));
  const int read = IndexOf(admin->tvUsers, "Read");
  Driver.ClickItem("tvUsers", read);
  EXPECT_EQ(admin->tvUsers->Items(read)->Caption(),
            "<span style=\"background-color:blue\">Read (until 3 Jan 12:00)</span>");
}

INSTANTIATE_TEST_SUITE_P(Databases, WhoHasAccessPageTest,
                         ::testing::Values("sqlite", "postgresql"));

}  // namespace
