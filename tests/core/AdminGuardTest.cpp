// SPDX-License-Identifier: Apache-2.0
// The administration guard over every backend: it reads what it needs by key whatever the
// datasets hold or whether they are open, refuses when it can't read, is one step with the write
// (two administrators removing each other at once leave one), obeys the permission the database
// names, and keeps the administration controls usable by some administrator.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "Backends.h"
#include <kalvo/core-contract/Schema.h>
#include <kalvo/platform/db/SqlConnection.h>

using coretest::TBackend;

namespace {

constexpr const char* kAdmin = "Security Administration";
const std::string kLastAdministrator =
    "This would leave no enabled user holding the permission \"Security Administration\"; "
    "nothing was changed.";
std::string ControlMessage(const std::string& control) {
  return "This would hide or disable \"" + control +
         "\" for every enabled user holding the permission \"Security Administration\"; nothing "
         "was changed.";
}

// heidi the only member of Administrators, which holds the administration permission; it is also
// the policy that shows MainForm's btSecurity and btFormPolicy. bob holds Reports.
void Seed(TBackend& b) {
  TvexSecurityManager* m = b.Manager();
  for (const char* u : {"heidi", "bob"}) b.AddUser(u, std::string(u) + " password");
  b.AddGroup("Administrators");
  for (const char* p : {kAdmin, "Reports", "Audit"}) b.AddPermission(p);
  m->PermissionBindary()->StorePolicy(kAdmin, "btSecurity,btFormPolicy", "MainForm", ptVisible);
  m->GroupBindary()->GroupPermissions()->AddPermission("Administrators", kAdmin);
  m->GroupBindary()->GroupMembershipBindary()->AddMember("heidi", "Administrators");
  m->UserBindary()->UserPermissions()->AddPermission("bob", "Reports");
}

std::string Attempt(const std::function<void()>& act) {
  try {
    act();
  } catch (const Exception& e) {
    return e.Message();
  }
  return {};
}

bool Stored(TDataSet* ds, const std::string& field, const std::string& value) {
  ds->First();
  return ds->Locate(field, TValue(value));
}

std::vector<TDataSet*> Tables(TBackend& b) {
  return {b.Users(),   b.UserPermissions(), b.Groups(), b.GroupPermissions(),
          b.Members(), b.Permissions()};
}

// Every stored permission record and grant, as one text.
std::string Model(TBackend& b) {
  std::string out;
  TDataSet* perms = b.Permissions();
  for (perms->First(); !perms->Eof(); perms->Next())
    for (const char* f : {"permission_name", "form_name", "action", "item"})
      out += perms->FieldByName(f)->AsString() + (f[0] == 'i' ? ";" : ":");
  for (const auto& [owner, permission] : b.GroupGrants()) out += owner + "=" + permission + ";";
  for (const auto& [owner, permission] : b.UserGrants()) out += owner + "=" + permission + ";";
  return out;
}

class AdminGuardTest : public ::testing::TestWithParam<std::string> {};

TEST_P(AdminGuardTest, WhateverIsOpenTheJudgementReadsTheModelItself) {
  struct Case {
    const char* what;
    std::function<std::vector<TDataSet*>(TBackend&)> closed;
    std::function<void(TvexSecurityManager*)> act;
  };
  auto every = [](TBackend& b) { return Tables(b); };
  auto users = [](TBackend& b) { return std::vector<TDataSet*>{b.Users()}; };
  auto members = [](TBackend& b) { return std::vector<TDataSet*>{b.Members()}; };
  auto deletePolicy = [](TvexSecurityManager* m) {
    TvexFormPolicy policy(nullptr);
    policy.SetSecurityManager(m);
    policy.DeletePolicy("MainForm", kAdmin);
  };
  auto removeMember = [](TvexSecurityManager* m) {
    m->GroupBindary()->GroupMembershipBindary()->RemoveMember("heidi", "Administrators");
  };
  auto revoke = [](TvexSecurityManager* m) {
    m->GroupBindary()->GroupPermissions()->RemovePermission("Administrators", kAdmin);
  };
  const std::vector<Case> cases = {
      {"Delete Policy from a fresh sign-in, every table closed", every, deletePolicy},
      {"Delete Policy with the user table closed", users, deletePolicy},
      {"removing the membership with the user table closed", users, removeMember},
      {"removing the membership with the memberships closed", members, removeMember},
      {"revoking it with the memberships closed", members, revoke},
      {"revoking it with every table closed", every, revoke},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBackend b(GetParam());
    if (!b.Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
    b.Manager()->SetAdministrationPermission(kAdmin);
    Seed(b);
    ASSERT_TRUE(b.Manager()->Login("bob", "bob password"));
    for (TDataSet* ds : c.closed(b)) ds->Close();
    EXPECT_EQ(Attempt([&] { c.act(b.Manager()); }), kLastAdministrator);
    for (TDataSet* ds : Tables(b)) ds->Open();
    EXPECT_TRUE(Stored(b.Permissions(), "permission_name", kAdmin));
    EXPECT_EQ(b.GroupGrants().count({"Administrators", kAdmin}), 1u);
    EXPECT_EQ(b.Memberships().count({"heidi", "Administrators"}), 1u);
  }
}

TEST_P(AdminGuardTest, TwoAdministratorsRemovingEachOtherAtOnceLeaveOne) {
  TBackend b(GetParam());
  if (!b.Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
  TvexSecurityManager* m = b.Manager();
  m->SetAdministrationPermission(kAdmin);
  for (const char* u : {"ann", "ben"}) b.AddUser(u, std::string(u) + " password");
  b.AddGroup("Administrators");
  b.AddPermission(kAdmin);
  m->GroupBindary()->GroupPermissions()->AddPermission("Administrators", kAdmin);
  TvexGroupMembershipBindary* members = m->GroupBindary()->GroupMembershipBindary();
  // Two sessions with their own connections, as two servers have them (memory: the same
  // datasets, one after the other).
  TvexSecurityManager *annM = nullptr, *benM = nullptr;
  auto annOwner = b.AnotherSession(annM);
  auto benOwner = b.AnotherSession(benM);
  ASSERT_TRUE(annM->Login("ann", "ann password"));
  ASSERT_TRUE(benM->Login("ben", "ben password"));
  const int tries = GetParam() == "memory" ? 3 : 30;
  int refused = 0;
  for (int t = 0; t < tries; ++t) {
    SCOPED_TRACE("try " + std::to_string(t));
    for (const char* u : {"ann", "ben"}) members->AddMember(u, "Administrators");
    // Both pages have read the memberships, as an open administration page has.
    for (TvexSecurityManager* s : {annM, benM}) {
      TDataSet* ds = s->GroupBindary()->GroupMembershipBindary()->DataSet();
      ds->Open();
      ds->First();
    }
    std::string annSays, benSays;
    auto annRemovesBen = [&] {
      annSays = Attempt([&] {
        annM->GroupBindary()->GroupMembershipBindary()->RemoveMember("ben", "Administrators");
      });
    };
    auto benRemovesAnn = [&] {
      benSays = Attempt([&] {
        benM->GroupBindary()->GroupMembershipBindary()->RemoveMember("ann", "Administrators");
      });
    };
    if (GetParam() == "memory") {
      annRemovesBen();
      benRemovesAnn();
    } else {
      std::barrier start(2);
      std::thread one([&] {
        start.arrive_and_wait();
        annRemovesBen();
      });
      std::thread two([&] {
        start.arrive_and_wait();
        benRemovesAnn();
      });
      one.join();
      two.join();
    }
    const coretest::TPairs left = b.Memberships();
    const bool annLeft = left.count({"ann", "Administrators"}) > 0;
    const bool benLeft = left.count({"ben", "Administrators"}) > 0;
    ASSERT_TRUE(annLeft || benLeft) << "ann: " << annSays << " ben: " << benSays;
    // One removal went through, the other was refused with the core's message.
    EXPECT_NE(annLeft, benLeft);
    EXPECT_EQ((annSays.empty() ? 0 : 1) + (benSays.empty() ? 0 : 1), 1);
    EXPECT_EQ(annSays.empty() ? benSays : annSays, kLastAdministrator);
    refused += !annSays.empty() || !benSays.empty();
  }
  EXPECT_EQ(refused, tries);
}

TEST_P(AdminGuardTest, WhatCanNotBeReadIsRefused) {
  if (GetParam() != "memory") GTEST_SKIP() << "an unbound dataset is the same on every backend";
  TBackend b(GetParam());
  TvexSecurityManager* m = b.Manager();
  m->SetAdministrationPermission(kAdmin);
  Seed(b);
  // A model whose users nobody can read: whether heidi is enabled is not known.
  m->UserBindary()->SetDataSource(nullptr);
  EXPECT_EQ(Attempt([&] {
              m->GroupBindary()->GroupMembershipBindary()->RemoveMember("heidi", "Administrators");
            }),
            kLastAdministrator);
  EXPECT_EQ(b.Memberships().count({"heidi", "Administrators"}), 1u);
}

TEST_P(AdminGuardTest, AToolWhoseFormLacksThePermissionObeysTheDatabase) {
  if (GetParam() == "memory") GTEST_SKIP() << "only a database stores the setting";
  TBackend b(GetParam());
  if (!b.Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
  Seed(b);
  ASSERT_EQ(kalvo::core::SeedAdministrationPermission(b.Connection(), kAdmin), kAdmin);
  // A second seed keeps the first one.
  EXPECT_EQ(kalvo::core::SeedAdministrationPermission(b.Connection(), "Other"), kAdmin);
  // The design tool's manager: the form file sets no AdministrationPermission.
  TvexSecurityManager* tool = nullptr;
  auto owner = b.AnotherSession(tool);
  tool->SetAdministrationPermission("");
  EXPECT_EQ(tool->AdministrationPermissionInForce(), kAdmin);
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const std::vector<Case> cases = {
      {"deleting the policy",
       [&] {
         TvexFormPolicy policy(nullptr);
         policy.SetSecurityManager(tool);
         policy.DeletePolicy("MainForm", kAdmin);
       }},
      {"removing the membership",
       [&] {
         tool->GroupBindary()->GroupMembershipBindary()->RemoveMember("heidi", "Administrators");
       }},
      {"the check before removing the group",
       [&] { tool->CheckRemoval(tool->GroupBindary(), "Administrators"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Attempt(c.act), kLastAdministrator);
  }
  EXPECT_TRUE(Stored(b.Permissions(), "permission_name", kAdmin));
  EXPECT_EQ(b.Memberships().count({"heidi", "Administrators"}), 1u);
}

TEST_P(AdminGuardTest, TheFormsPermissionSeedsADatabaseThatNamesNoneAndADisagreementIsSaid) {
  if (GetParam() == "memory") GTEST_SKIP() << "only a database stores the setting";
  TBackend b(GetParam());
  if (!b.Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
  TvexSecurityManager* m = b.Manager();
  // An older database: the schema script brings the settings table back, empty.
  b.Connection()->ExecSQL("DROP TABLE kalvo_settings");
  EXPECT_EQ(kalvo::core::StoredAdministrationPermission(b.Connection()), "");
  kalvo::core::EnsureSecuritySchema(b.Connection());
  EXPECT_EQ(kalvo::core::StoredAdministrationPermission(b.Connection()), "");
  m->SetAdministrationPermission(kAdmin);
  EXPECT_EQ(kalvo::core::ReconcileAdministrationPermission(m), "");
  EXPECT_EQ(kalvo::core::StoredAdministrationPermission(b.Connection()), kAdmin);
  m->SetAdministrationPermission("admin");
  EXPECT_EQ(kalvo::core::ReconcileAdministrationPermission(m),
            "The form names \"admin\" as the administration permission, the database \"Security "
            "Administration\"; the database's is kept.");
  EXPECT_EQ(m->AdministrationPermissionInForce(), kAdmin);
  EXPECT_EQ(kalvo::core::StoredAdministrationPermission(b.Connection()), kAdmin);
}

TEST_P(AdminGuardTest, NoPolicyChangeTakesAnAdministrationControlFromEveryAdministrator) {
  using TAct = std::function<void(TvexSecurityManager*)>;
  auto store = [](const char* name, const char* controls, TvexPolicyType type,
                  const char* form = "MainForm") {
    return [=](TvexSecurityManager* m) {
      m->PermissionBindary()->StorePolicy(name, controls, form, type);
    };
  };
  const TAct none = [](TvexSecurityManager*) {};
  struct Case {
    const char* what;
    TAct setup;
    TAct act;
    std::string message;  // empty: allowed
  };
  const std::vector<Case> cases = {
      {"a new policy hiding btSecurity from them", none, store("Reports", "btSecurity", ptVisible),
       ControlMessage("btSecurity")},
      {"a new policy disabling btFormPolicy", none, store("Reports", "btFormPolicy", ptEnable),
       ControlMessage("btFormPolicy")},
      {"changing a policy's type to show/hide", store("Audit", "btSecurity", ptReadOnly),
       store("Audit", "btSecurity", ptVisible), ControlMessage("btSecurity")},
      {"adding the control to a policy", store("Audit", "lbHint", ptEnable),
       store("Audit", "lbHint,btFormPolicy", ptEnable), ControlMessage("btFormPolicy")},
      {"revoking from them a policy the control needs",
       [](TvexSecurityManager* m) {
         m->GroupBindary()->GroupPermissions()->AddPermission("Administrators", "Reports");
         m->PermissionBindary()->StorePolicy("Reports", "btSecurity", "MainForm", ptEnable);
       },
       [](TvexSecurityManager* m) {
         m->GroupBindary()->GroupPermissions()->RemovePermission("Administrators", "Reports");
       },
       ControlMessage("btSecurity")},
      {"a read-only policy hides nothing", none, store("Reports", "btSecurity", ptReadOnly), ""},
      {"a policy they hold", store("Audit", "", ptEnable),
       [](TvexSecurityManager* m) {
         m->UserBindary()->UserPermissions()->AddPermission("heidi", "Audit");
         m->PermissionBindary()->StorePolicy("Audit", "btSecurity", "MainForm", ptVisible);
       },
       ""},
      {"another form's control of that name", none,
       store("Reports", "btSecurity", ptVisible, "OtherForm"), ""},
      {"another control", none, store("Reports", "btSignOut", ptVisible), ""},
      {"removing a policy frees the control", store("Audit", "btSecurity", ptVisible),
       [](TvexSecurityManager* m) {
         TvexFormPolicy policy(nullptr);
         policy.SetSecurityManager(m);
         policy.DeletePolicy("MainForm", "Audit");
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBackend b(GetParam());
    if (!b.Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
    TvexSecurityManager* m = b.Manager();
    m->SetAdministrationPermission(kAdmin);
    Seed(b);
    // A second administrator who lacks what heidi lacks changes nothing.
    b.AddUser("admin", "admin password");
    m->GroupBindary()->GroupMembershipBindary()->AddMember("admin", "Administrators");
    // Set before the setup, which may already be all that a control can bear (a hidden control
    // stays free to change).
    c.setup(m);
    m->SetAdministrationControls("MainForm", {"btSecurity", "btFormPolicy"});
    ASSERT_TRUE(m->Login("heidi", "heidi password"));
    const std::string before = Model(b);
    EXPECT_EQ(Attempt([&] { c.act(m); }), c.message);
    if (c.message.empty())
      EXPECT_NE(Model(b), before);
    else
      EXPECT_EQ(Model(b), before);  // nothing of the refused change was stored
  }
}

TEST(AdministrationControlsTest, AFormFileNamesThemForTheFormThatCarriesTheManager) {
  TComponent form(nullptr);
  form.SetName("MainForm");
  auto* m = new TvexSecurityManager(&form);
  m->SetAdministrationControlsText(" btSecurity, btFormPolicy,");
  EXPECT_EQ(m->AdministrationControls(), (std::vector<std::string>{"btSecurity", "btFormPolicy"}));
  EXPECT_EQ(m->AdministrationControlsText(), "btSecurity,btFormPolicy");
  EXPECT_EQ(GetPropValue(m, "AdministrationControls"), "btSecurity,btFormPolicy");
  EXPECT_EQ(m->AdministrationForm(), "MainForm");
  m->SetAdministrationControls("OtherForm", {"btAdmin"});
  EXPECT_EQ(m->AdministrationForm(), "OtherForm");
  EXPECT_EQ(GetPropValue(m, "AdministrationControls"), "btAdmin");
  SetPropValue(m, "AdministrationControls", "btSecurity");
  EXPECT_EQ(m->AdministrationControls(), std::vector<std::string>{"btSecurity"});
}

TEST_P(AdminGuardTest, ADesignerAsksAboutEachPolicyBeforeWriting) {
  TBackend b(GetParam());
  if (!b.Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
  TvexSecurityManager* m = b.Manager();
  m->SetAdministrationPermission(kAdmin);
  Seed(b);
  m->SetAdministrationControls("MainForm", {"btSecurity", "btFormPolicy"});
  struct Case {
    const char* what;
    const char* name;
    int type;
    const char* controls;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"hiding btSecurity", "Reports", ptVisible, "btSecurity", ControlMessage("btSecurity")},
      {"deleting the administration policy", kAdmin, TvexSecurityManager::kDeletePolicy, "",
       kLastAdministrator},
      {"a harmless policy", "Reports", ptVisible, "btSignOut", ""},
      {"keeping the administration policy as it is", kAdmin, ptVisible, "btSecurity,btFormPolicy",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(m->PolicyChangeRefusal("MainForm", c.name, c.type, c.controls), c.message);
  }
  // Nothing was written.
  TvexFormPolicy policy(nullptr);
  policy.SetSecurityManager(m);
  policy.LoadPolicies("MainForm");
  ASSERT_EQ(policy.Policies()->Count(), 1);
  EXPECT_EQ(policy.Policies()->GetItem(0)->Name(), kAdmin);
  if (!b.Connection()) return;
  // Inside a transaction the policies written before in it count.
  b.Connection()->StartTransaction();
  m->PermissionBindary()->StorePolicy("Reports", "lbHint", "MainForm", ptVisible);
  EXPECT_EQ(m->PolicyChangeRefusal("MainForm", "Audit", ptEnable, "btSecurity"),
            ControlMessage("btSecurity"));
  // A refused write in the transaction takes back that write alone.
  EXPECT_EQ(Attempt([&] {
              m->PermissionBindary()->StorePolicy("Audit", "btSecurity", "MainForm", ptEnable);
            }),
            ControlMessage("btSecurity"));
  b.Connection()->Commit();
  policy.LoadPolicies("MainForm");
  EXPECT_NE(policy.Policies()->Find("Reports"), nullptr);
  const TvexPolicyItem* audit = policy.Policies()->Find("Audit");
  EXPECT_TRUE(audit == nullptr || audit->Components()->Count() == 0);
}

TEST_P(AdminGuardTest, AnOperatorsStatementIsJudgedLikeAnyWrite) {
  if (GetParam() == "memory") GTEST_SKIP() << "statements need a database";
  TBackend b(GetParam());
  if (!b.Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
  TvexSecurityManager* m = b.Manager();
  Seed(b);
  kalvo::core::SeedAdministrationPermission(b.Connection(), kAdmin);
  TSQLConnection* c = b.Connection();
  EXPECT_EQ(
      Attempt([&] {
        m->RunGuarded([&] { c->ExecSQL("DELETE FROM group_members WHERE user_name = 'heidi'"); });
      }),
      kLastAdministrator);
  EXPECT_EQ(b.Memberships().count({"heidi", "Administrators"}), 1u);
  EXPECT_FALSE(c->InTransaction());
  EXPECT_EQ(
      Attempt([&] {
        m->RunGuarded([&] { c->ExecSQL("DELETE FROM user_permissions WHERE user_name = 'bob'"); });
      }),
      "");
  EXPECT_EQ(b.UserGrants().count({"bob", "Reports"}), 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, AdminGuardTest,
                         ::testing::Values("memory", "sqlite", "postgresql"));

}  // namespace
