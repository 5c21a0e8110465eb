// SPDX-License-Identifier: Apache-2.0
// Rights that change while a user is signed in, over every backend: the manager's view follows
// what another session (or server) writes, sessions end for disabled, removed or re-passworded
// users, enforcement can be repeated, and the last holder of the administration permission stays.
#include <gtest/gtest.h>

#include "Backends.h"
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/db/internal/TableSnapshots.h>

using coretest::TBackend;

// A stand-in for a web button: Enabled and Visible.
class TLiveTestButton : public TComponent {
  KALVO_CLASS(TLiveTestButton, TComponent)
  explicit TLiveTestButton(TComponent* AOwner) : TComponent(AOwner) {}
  bool Visible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v) { FEnabled = v; }

 private:
  bool FVisible = true;
  bool FEnabled = true;
};

KALVO_PUBLISH(TLiveTestButton) {
  c.Property("Visible", &TLiveTestButton::Visible, &TLiveTestButton::SetVisible, true);
  c.Property("Enabled", &TLiveTestButton::Enabled, &TLiveTestButton::SetEnabled, true);
}

namespace {

constexpr const char* kAdmin = "Security Administration";

class LiveRightsTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    B = std::make_unique<TBackend>(GetParam());
    if (!B->Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
    A()->SetAdministrationPermission(kAdmin);
    for (const char* u : {"admin", "heidi", "bob"}) B->AddUser(u, std::string(u) + " password");
    B->AddGroup("Administrators");
    for (const char* p : {kAdmin, "Reports"}) B->AddPermission(p);
    Groups()->GroupPermissions()->AddPermission("Administrators", kAdmin);
    Members()->AddMember("admin", "Administrators");
    Members()->AddMember("heidi", "Administrators");
    A()->UserBindary()->UserPermissions()->AddPermission("bob", "Reports");
    ASSERT_TRUE(A()->Login("admin", "admin password"));
    HeidiOwner = B->AnotherSession(Heidi);
    ASSERT_TRUE(Heidi->Login("heidi", "heidi password"));
  }
  // The administrator's session (the backend's own manager) and heidi's.
  TvexSecurityManager* A() { return B->Manager(); }
  TvexGroupBindary* Groups() { return A()->GroupBindary(); }
  TvexGroupMembershipBindary* Members() { return Groups()->GroupMembershipBindary(); }
  void RemoveRecord(TvexBindary* binding, const std::string& key) {
    ASSERT_TRUE(binding->Locate(key)) << key;
    binding->DataSet()->Delete();
  }

  std::unique_ptr<TBackend> B;
  std::unique_ptr<TComponent> HeidiOwner;
  TvexSecurityManager* Heidi = nullptr;
};

TEST_P(LiveRightsTest, AnotherSessionsChangesReachTheViewAtTheNextCheck) {
  struct Case {
    const char* what;
    std::function<void()> change;
    bool administers;
    const char* reason;
    bool viewChanges = true;
  };
  const std::vector<Case> cases = {
      {"removed from Administrators", [&] { Members()->RemoveMember("heidi", "Administrators"); },
       false, ""},
      {"added again", [&] { Members()->AddMember("heidi", "Administrators"); }, true, ""},
      {"granted directly as well",
       [&] { A()->UserBindary()->UserPermissions()->AddPermission("heidi", kAdmin); }, true, "",
       false},
      {"the group's grant revoked, the own one stays",
       [&] { Groups()->GroupPermissions()->RemovePermission("Administrators", kAdmin); }, true, "",
       false},
      {"disabled", [&] { B->SetEnabled("heidi", false); }, false,
       TvexSecurityManager::kAccountInactiveMessage},
      {"enabled again", [&] { B->SetEnabled("heidi", true); }, true, ""},
      {"removed", [&] { RemoveRecord(A()->UserBindary(), "heidi"); }, false,
       TvexSecurityManager::kAccountInactiveMessage},
  };
  // The administrator holds it too, so that heidi is never the last one.
  A()->UserBindary()->UserPermissions()->AddPermission("admin", kAdmin);
  EXPECT_TRUE(Heidi->HasPermission(kAdmin));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In memory both sessions share the datasets, so heidi's own guard would see her removal.
    if (GetParam() == "memory" && std::string(c.what) == "removed") Heidi->Logout();
    if (!Heidi->SignedIn()) continue;
    const auto before = Heidi->RightsGeneration();
    c.change();
    EXPECT_EQ(Heidi->HasPermission(kAdmin), c.administers);
    EXPECT_EQ(Heidi->SessionEndReason(), c.reason);
    EXPECT_EQ(Heidi->RightsGeneration() > before, c.viewChanges);
  }
}

