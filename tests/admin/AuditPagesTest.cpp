// SPDX-License-Identifier: Apache-2.0
// The administration page's own pages over SQLite and PostgreSQL: the Audit Log (newest first, 100
// at a time, filters, a bad time reported on the page) with the page's own changes recorded for
// the signed-in administrator, the User Rights page of the selected user, and the filter boxes
// above the trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "tests/core/Backends.h"
#include <kalvo/admin/internal/uIWAuditLogForm.h>
#include <kalvo/admin/internal/uIWLockOutsForm.h>
#include <kalvo/admin/internal/uIWSecDlgForm.h>
#include <kalvo/admin/internal/uIWUserRightsForm.h>
#include <kalvo/admin/uIWSecDlg.h>
#include <kalvo/core-contract/AuditTrail.h>
#include <kalvo/platform/db/SqlConnection.h>
#include <kalvo/platform/web/TestDriver.h>

using coretest::TBackend;
using Strings = std::vector<std::string>;

namespace {

class AuditPagesTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    B = std::make_unique<TBackend>(GetParam());
    if (!B->Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
    Server.SetLogSink([](const std::string&) {});
    Server.SetMainFormFactory([] { return new TIWAppForm(nullptr); });
    Dialog = new TvexIWSecurityDlg(B->Owner());
    Dialog->SetSecurityManager(B->Manager());
    B->AddUser("admin", "admin password");
    B->AddUser("carol", "carol password");
    B->AddGroup("staff");
    B->AddPermission("Read");
    B->AddPermission("Write");
    M()->UserBindary()->UserPermissions()->AddPermission("carol", "Read");
    M()->GroupBindary()->GroupPermissions()->AddPermission("staff", "Read");
    M()->GroupBindary()->GroupPermissions()->AddPermission("staff", "Write");
    M()->GroupBindary()->GroupMembershipBindary()->AddMember("carol", "staff");
    ASSERT_TRUE(M()->Login("admin", "admin password"));
  }
  TvexSecurityManager* M() { return B->Manager(); }
  TIWSecDlgForm* Open() {
    Driver.Start();
    Driver.Run([&] { Dialog->Execute(); });
    Driver.Render();
    return Driver.ActiveForm<TIWSecDlgForm>();
  }
  int IndexOf(const TIWTreeView* tree, const std::string& caption) {
    for (int i = 0; i < tree->Count(); ++i)
      if (tree->Items(i)->Data()->Strings(0) == caption) return i;
    return -1;
  }
  // The page's data-depth, the number of shown forms up to its own ("" when it says none).
  static std::string DepthOf(const std::string& html) {
    const std::string key = " data-depth=\"";
    const std::size_t at = html.find(key, html.find("<main id=\"IWForm\""));
    if (at == std::string::npos) return "";
    return html.substr(at + key.size(), html.find('"', at + key.size()) - at - key.size());
  }
  static Strings Captions(const TIWTreeView* tree) {
    Strings out;
    for (int i = 0; i < tree->Count(); ++i) out.push_back(tree->Items(i)->Data()->Strings(0));
    return out;
  }
  std::unique_ptr<TBackend> B;
  TIWServerController Server;
  TIWTestDriver Driver{Server};
  TvexIWSecurityDlg* Dialog = nullptr;
};

