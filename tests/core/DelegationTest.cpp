// SPDX-License-Identifier: Apache-2.0
// Delegated administration over every backend: what a group manager may and may not do, through
// the bindings and straight on the datasets, what a full administrator still may, and that the
// scope follows the model at once (a manager removed loses it in every session).
#include <gtest/gtest.h>

#include <functional>

#include "Backends.h"
#include <kalvo/core-contract/Schema.h>
#include <kalvo/platform/db/SqlConnection.h>

using coretest::TBackend;

namespace {

constexpr const char* kAdmin = "Security Administration";

// heidi: full administrator (member of Administrators, which holds the administration
// permission). mona: manages Sales, Support and Administrators, holds Reports directly, is a
// member of Support. erin, frank: plain users; frank is in Sales. Sales holds Export (granted by
// heidi, which mona does not hold). Marketing has no manager.
void Seed(TBackend& b) {
  TvexSecurityManager* m = b.Manager();
  m->SetAdministrationPermission(kAdmin);
  for (const char* u : {"heidi", "mona", "erin", "frank"})
    b.AddUser(u, std::string(u) + " password");
  for (const char* g : {"Administrators", "Sales", "Support", "Marketing"}) b.AddGroup(g);
  for (const char* p : {kAdmin, "Reports", "Export"}) b.AddPermission(p);
  TvexGroupBindary* groups = m->GroupBindary();
  groups->GroupPermissions()->AddPermission("Administrators", kAdmin);
  groups->GroupPermissions()->AddPermission("Sales", "Export");
  groups->GroupMembershipBindary()->AddMember("heidi", "Administrators");
  groups->GroupMembershipBindary()->AddMember("mona", "Support");
  groups->GroupMembershipBindary()->AddMember("frank", "Sales");
  m->UserBindary()->UserPermissions()->AddPermission("mona", "Reports");
  for (const char* g : {"Sales", "Support", "Administrators"})
    ASSERT_TRUE(m->AddGroupManager(g, "mona"));
}

std::string Attempt(const std::function<void()>& act) {
  try {
    act();
  } catch (const Exception& e) {
    return e.Message();
  }
  return {};
}

struct TCase {
  const char* Name;
  const char* Actor;
  std::function<void(TBackend&)> Act;
  std::string Refusal;  // "" : allowed
  // What is stored afterwards, to tell an allowed change that happened from one that did not.
  std::function<bool(TBackend&)> After;
};

TvexGroupMembershipBindary* Members(TBackend& b) {
  return b.Manager()->GroupBindary()->GroupMembershipBindary();
}
TvexGroupAccessBindary* Grants(TBackend& b) {
  return b.Manager()->GroupBindary()->GroupPermissions();
}
bool Member(TBackend& b, const char* u, const char* g) { return b.Memberships().count({u, g}) > 0; }
bool Granted(TBackend& b, const char* g, const char* p) {
  return b.GroupGrants().count({g, p}) > 0;
}

const std::string kNotManagerMarketing = "You do not manage the group \"Marketing\".";
const std::string kOwnMemberships = "You can't change your own memberships.";
const std::string kOwnRights = "You can't change your own rights.";
const std::string kFullAdminMember = "You can't change the memberships of a full administrator.";
const std::string kAdminGroup =
    "Only a full administrator can add members to a group that grants the administration "
    "permission.";
const std::string kAdminGrant =
    "Only a full administrator can grant or revoke \"Security Administration\".";
const std::string kNotHeld = "You can only grant or revoke permissions you hold yourself.";
const std::string kFullAdminOnly = "Only a full administrator can make this change.";

std::vector<TCase> Cases() {
  return {
      {"manager adds a member", "mona", [](TBackend& b) { Members(b)->AddMember("erin", "Sales"); },
       "", [](TBackend& b) { return Member(b, "erin", "Sales"); }},
      {"manager removes a member", "mona",
       [](TBackend& b) { Members(b)->RemoveMember("frank", "Sales"); }, "",
       [](TBackend& b) { return !Member(b, "frank", "Sales"); }},
      {"member of a group not managed", "mona",
       [](TBackend& b) { Members(b)->AddMember("erin", "Marketing"); }, kNotManagerMarketing,
       [](TBackend& b) { return !Member(b, "erin", "Marketing"); }},
      {"adds themselves", "mona", [](TBackend& b) { Members(b)->AddMember("mona", "Sales"); },
       kOwnMemberships, [](TBackend& b) { return !Member(b, "mona", "Sales"); }},
      {"removes themselves", "mona",
       [](TBackend& b) { Members(b)->RemoveMember("mona", "Support"); }, kOwnMemberships,
       [](TBackend& b) { return Member(b, "mona", "Support"); }},
      {"adds a full administrator", "mona",
       [](TBackend& b) { Members(b)->AddMember("heidi", "Sales"); }, kFullAdminMember,
       [](TBackend& b) { return !Member(b, "heidi", "Sales"); }},
      {"removes a full administrator", "mona",
       [](TBackend& b) { Members(b)->RemoveMember("heidi", "Administrators"); }, kFullAdminMember,
       [](TBackend& b) { return Member(b, "heidi", "Administrators"); }},
      {"makes a full administrator", "mona",
       [](TBackend& b) { Members(b)->AddMember("erin", "Administrators"); }, kAdminGroup,
       [](TBackend& b) { return !Member(b, "erin", "Administrators"); }},
      {"grants a permission held", "mona",
       [](TBackend& b) { Grants(b)->AddPermission("Sales", "Reports"); }, "",
       [](TBackend& b) { return Granted(b, "Sales", "Reports"); }},
      {"grants a permission not held", "mona",
       [](TBackend& b) { Grants(b)->AddPermission("Administrators", "Export"); }, kNotHeld,
       [](TBackend& b) { return !Granted(b, "Administrators", "Export"); }},
      {"revokes a permission not held", "mona",
       [](TBackend& b) { Grants(b)->RemovePermission("Sales", "Export"); }, kNotHeld,
       [](TBackend& b) { return Granted(b, "Sales", "Export"); }},
      {"grants the administration permission", "mona",
       [](TBackend& b) { Grants(b)->AddPermission("Sales", kAdmin); }, kAdminGrant,
       [](TBackend& b) { return !Granted(b, "Sales", kAdmin); }},
      {"grants to a group of their own", "mona",
       [](TBackend& b) { Grants(b)->AddPermission("Support", "Reports"); }, kOwnRights,
       [](TBackend& b) { return !Granted(b, "Support", "Reports"); }},
      {"grants to a group not managed", "mona",
       [](TBackend& b) { Grants(b)->AddPermission("Marketing", "Reports"); }, kNotManagerMarketing,
       [](TBackend& b) { return !Granted(b, "Marketing", "Reports"); }},
      {"grants to a user", "mona",
       [](TBackend& b) {
         b.Manager()->UserBindary()->UserPermissions()->AddPermission("erin", "Reports");
       },
       kFullAdminOnly,
       [](TBackend& b) {
         return b.UserGrants().count({"erin", "Reports"}) == 0;
       }},
      {"adds a group", "mona", [](TBackend& b) { b.AddGroup("Shadow"); }, kFullAdminOnly,
       [](TBackend& b) { return !b.Manager()->GroupBindary()->Locate("Shadow"); }},
      {"adds a user", "mona", [](TBackend& b) { b.AddUser("mallory", "mallory password"); },
       kFullAdminOnly, [](TBackend& b) { return !b.Manager()->UserBindary()->Locate("mallory"); }},
      {"disables a user", "mona", [](TBackend& b) { b.SetEnabled("erin", false); }, kFullAdminOnly,
       [](TBackend&) { return true; }},
      {"names a manager", "mona",
       [](TBackend& b) { b.Manager()->AddGroupManager("Marketing", "mona"); }, kFullAdminOnly,
       [](TBackend& b) { return !b.Manager()->ManagesGroup("mona", "Marketing"); }},
      {"writes a manager row itself", "mona",
       [](TBackend& b) {
         kalvo::core::AppendRecord(b.Manager()->GroupManagers(),
                                   {{"group_name", "Marketing"}, {"user_name", "mona"}});
       },
       kFullAdminOnly, [](TBackend& b) { return !b.Manager()->ManagesGroup("mona", "Marketing"); }},
      {"plain user names a manager", "erin",
       [](TBackend& b) { b.Manager()->AddGroupManager("Marketing", "erin"); }, kFullAdminOnly,
       [](TBackend& b) { return !b.Manager()->ManagesGroup("erin", "Marketing"); }},
      {"plain user changes their password", "erin",
       [](TBackend& b) { b.Manager()->ModifyPassword("a new password for erin"); }, "",
       [](TBackend& b) { return b.Manager()->Login("erin", "a new password for erin"); }},
      {"full administrator makes a full administrator", "heidi",
       [](TBackend& b) { Members(b)->AddMember("erin", "Administrators"); }, "",
       [](TBackend& b) { return Member(b, "erin", "Administrators"); }},
      {"full administrator grants what a manager may not", "heidi",
       [](TBackend& b) { Grants(b)->AddPermission("Support", "Export"); }, "",
       [](TBackend& b) { return Granted(b, "Support", "Export"); }},
  };
}

class DelegationTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    B = std::make_unique<TBackend>(GetParam());
    if (!B->Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
    Seed(*B);
  }
  void SignIn(const std::string& user) {
    ASSERT_TRUE(B->Manager()->Login(user, user + " password")) << user;
  }
  std::unique_ptr<TBackend> B;
};

