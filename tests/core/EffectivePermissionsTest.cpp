// SPDX-License-Identifier: Apache-2.0
// EffectivePermissions against the permission checks: on a random model of 200 users, 40 groups
// and 100 permissions, each user's listed permissions are exactly those HasPermission grants once
// signed in, and each permission's sources are exactly the model's grants.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "Backends.h"
#include <kalvo/platform/db/SqlConnection.h>

using coretest::TBackend;

namespace {

class EffectivePermissionsTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    B = std::make_unique<TBackend>(GetParam());
    if (!B->Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
  }
  std::unique_ptr<TBackend> B;
};

std::string Name(const char* prefix, int i) { return prefix + std::to_string(i); }

TEST_P(EffectivePermissionsTest, AgreesWithHasPermissionOnARandomModel) {
  constexpr int kUsers = 200, kGroups = 40, kPermissions = 100;
  std::mt19937 random(20261224);
  TvexSecurityManager* m = B->Manager();
  TvexLoginThrottle throttle;
  m->SetLoginThrottle(&throttle);
  std::map<std::string, std::set<std::string>> direct, groupGrants, memberOf;
  std::set<std::string> disabled;
  // One transaction keeps the PostgreSQL set-up short; the checks below run outside it.
  if (B->Connection()) B->Connection()->StartTransaction();
  for (int p = 0; p < kPermissions; ++p) B->AddPermission(Name("perm", p));
  for (int g = 0; g < kGroups; ++g) {
    B->AddGroup(Name("group", g));
    for (int k = 0; k < 6; ++k) {
      const std::string p = Name("perm", static_cast<int>(random() % kPermissions));
      if (groupGrants[Name("group", g)].insert(p).second)
        m->GroupBindary()->GroupPermissions()->AddPermission(Name("group", g), p);
    }
  }
  for (int u = 0; u < kUsers; ++u) {
    const std::string user = Name("user", u);
    const bool enabled = random() % 10 != 0;
    B->AddUser(user, "password of " + user, enabled);
    if (!enabled) disabled.insert(user);
    for (int k = static_cast<int>(random() % 4); k > 0; --k) {
      const std::string p = Name("perm", static_cast<int>(random() % kPermissions));
      if (direct[user].insert(p).second)
        m->UserBindary()->UserPermissions()->AddPermission(user, p);
    }
    for (int k = static_cast<int>(random() % 4); k > 0; --k) {
      const std::string g = Name("group", static_cast<int>(random() % kGroups));
      if (memberOf[user].insert(g).second)
        m->GroupBindary()->GroupMembershipBindary()->AddMember(user, g);
    }
  }
  if (B->Connection()) B->Connection()->Commit();

  int held = 0;
  for (int u = 0; u < kUsers; ++u) {
    const std::string user = Name("user", u);
    SCOPED_TRACE(user);
    const TvexEffectiveRights rights = m->EffectivePermissions(user);
    ASSERT_TRUE(rights.Exists);
    EXPECT_EQ(rights.Enabled, !disabled.count(user));
    // The sources, from the model.
    std::map<std::string, std::vector<std::string>> expected;
    for (const std::string& p : direct[user]) expected[p].push_back("direct");
    for (const std::string& g : memberOf[user])  // std::set: name order, as listed
      for (const std::string& p : groupGrants[g]) expected[p].push_back("through group " + g);
    std::map<std::string, std::vector<std::string>> listed;
    for (const TvexPermissionSource& s : rights.Permissions) listed[s.Permission] = s.Sources;
    EXPECT_EQ(listed, expected);

    const bool signedIn = m->Login(user, "password of " + user);
    EXPECT_EQ(signedIn, !disabled.count(user));
    for (int p = 0; p < kPermissions; ++p) {
      const std::string perm = Name("perm", p);
      const bool has = m->HasPermission(perm);
      EXPECT_EQ(has, rights.Holds(perm)) << perm;
      held += has;
    }
  }
  m->Logout();
  EXPECT_GT(held, 200);  // the model is not trivially empty
  EXPECT_FALSE(m->EffectivePermissions("nobody").Exists);
  EXPECT_FALSE(m->EffectivePermissions("nobody").Holds("perm1"));
}

TEST_P(EffectivePermissionsTest, ListsEveryPolicyWithWhatItDoesToTheUser) {
  TvexSecurityManager* m = B->Manager();
  B->AddUser("alice", "alice password");
  const struct {
    const char* Name;
    int Type;
    const char* Items;
    bool Granted;
    const char* Effect;
  } policies[] = {
      {"Hide Export", 1, "btExport", false, "hidden"},
      {"Edit Orders", 0, "btSave,btDelete", true, "usable"},
      {"Lock Notes", 3, "edNotes", false, "read-only"},
      {"Ask Me", 2, "btAsk", false, "custom action"},
      {"Gate Off", 0, "btGate", false, "disabled"},
  };
  for (const auto& p : policies) {
    B->AddPermission(p.Name);
    TDataSet* ds = B->Permissions();
    ASSERT_TRUE(ds->Locate("permission_name", TValue(p.Name)));
    ds->Edit();
    ds->FieldByName("form_name")->SetAsString("OrdersForm");
    ds->FieldByName("item")->SetAsString(p.Items);
    ds->FieldByName("action")->SetAsInteger(p.Type);
    ds->Post();
    if (p.Granted) {
      B->AddGroup("clerks");
      m->GroupBindary()->GroupPermissions()->AddPermission("clerks", p.Name);
      m->GroupBindary()->GroupMembershipBindary()->AddMember("alice", "clerks");
    }
  }
  B->AddPermission("Plain");  // no form: not a policy
  const TvexEffectiveRights r = m->EffectivePermissions("alice");
  ASSERT_EQ(r.Policies.size(), 5u);
  std::map<std::string, const TvexPolicyEffect*> byName;
  for (const TvexPolicyEffect& e : r.Policies) byName[e.Policy] = &e;
  for (const auto& p : policies) {
    SCOPED_TRACE(p.Name);
    ASSERT_TRUE(byName.count(p.Name));
    const TvexPolicyEffect& e = *byName[p.Name];
    EXPECT_EQ(e.FormName, "OrdersForm");
    EXPECT_EQ(e.PolicyType, p.Type);
    EXPECT_EQ(e.Allowed, p.Granted);
    EXPECT_EQ(e.Effect, p.Effect);
  }
  EXPECT_EQ(byName["Edit Orders"]->Components, (std::vector<std::string>{"btSave", "btDelete"}));
  ASSERT_NE(r.Find("Edit Orders"), nullptr);
  EXPECT_EQ(r.Find("Edit Orders")->Sources, std::vector<std::string>{"through group clerks"});
  EXPECT_EQ(r.Policies.front().Policy, "Ask Me");  // name order
}

INSTANTIATE_TEST_SUITE_P(Backends, EffectivePermissionsTest,
                         ::testing::Values("memory", "sqlite", "postgresql"));

}  // namespace