TEST_P(AuditPagesTest, TheAuditLogPagesFiltersAndShowsThePagesOwnChanges) {
  for (int i = 0; i < 230; ++i) B->AddGroup("team" + std::to_string(i));
  TIWSecDlgForm* page = Open();
  ASSERT_NE(page, nullptr);
  // A change made on the administration page is recorded for the signed-in administrator.
  ASSERT_GE(IndexOf(page->tvUsers, "carol"), 0);
  Driver.ClickItem("tvUsers", IndexOf(page->tvUsers, "carol"));
  Driver.Click("btRemove");
  ASSERT_FALSE(Driver.Refused());

  Driver.Click("btAuditLog");
  ASSERT_FALSE(Driver.Refused());
  auto* log = Driver.ActiveForm<TIWAuditLogForm>();
  ASSERT_NE(log, nullptr);
  const long long total = kalvo::core::CountAuditLog(B->Connection(), {});
  EXPECT_EQ(log->grEntries->RowCount(), 100);
  EXPECT_EQ(log->lbPage->Caption(),
            "1\u2013100 of " + kalvo::admin::GroupedNumber(total) + ", newest first");
  // Newest first: the removal and its cascade (a grant, a membership) lead, all by admin; the
  // details are written as text.
  Strings newest;
  for (int i = 0; i < 3; ++i) {
    std::string row;
    for (int c = 1; c < 5; ++c) row += (c > 1 ? " | " : "") + log->grEntries->Cell(i, c);
    newest.push_back(row);
    EXPECT_EQ(log->grEntries->Cell(i, 0).size(), 19u) << log->grEntries->Cell(i, 0);
  }
  std::sort(newest.begin(), newest.end());
  ASSERT_EQ(newest.size(), 3u);
  EXPECT_EQ(newest[0], "admin | member removed | staff | user: carol");
  EXPECT_EQ(newest[1], "admin | permission revoked | carol | permission: Read, to: user");
  EXPECT_EQ(newest[2], "admin | user removed | carol | ");
  EXPECT_FALSE(log->btNewer->Enabled());
  EXPECT_TRUE(log->btOlder->Enabled());

  Driver.Click("btOlder");
  Driver.Click("btOlder");
  EXPECT_EQ(log->Offset(), 200);
  EXPECT_EQ(log->grEntries->RowCount(), total - 200);
  EXPECT_FALSE(log->btOlder->Enabled());
  Driver.Click("btNewer");
  EXPECT_EQ(log->Offset(), 100);

  Driver.SetValue("edActor", "ADMIN");
  Driver.SetValue("edAction", "user removed");
  Driver.Click("btFilter");
  EXPECT_EQ(log->Offset(), 0);
  EXPECT_EQ(log->lbPage->Caption(), "1\u20131 of 1, newest first");
  EXPECT_FALSE(log->btOlder->Enabled());

  // A time it can't read leaves the filter and the list as they were.
  Driver.SetValue("edSince", "last tuesday");
  Driver.Click("btFilter");
  EXPECT_EQ(log->lbMessage->Caption(),
            "The time 'last tuesday' is not a date and time (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS, "
            "UTC).");
  EXPECT_EQ(log->grEntries->RowCount(), 1);
  EXPECT_EQ(log->Filter().Since, "");
  Driver.SetValue("edSince", "2999-01-01");
  Driver.Click("btFilter");
  EXPECT_EQ(log->lbMessage->Caption(), "");
  EXPECT_EQ(log->lbPage->Caption(), "No entries");

  Driver.Click("btClearFilter");
  EXPECT_EQ(log->grEntries->RowCount(), 100);
  EXPECT_EQ(log->edActor->Text(), "");
  Driver.Click("btClose");
  EXPECT_NE(Driver.ActiveForm<TIWSecDlgForm>(), nullptr);
}

TEST_P(AuditPagesTest, UserRightsListsSourcesAndPoliciesOfTheSelectedUser) {
  TDataSet* perms = B->Permissions();
  ASSERT_TRUE(perms->Locate("permission_name", TValue("Write")));
  perms->Edit();
  perms->FieldByName("form_name")->SetAsString("OrdersForm");
  perms->FieldByName("item")->SetAsString("btSave,btDelete");
  perms->FieldByName("action")->SetAsInteger(1);
  perms->Post();

  TIWSecDlgForm* page = Open();
  EXPECT_FALSE(page->btUserRights->Enabled());
  Driver.Click("btUserRights");
  EXPECT_TRUE(Driver.Refused());  // nobody selected: the button can't be pressed

  Driver.ClickItem("tvUsers", IndexOf(page->tvUsers, "carol"));
  EXPECT_TRUE(page->btUserRights->Enabled());
  Driver.Click("btUserRights");
  ASSERT_FALSE(Driver.Refused());
  auto* rights = Driver.ActiveForm<TIWUserRightsForm>();
  ASSERT_NE(rights, nullptr);
  EXPECT_EQ(rights->lbUser->Caption(), "What carol holds, and where it comes from.");
  EXPECT_EQ(
      Captions(rights->tvRights),
      (Strings{"Permissions (2)", "Read: direct; through group staff", "Write: through group staff",
               "Form policies (1)", "Write on OrdersForm: usable (btSave, btDelete)"}));
  Driver.Click("btClose");
  ASSERT_NE(Driver.ActiveForm<TIWSecDlgForm>(), nullptr);

  // Admin holds nothing: the policy hides the controls from them.
  Driver.ClickItem("tvUsers", IndexOf(page->tvUsers, "admin"));
  Driver.Click("btUserRights");
  rights = Driver.ActiveForm<TIWUserRightsForm>();
  ASSERT_NE(rights, nullptr);
  EXPECT_EQ(Captions(rights->tvRights),
            (Strings{"Permissions (0)", "Form policies (1)",
                     "Write on OrdersForm: hidden (btSave, btDelete)"}));
}