// The session's own writes are changes like any other session's: what it grants or revokes for
// itself, and the groups it joins or leaves, show at its very next check.
TEST_P(LiveRightsTest, TheSessionsOwnWritesReachItsOwnView) {
  TvexUserAccessBindary* own = A()->UserBindary()->UserPermissions();
  TvexGroupAccessBindary* groups = Groups()->GroupPermissions();
  B->AddGroup("Readers");
  const struct {
    const char* What;
    std::function<void()> Change;
    bool Holds;
  } cases[] = {
      {"granted to itself", [&] { own->AddPermission("admin", "Reports"); }, true},
      {"revoked from itself", [&] { own->RemovePermission("admin", "Reports"); }, false},
      {"granted to a group", [&] { groups->AddPermission("Readers", "Reports"); }, false},
      {"joins the group", [&] { Members()->AddMember("admin", "Readers"); }, true},
      {"leaves the group", [&] { Members()->RemoveMember("admin", "Readers"); }, false},
  };
  EXPECT_FALSE(A()->HasPermission("Reports"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    c.Change();
    EXPECT_EQ(A()->HasPermission("Reports"), c.Holds);
  }
}

TEST_P(LiveRightsTest, NothingChangedMeansTheViewStaysAsItIs) {
  EXPECT_TRUE(Heidi->HasPermission(kAdmin));
  const auto generation = Heidi->RightsGeneration();
  EXPECT_FALSE(Heidi->RefreshRights());
  EXPECT_FALSE(Heidi->RefreshRights());
  // A change that is not heidi's is read, but leaves her view as it was.
  A()->UserBindary()->UserPermissions()->AddPermission("bob", kAdmin);
  EXPECT_FALSE(Heidi->RefreshRights());
  EXPECT_EQ(Heidi->RightsGeneration(), generation);
  EXPECT_FALSE(Heidi->HasPermission("Reports"));
  EXPECT_EQ(Heidi->SessionEndReason(), "");
}

TEST_P(LiveRightsTest, TheCheckReadsNoWholeTableWhileTheTablesAreOpen) {
  if (GetParam() == "memory") GTEST_SKIP() << "datasets in memory have no store to ask by key";
  // Heidi's session has its tables open (as an administration page has them) and moved.
  TDataSet* grants = Heidi->UserBindary()->UserPermissions()->DataSet();
  ASSERT_TRUE(grants->Active());
  grants->Last();
  const int at = grants->RecNo();
  const auto generation = grants->ContentGeneration();
  auto reads = [] { return kalvo::db::TTableSnapshots::Process().Counts().TableReads; };
  // Only her checks are counted: the administrator's session reads what its own guards need.
  unsigned long long heidisReads = 0;
  auto check = [&](const std::string& permission) {
    const auto before = reads();
    const bool held = Heidi->HasPermission(permission);
    heidisReads += reads() - before;
    return held;
  };
  EXPECT_FALSE(check("Reports"));
  EXPECT_FALSE(check("Reports"));
  // Another session's grant and a removed membership reach her view by key.
  A()->UserBindary()->UserPermissions()->AddPermission("heidi", "Reports");
  EXPECT_TRUE(check("Reports"));
  Members()->RemoveMember("heidi", "Administrators");
  EXPECT_FALSE(check(kAdmin));
  EXPECT_EQ(heidisReads, 0u);
  EXPECT_EQ(grants->RecNo(), at);
  EXPECT_EQ(grants->ContentGeneration(), generation);
}

TEST_P(LiveRightsTest, ADisabledUserCantCheckOrChangeThePassword) {
  EXPECT_TRUE(Heidi->CheckPassword("heidi password"));
  B->SetEnabled("heidi", false);
  EXPECT_FALSE(Heidi->CheckPassword("heidi password"));
  try {
    Heidi->ModifyPassword("a new password");
    ADD_FAILURE() << "changed the password of a disabled user";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "The user heidi is disabled.");
  }
  B->SetEnabled("heidi", true);
  EXPECT_TRUE(Heidi->CheckPassword("heidi password"));  // the stored hash was left alone
}