TEST_P(DelegationTest, WhatAManagerMayAndMayNotDo) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    TBackend b(GetParam());
    Seed(b);
    ASSERT_TRUE(b.Manager()->Login(c.Actor, std::string(c.Actor) + " password"));
    EXPECT_EQ(Attempt([&] { c.Act(b); }), c.Refusal);
    b.Manager()->Logout();
    EXPECT_TRUE(c.After(b));
  }
}

TEST_P(DelegationTest, ScopeAndFullAdministrators) {
  TvexSecurityManager* m = B->Manager();
  EXPECT_TRUE(m->IsFullAdministrator("heidi"));
  EXPECT_FALSE(m->IsFullAdministrator("mona"));
  EXPECT_EQ(m->ManagedGroups("mona"),
            (std::vector<std::string>{"Administrators", "Sales", "Support"}));
  EXPECT_TRUE(m->ManagedGroups("erin").empty());
  EXPECT_FALSE(m->DelegatedScope());  // nobody signed in: an operator's tool
  SignIn("mona");
  EXPECT_TRUE(m->DelegatedScope());
  SignIn("heidi");
  EXPECT_FALSE(m->DelegatedScope());
  // Naming a manager twice or ending what is not changes nothing.
  EXPECT_FALSE(m->AddGroupManager("Sales", "mona"));
  EXPECT_FALSE(m->RemoveGroupManager("Marketing", "mona"));
  EXPECT_EQ(Attempt([&] { m->AddGroupManager("Sales", "nobody"); }),
            "The user \"nobody\" does not exist.");
  EXPECT_EQ(Attempt([&] { m->AddGroupManager("Nowhere", "mona"); }),
            "The group \"Nowhere\" does not exist.");
}