TEST_P(AuditPagesTest, AFilterBoxNarrowsItsTreeWithoutMovingAnyItem) {
  B->AddUser("Alicia", "alicia password");
  TIWSecDlgForm* page = Open();
  TIWTreeView* users = page->tvUsers;
  std::vector<std::string> names;
  for (int i = 0; i < users->Count(); ++i) names.push_back(users->Items(i)->Name());
  const auto shown = [&] {
    Strings out;
    for (int i = 0; i < users->Count(); ++i)
      if (!users->Items(i)->FilteredOut()) out.push_back(users->Items(i)->Data()->Strings(0));
    return out;
  };
  EXPECT_EQ(shown(), (Strings{"admin", "carol", "Read", "Alicia"}));

  const struct {
    const char* Text;
    Strings Shown;
  } cases[] = {
      {"ALI", {"Alicia"}},
      {"ead", {"carol", "Read"}},  // the parent stays with its matching child
      {"a", {"admin", "carol", "Read", "Alicia"}},
      {"zz", {}},
      {"", {"admin", "carol", "Read", "Alicia"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    Driver.KeyUp("edFilterUsers", c.Text);
    ASSERT_FALSE(Driver.Refused());
    EXPECT_EQ(shown(), c.Shown);
    for (int i = 0; i < users->Count(); ++i) EXPECT_EQ(users->Items(i)->Name(), names[i]);
    Strings sent, kept;
    for (const TIWTreeRow& r : Driver.TreeRows("tvUsers")) sent.push_back(r.Name);
    for (int i = 0; i < users->Count(); ++i)
      if (!users->Items(i)->FilteredOut()) kept.push_back(users->Items(i)->Name());
    EXPECT_EQ(sent, kept);
  }

  // The handlers act on the item that was clicked under a filter, and a rebuild keeps the filter.
  Driver.KeyUp("edFilterUsers", "car");
  const int carol = IndexOf(users, "carol");
  Driver.ClickItem("tvUsers", carol);
  EXPECT_EQ(page->tvUsersIndex, carol);
  Driver.Click("btRemove");
  ASSERT_FALSE(Driver.Refused());
  EXPECT_FALSE(M()->UserBindary()->Locate("carol"));
  EXPECT_TRUE(M()->UserBindary()->Locate("Alicia"));
  EXPECT_EQ(IndexOf(users, "carol"), -1);
  EXPECT_EQ(shown(), Strings{});
  Driver.KeyUp("edFilterUsers", "");
  EXPECT_EQ(shown(), (Strings{"admin", "Alicia"}));
  // The other trees have boxes of their own.
  Driver.KeyUp("edFilterPermissions", "wri");
  EXPECT_TRUE(page->tvPermissions->Items(IndexOf(page->tvPermissions, "Read"))->FilteredOut());
  EXPECT_FALSE(page->tvPermissions->Items(IndexOf(page->tvPermissions, "Write"))->FilteredOut());
}

// Esc presses a page's cancel button and Enter in a field its default one: every page the
// administration page opens closes on Esc, and Enter in an audit filter applies it.
TEST_P(AuditPagesTest, EveryOpenedPageClosesOnEscAndEnterAppliesTheAuditFilters) {
  struct Case {
    const char* opener;
    const char* defaultButton;  // the one Enter presses, or none
  };
  const Case cases[] = {
      {"btUserRights", nullptr}, {"btAuditLog", "btFilter"}, {"btLockOuts", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opener);
    TIWSecDlgForm* page = Open();
    ASSERT_NE(page, nullptr);
    Driver.ClickItem("tvUsers", IndexOf(page->tvUsers, "carol"));
    const std::string under = DepthOf(Driver.Html());
    ASSERT_FALSE(under.empty());
    Driver.Click(c.opener);
    ASSERT_FALSE(Driver.Refused());
    ASSERT_EQ(Driver.ActiveForm<TIWSecDlgForm>(), nullptr);
    const std::string html = Driver.Html();
    // The browser returns the focus to the opener when the depth falls back to the page's.
    EXPECT_EQ(DepthOf(html), std::to_string(std::stoi(under) + 1));
    EXPECT_TRUE(Driver.Control<TIWButton>("btClose")->Cancel());
    EXPECT_NE(html.find("data-iw-cancel=\"1\">Close</button>"), std::string::npos);
    if (c.defaultButton) {
      EXPECT_TRUE(Driver.Control<TIWButton>(c.defaultButton)->Default());
      EXPECT_NE(html.find("data-iw-default=\"1\">Filter</button>"), std::string::npos);
      // Each filter field is named by the caption above it.
      for (const char* named :
           {" for=\"edActor\">Actor</label>", " for=\"edSubject\">Subject</label>",
            " for=\"edAction\">Action</label>", " for=\"edSince\">From (UTC)</label>",
            " for=\"edUntil\">To (UTC)</label>"}) {
        SCOPED_TRACE(named);
        EXPECT_NE(html.find(named), std::string::npos);
      }
    } else {
      EXPECT_EQ(html.find("data-iw-default"), std::string::npos);
    }
    Driver.Click("btClose");
    EXPECT_NE(Driver.ActiveForm<TIWSecDlgForm>(), nullptr);
  }
}

TEST_P(AuditPagesTest, LockOutsListsHeldAccountsAndClearsTheSelectedOne) {
  TvexLoginThrottle::TClock::time_point now{};
  TvexLoginThrottle throttle([&] { return now; });
  M()->SetLoginThrottle(&throttle);
  M()->SetMaxFailedLogins(2);
  TvexSecurityManager* other = new TvexSecurityManager(B->Owner());
  other->SetLoginThrottle(&throttle);
  other->SetMaxFailedLogins(2);
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(other->Login("carol", "not her password"));
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(other->Login("dave", "no such user"));
  now += std::chrono::seconds(90);

  Open();
  Driver.Click("btLockOuts");
  ASSERT_FALSE(Driver.Refused());
  auto* locks = Driver.ActiveForm<TIWLockOutsForm>();
  ASSERT_NE(locks, nullptr);
  EXPECT_EQ(locks->lbMessage->Caption(), "2 accounts are locked now.");
  EXPECT_EQ(Captions(locks->tvLocked),
            (Strings{"carol \u00b7 2 failed sign-ins \u00b7 from 1 address \u00b7 locked 90 s ago "
                     "\u00b7 13 min left",
                     "dave \u00b7 2 failed sign-ins \u00b7 from 1 address \u00b7 locked 90 s ago "
                     "\u00b7 13 min left"}));
  EXPECT_FALSE(locks->btClearLock->Enabled());
  Driver.ClickItem("tvLocked", 0);
  EXPECT_TRUE(locks->btClearLock->Enabled());
  Driver.Click("btClearLock");
  ASSERT_FALSE(Driver.Refused());
  EXPECT_EQ(locks->lbMessage->Caption(), "The lock of carol is cleared.");
  EXPECT_EQ(Captions(locks->tvLocked).size(), 1u);
  EXPECT_FALSE(locks->btClearLock->Enabled());
  EXPECT_FALSE(throttle.IsLocked("carol"));
  EXPECT_TRUE(throttle.IsLocked("dave"));

  const auto rows = kalvo::core::ReadAuditLog(B->Connection(), {}, 0, 2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Action, "lock-out cleared");
  EXPECT_EQ(rows[0].Actor, "admin");
  EXPECT_EQ(rows[0].Subject, "carol");
  EXPECT_EQ(rows[1].Action, "lock-outs listed");
  Driver.Click("btClose");
  EXPECT_NE(Driver.ActiveForm<TIWSecDlgForm>(), nullptr);
}

// Beside the accounts the page lists the client addresses the throttle has locked and the global
// limit while it refuses; each can be cleared, and each clear is recorded.
TEST_P(AuditPagesTest, LockOutsListsAndClearsAddressLocksAndTheGlobalLimit) {
  TvexLoginThrottle::TClock::time_point now{};
  TvexLoginThrottle throttle([&] { return now; });
  M()->SetLoginThrottle(&throttle);
  TvexSecurityManager* other = new TvexSecurityManager(B->Owner());
  other->SetLoginThrottle(&throttle);
  other->SetMaxAddressFailures(3);
  other->SetMaxGlobalFailures(6);
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(other->Login("made-up-" + std::to_string(i), "guess", "203.0.113.9"));
  for (int i = 3; i < 6; ++i)
    EXPECT_FALSE(other->Login("made-up-" + std::to_string(i), "guess", "198.51.100.1"));
  now += std::chrono::seconds(30);

  Open();
  Driver.Click("btLockOuts");
  auto* locks = Driver.ActiveForm<TIWLockOutsForm>();
  ASSERT_NE(locks, nullptr);
  EXPECT_EQ(locks->lbMessage->Caption(),
            "No account is locked now. 2 addresses are locked. The global limit refuses sign-ins "
            "on unknown names.");
  EXPECT_EQ(Captions(locks->tvLocked),
            (Strings{"address 198.51.100.1 \u00b7 3 failed sign-ins \u00b7 14 min left",
                     "address 203.0.113.9 \u00b7 3 failed sign-ins \u00b7 14 min left",
                     "global limit \u00b7 unknown names: 6 failed sign-ins, refused for 31 s"}));
  Driver.ClickItem("tvLocked", 1);
  Driver.Click("btClearLock");
  ASSERT_FALSE(Driver.Refused());
  EXPECT_EQ(locks->lbMessage->Caption(), "The lock of address 203.0.113.9 is cleared.");
  EXPECT_EQ(Captions(locks->tvLocked).size(), 2u);
  Driver.ClickItem("tvLocked", 1);
  Driver.Click("btClearLock");
  EXPECT_EQ(locks->lbMessage->Caption(), "The global limit is cleared.");
  EXPECT_EQ(Captions(locks->tvLocked),
            (Strings{"address 198.51.100.1 \u00b7 3 failed sign-ins \u00b7 14 min left"}));
  EXPECT_FALSE(throttle.Refuses({"made-up", "192.0.2.1", "", false}));
  EXPECT_FALSE(throttle.Refuses("anyone", "203.0.113.9"));
  EXPECT_TRUE(throttle.Refuses("anyone", "198.51.100.1"));

  const auto rows = kalvo::core::ReadAuditLog(B->Connection(), {}, 0, 3);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Action, "global sign-in limit cleared");
  EXPECT_EQ(rows[0].Actor, "admin");
  EXPECT_EQ(rows[1].Action, "address lock cleared");
  EXPECT_EQ(rows[1].Subject, "203.0.113.9");
  EXPECT_EQ(rows[2].Action, "lock-outs listed");
}

INSTANTIATE_TEST_SUITE_P(Databases, AuditPagesTest, ::testing::Values("sqlite", "postgresql"));

TEST(AuditPagesMemory, WithoutAnSqlDatabaseTheAuditLogButtonStaysOff) {
  TBackend b("memory");
  TIWServerController server;
  server.SetLogSink([](const std::string&) {});
  server.SetMainFormFactory([] { return new TIWAppForm(nullptr); });
  TIWTestDriver driver(server);
  auto* dialog = new TvexIWSecurityDlg(b.Owner());
  dialog->SetSecurityManager(b.Manager());
  driver.Start();
  driver.Run([&] { dialog->Execute(); });
  driver.Render();
  auto* page = driver.ActiveForm<TIWSecDlgForm>();
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->btAuditLog->Enabled());
  driver.Click("btAuditLog");
  EXPECT_TRUE(driver.Refused());
}

}  // namespace