TEST_P(LiveRightsTest, APasswordChangeEndsTheUsersOtherSessionsOnly) {
  // Sessions there share one dataset, so every write through it is each session's own.
  if (GetParam() == "memory") GTEST_SKIP() << "needs a dataset per session";
  TvexSecurityManager* second = nullptr;
  auto secondOwner = B->AnotherSession(second);
  ASSERT_TRUE(second->Login("heidi", "heidi password"));
  EXPECT_EQ(second->SessionEndReason(), "");

  Heidi->ModifyPassword("heidi's new password");
  EXPECT_EQ(Heidi->SessionEndReason(), "");
  EXPECT_EQ(second->SessionEndReason(), TvexSecurityManager::kCredentialsChangedMessage);
  EXPECT_EQ(A()->SessionEndReason(), "");  // another user's sessions go on

  // An administrator sets heidi's password on the edit user page (the dataset, hashed by the
  // guard): heidi's session ends, the administrator's own goes on.
  ASSERT_TRUE(second->Login("heidi", "heidi's new password"));
  TDataSet* users = B->Users();
  ASSERT_TRUE(A()->UserBindary()->Locate("heidi"));
  users->Edit();
  users->FieldByName("password_hash")->SetAsString("set by the administrator");
  users->Post();
  EXPECT_EQ(Heidi->SessionEndReason(), TvexSecurityManager::kCredentialsChangedMessage);
  EXPECT_EQ(second->SessionEndReason(), TvexSecurityManager::kCredentialsChangedMessage);
  EXPECT_EQ(A()->SessionEndReason(), "");

  // The administrator's own password through the same page keeps the administrator signed in.
  ASSERT_TRUE(A()->UserBindary()->Locate("admin"));
  users->Edit();
  users->FieldByName("password_hash")->SetAsString("the admin's new one");
  users->Post();
  EXPECT_EQ(A()->SessionEndReason(), "");
}