TEST_P(DelegationTest, ActingUserIsJudgedLikeTheSignedInOne) {
  TvexSecurityManager* m = B->Manager();
  m->SetActingUser("mona");
  EXPECT_EQ(Attempt([&] { Members(*B)->AddMember("mona", "Sales"); }), kOwnMemberships);
  EXPECT_EQ(Attempt([&] { Members(*B)->AddMember("erin", "Sales"); }), "");
  // Acting for a user binds them to their scope, even an empty one.
  m->SetActingUser("erin");
  EXPECT_EQ(Attempt([&] { Members(*B)->AddMember("frank", "Support"); }),
            "You do not manage the group \"Support\".");
  m->SetActingUser("");
  EXPECT_EQ(Attempt([&] { Members(*B)->AddMember("erin", "Marketing"); }), "");
}

TEST_P(DelegationTest, RemovalAsManagerEndsTheScopeInEverySession) {
  // In memory the sessions share the very datasets, and with them each other's guards.
  if (GetParam() == "memory") GTEST_SKIP() << "sessions of one process share memory datasets";
  TvexSecurityManager* other = nullptr;
  auto session = B->AnotherSession(other);
  ASSERT_TRUE(other->Login("mona", "mona password"));
  EXPECT_EQ(
      Attempt([&] { other->GroupBindary()->GroupMembershipBindary()->AddMember("erin", "Sales"); }),
      "");
  SignIn("heidi");
  ASSERT_TRUE(B->Manager()->RemoveGroupManager("Sales", "mona"));
  EXPECT_FALSE(other->ManagesGroup("mona", "Sales"));
  EXPECT_EQ(Attempt([&] {
              other->GroupBindary()->GroupMembershipBindary()->RemoveMember("erin", "Sales");
            }),
            "You do not manage the group \"Sales\".");
  EXPECT_TRUE(B->Memberships().count({"erin", "Sales"}));
}

TEST_P(DelegationTest, ManagersAndTheirChangesAreAudited) {
  if (GetParam() == "memory") {
    std::vector<std::string> lines;
    B->Manager()->SetAuditLog([&](const std::string& l) {
      if (l.find("manag") != std::string::npos) lines.push_back(l);
    });
    SignIn("heidi");
    B->Manager()->AddGroupManager("Marketing", "erin");
    B->Manager()->RemoveGroupManager("Marketing", "erin");
    EXPECT_EQ(lines, (std::vector<std::string>{"heidi made 'erin' a manager of group 'Marketing'",
                                               "heidi ended 'erin' managing group 'Marketing'"}));
    return;
  }
  SignIn("mona");
  Members(*B)->AddMember("erin", "Sales");
  SignIn("heidi");
  B->Manager()->RemoveGroupManager("Support", "mona");
  const std::vector<TSqlRow> rows = B->Connection()->Select(
      "SELECT actor, action, subject, details FROM audit_log WHERE action IN ('member added', "
      "'manager added', 'manager removed') ORDER BY id DESC LIMIT 2");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0].ToString() + "|" + rows[0][1].ToString() + "|" + rows[0][2].ToString(),
            "heidi|manager removed|Support");
  EXPECT_NE(rows[0][3].ToString().find("mona"), std::string::npos);
  EXPECT_EQ(rows[1][0].ToString() + "|" + rows[1][1].ToString() + "|" + rows[1][2].ToString(),
            "mona|member added|Sales");
}

INSTANTIATE_TEST_SUITE_P(Backends, DelegationTest,
                         ::testing::Values("memory", "sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