TEST_P(LiveRightsTest, EnforcingAgainFollowsGrantsAndPolicyChangesAndKeepsTheAppsOwnSettings) {
  TComponent form(nullptr);
  form.SetName("MainForm");
  auto* reports = new TLiveTestButton(&form);
  reports->SetName("btReports");
  auto* audit = new TLiveTestButton(&form);
  audit->SetName("btAudit");
  auto* policy = new TvexFormPolicy(&form);
  policy->SetSecurityManager(Heidi);
  reports->SetEnabled(false);  // the application's own choice
  A()->PermissionBindary()->StorePolicy("Reports", "btReports", "MainForm", ptVisible);

  struct Case {
    const char* what;
    std::function<void()> change;
    bool enforces;
    bool reportsVisible, auditEnabled;
  };
  const std::vector<Case> cases = {
      {"first time", [] {}, true, false, true},
      {"nothing changed", [] {}, false, false, true},
      {"granted", [&] { A()->UserBindary()->UserPermissions()->AddPermission("heidi", "Reports"); },
       true, true, true},
      {"a new policy on the audit button",
       [&] { A()->PermissionBindary()->StorePolicy("Audit", "btAudit", "MainForm", ptEnable); },
       true, true, false},
      {"revoked",
       [&] { A()->UserBindary()->UserPermissions()->RemovePermission("heidi", "Reports"); }, true,
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    EXPECT_EQ(policy->EnforceCurrent("MainForm"), c.enforces);
    EXPECT_EQ(reports->Visible(), c.reportsVisible);
    EXPECT_FALSE(reports->Enabled());  // never touched by the show/hide policy
    EXPECT_EQ(audit->Enabled(), c.auditEnabled);
    EXPECT_TRUE(audit->Visible());
  }
  policy->UndoEnforcement();
  EXPECT_TRUE(reports->Visible());
  EXPECT_TRUE(audit->Enabled());
  EXPECT_FALSE(reports->Enabled());
}

// --- The last holder of the administration permission

struct TStored {
  coretest::TPairs UserGrants, GroupGrants, Memberships;
  std::set<std::string> Users, EnabledUsers, Groups, Permissions;
  friend bool operator==(const TStored&, const TStored&) = default;
};

TStored Stored(TBackend& b) {
  TStored s;
  s.UserGrants = b.UserGrants();
  s.GroupGrants = b.GroupGrants();
  s.Memberships = b.Memberships();
  TDataSet* users = b.Users();
  for (users->First(); !users->Eof(); users->Next()) {
    const std::string name = users->FieldByName("user_name")->AsString();
    s.Users.insert(name);
    if (users->FieldByName("enabled")->AsBoolean()) s.EnabledUsers.insert(name);
  }
  auto names = [](TDataSet* ds, const char* field) {
    std::set<std::string> out;
    for (ds->First(); !ds->Eof(); ds->Next()) out.insert(ds->FieldByName(field)->AsString());
    return out;
  };
  s.Groups = names(b.Groups(), "group_name");
  s.Permissions = names(b.Permissions(), "permission_name");
  return s;
}

class LastAdministratorTest : public ::testing::TestWithParam<std::string> {};

TEST_P(LastAdministratorTest, WhatWouldLeaveNobodyHoldingItIsRefusedAndChangesNothing) {
  using TAct = std::function<void(TvexSecurityManager*, TBackend&)>;
  auto removeRecord = [](TvexBindary* binding, const std::string& key) {
    if (!binding->Locate(key)) throw std::runtime_error("no record " + key);
    binding->DataSet()->Delete();
  };
  struct Case {
    const char* what;
    TAct setup;  // on top of: heidi the only member of Administrators, which holds the permission
    TAct act;    // by bob's session
    bool refused;
    const char* message = nullptr;  // default: the last-administrator message
  };
  const TAct none = [](TvexSecurityManager*, TBackend&) {};
  const TAct adminToo = [](TvexSecurityManager* m, TBackend&) {
    m->GroupBindary()->GroupMembershipBindary()->AddMember("admin", "Administrators");
  };
  const TAct heidiDirectly = [](TvexSecurityManager* m, TBackend&) {
    m->UserBindary()->UserPermissions()->AddPermission("heidi", kAdmin);
  };
  const std::vector<Case> cases = {
      {"removing her membership", none,
       [](TvexSecurityManager* m, TBackend&) {
         m->GroupBindary()->GroupMembershipBindary()->RemoveMember("heidi", "Administrators");
       },
       true},
      {"revoking it from the group", none,
       [](TvexSecurityManager* m, TBackend&) {
         m->GroupBindary()->GroupPermissions()->RemovePermission("Administrators", kAdmin);
       },
       true},
      {"removing the group", none,
       [&](TvexSecurityManager* m, TBackend&) {
         removeRecord(m->GroupBindary(), "Administrators");
       },
       true},
      {"disabling her", none,
       [](TvexSecurityManager*, TBackend& b) { b.SetEnabled("heidi", false); }, true},
      {"removing her", none,
       [&](TvexSecurityManager* m, TBackend&) { removeRecord(m->UserBindary(), "heidi"); }, true},
      {"removing the permission", none,
       [&](TvexSecurityManager* m, TBackend&) { removeRecord(m->PermissionBindary(), kAdmin); },
       true},
      {"deleting it as a policy",
       [](TvexSecurityManager* m, TBackend&) {
         m->PermissionBindary()->StorePolicy(kAdmin, "btSecurity", "MainForm", ptVisible);
       },
       [](TvexSecurityManager* m, TBackend&) {
         TvexFormPolicy policy(nullptr);
         policy.SetSecurityManager(m);
         policy.DeletePolicy("MainForm", kAdmin);
       },
       true},
      {"renaming the permission", none,
       [](TvexSecurityManager* m, TBackend& b) {
         if (!m->PermissionBindary()->Locate(kAdmin)) throw std::runtime_error("no permission");
         TDataSet* ds = b.Permissions();
         ds->Edit();
         ds->FieldByName("permission_name")->SetAsString("Renamed");
         try {
           ds->Post();
         } catch (...) {
           ds->Cancel();
           throw;
         }
       },
       true},
      {"the core's check before a page removes her", none,
       [](TvexSecurityManager* m, TBackend&) { m->CheckRemoval(m->UserBindary(), "heidi"); }, true},
      {"the core's check before a page removes the group", none,
       [](TvexSecurityManager* m, TBackend&) {
         m->CheckRemoval(m->GroupBindary(), "Administrators");
       },
       true},
      {"the core's check before a tool removes the permission with its grants", none,
       [](TvexSecurityManager* m, TBackend&) { m->CheckRemoval(m->PermissionBindary(), kAdmin); },
       true},
      {"a disabled second member does not count",
       [&](TvexSecurityManager* m, TBackend& b) {
         adminToo(m, b);
         b.SetEnabled("admin", false);
       },
       [](TvexSecurityManager* m, TBackend&) {
         m->GroupBindary()->GroupMembershipBindary()->RemoveMember("heidi", "Administrators");
       },
       true},
      {"removing your own account", none,
       [&](TvexSecurityManager* m, TBackend&) { removeRecord(m->UserBindary(), "bob"); }, true,
       TvexSecurityManager::kOwnAccountMessage},
      {"another enabled member keeps it", adminToo,
       [](TvexSecurityManager* m, TBackend&) {
         m->GroupBindary()->GroupMembershipBindary()->RemoveMember("heidi", "Administrators");
       },
       false},
      {"her own grant keeps it when the membership goes", heidiDirectly,
       [](TvexSecurityManager* m, TBackend&) {
         m->GroupBindary()->GroupMembershipBindary()->RemoveMember("heidi", "Administrators");
       },
       false},
      {"other permissions are free", none,
       [&](TvexSecurityManager* m, TBackend&) { removeRecord(m->PermissionBindary(), "Reports"); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBackend b(GetParam());
    if (!b.Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
    TvexSecurityManager* m = b.Manager();
    m->SetAdministrationPermission(kAdmin);
    for (const char* u : {"admin", "heidi", "bob"}) b.AddUser(u, std::string(u) + " password");
    b.AddGroup("Administrators");
    for (const char* p : {kAdmin, "Reports"}) b.AddPermission(p);
    m->GroupBindary()->GroupPermissions()->AddPermission("Administrators", kAdmin);
    m->GroupBindary()->GroupMembershipBindary()->AddMember("heidi", "Administrators");
    ASSERT_NO_THROW(c.setup(m, b));
    ASSERT_TRUE(m->Login("bob", "bob password"));
    const TStored before = Stored(b);
    std::string message;
    try {
      c.act(m, b);
    } catch (const Exception& e) {
      message = e.what();
    }
    if (c.refused) {
      EXPECT_EQ(message, c.message ? std::string(c.message)
                                   : "This would leave no enabled user holding the permission "
                                     "\"Security Administration\"; nothing was changed.");
      EXPECT_EQ(Stored(b), before);
    } else {
      EXPECT_EQ(message, "");
      EXPECT_NE(Stored(b), before);
    }
  }
}

TEST_P(LastAdministratorTest, WithoutAnAdministrationPermissionOnlyTheOwnAccountIsKept) {
  TBackend b(GetParam());
  if (!b.Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
  TvexSecurityManager* m = b.Manager();
  b.AddUser("heidi", "heidi password");
  b.AddUser("bob", "bob password");
  ASSERT_TRUE(m->Login("bob", "bob password"));
  b.SetEnabled("heidi", false);
  ASSERT_TRUE(m->UserBindary()->Locate("heidi"));
  b.Users()->Delete();
  EXPECT_FALSE(m->UserBindary()->Locate("heidi"));
  ASSERT_TRUE(m->UserBindary()->Locate("bob"));
  EXPECT_THROW(b.Users()->Delete(), Exception);
  EXPECT_TRUE(m->UserBindary()->Locate("bob"));
}

INSTANTIATE_TEST_SUITE_P(Backends, LiveRightsTest,
                         ::testing::Values("memory", "sqlite", "postgresql"));
INSTANTIATE_TEST_SUITE_P(Backends, LastAdministratorTest,
                         ::testing::Values("memory", "sqlite", "postgresql"));

}  // namespace
