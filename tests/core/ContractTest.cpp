// SPDX-License-Identifier: Apache-2.0
// The contract the pages rely on, run over every backend: locate, permission and member adding and
// removing with their answers, and the policy store/load/delete round trip.
#include <gtest/gtest.h>

#include <tuple>

#include "Backends.h"

using coretest::TBackend;
using coretest::TPairs;

namespace {

class ContractTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    B = std::make_unique<TBackend>(GetParam());
    if (!B->Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
    for (const char* u : {"alice", "bob", "Carol"}) B->AddUser(u, "password-" + std::string(u));
    for (const char* g : {"staff", "Admins"}) B->AddGroup(g);
    for (const char* p : {"Read", "Write", "Delete"}) B->AddPermission(p);
  }
  TvexSecurityManager* M() { return B->Manager(); }
  std::unique_ptr<TBackend> B;
};

TEST_P(ContractTest, LocateHitMovesAndMissChangesNothing) {
  struct Case {
    const char* what;
    TvexBindary* binding;
    std::vector<std::string> keys;
    bool found;
    const char* field = "";  // on a hit, the current record holds `value` in this field
    const char* value = "";
  };
  M()->UserBindary()->UserPermissions()->AddPermission("bob", "Write");
  M()->GroupBindary()->GroupMembershipBindary()->AddMember("Carol", "Admins");
  TvexUserAccessBindary* grants = M()->UserBindary()->UserPermissions();
  TvexGroupMembershipBindary* members = M()->GroupBindary()->GroupMembershipBindary();
  const Case cases[] = {
      {"user hit", M()->UserBindary(), {"bob"}, true, "full_name", "bob Example"},
      {"user miss", M()->UserBindary(), {"dave"}, false},
      {"user case differs", M()->UserBindary(), {"Bob"}, false},
      {"group hit", M()->GroupBindary(), {"Admins"}, true, "description", "The Admins"},
      {"group case differs", M()->GroupBindary(), {"admins"}, false},
      {"permission hit", M()->PermissionBindary(), {"Delete"}, true, "permission_name", "Delete"},
      {"user grant hit", grants, {"bob", "Write"}, true, "permission_name", "Write"},
      {"user grant by user only", grants, {"bob"}, true, "permission_name", "Write"},
      {"user grant miss", grants, {"bob", "Read"}, false},
      {"membership hit", members, {"Carol", "Admins"}, true, "user_name", "Carol"},
      {"membership keys swapped", members, {"Admins", "Carol"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDataSet* ds = c.binding->DataSet();
    ds->Last();
    const int before = ds->RecNo();
    ASSERT_EQ(c.binding->Locate(c.keys), c.found);
    if (c.found)
      EXPECT_EQ(coretest::FieldText(ds, c.field), c.value);
    else
      EXPECT_EQ(ds->RecNo(), before);
  }
  EXPECT_THROW(M()->UserBindary()->Locate(std::vector<std::string>{"a", "b"}), Exception);
}

// One sequence of operations with the answer each must give, given the ones before it.
TEST_P(ContractTest, AddAndRemoveAnswerAsPromised) {
  TvexUserAccessBindary* up = M()->UserBindary()->UserPermissions();
  TvexGroupAccessBindary* gp = M()->GroupBindary()->GroupPermissions();
  TvexGroupMembershipBindary* gm = M()->GroupBindary()->GroupMembershipBindary();
  struct Step {
    const char* what;
    std::function<bool()> run;
    bool answer;
  };
  const Step steps[] = {
      {"grant user", [&] { return up->AddPermission("alice", "Read"); }, true},
      {"grant user again", [&] { return up->AddPermission("alice", "Read"); }, false},
      {"grant unknown user", [&] { return up->AddPermission("dave", "Read"); }, false},
      {"grant unknown permission", [&] { return up->AddPermission("alice", "Fly"); }, false},
      {"grant by other case", [&] { return up->AddPermission("Alice", "Read"); }, false},
      {"grant permission other case", [&] { return up->AddPermission("alice", "read"); }, false},
      {"grant empty", [&] { return up->AddPermission("", "Read"); }, false},
      {"grant second", [&] { return up->AddPermission("alice", "Write"); }, true},
      {"revoke unassigned", [&] { return up->RemovePermission("bob", "Read"); }, false},
      {"revoke", [&] { return up->RemovePermission("alice", "Write"); }, true},
      {"revoke again", [&] { return up->RemovePermission("alice", "Write"); }, false},
      {"grant group", [&] { return gp->AddPermission("staff", "Write"); }, true},
      {"grant group again", [&] { return gp->AddPermission("staff", "Write"); }, false},
      {"grant unknown group", [&] { return gp->AddPermission("guests", "Write"); }, false},
      {"grant group a user's name", [&] { return gp->AddPermission("alice", "Write"); }, false},
      {"revoke group unassigned", [&] { return gp->RemovePermission("Admins", "Write"); }, false},
      {"grant Admins", [&] { return gp->AddPermission("Admins", "Delete"); }, true},
      {"revoke Admins", [&] { return gp->RemovePermission("Admins", "Delete"); }, true},
      {"add member", [&] { return gm->AddMember("bob", "staff"); }, true},
      {"add member again", [&] { return gm->AddMember("bob", "staff"); }, false},
      {"add unknown user", [&] { return gm->AddMember("dave", "staff"); }, false},
      {"add to unknown group", [&] { return gm->AddMember("bob", "guests"); }, false},
      {"add member other case", [&] { return gm->AddMember("bob", "Staff"); }, false},
      {"add second member", [&] { return gm->AddMember("Carol", "staff"); }, true},
      {"remove non-member", [&] { return gm->RemoveMember("alice", "staff"); }, false},
      {"remove member", [&] { return gm->RemoveMember("Carol", "staff"); }, true},
      {"remove member again", [&] { return gm->RemoveMember("Carol", "staff"); }, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.run(), s.answer);
  }
  EXPECT_EQ(B->UserGrants(), (TPairs{{"alice", "Read"}}));
  EXPECT_EQ(B->GroupGrants(), (TPairs{{"staff", "Write"}}));
  EXPECT_EQ(B->Memberships(), (TPairs{{"bob", "staff"}}));
}

TEST_P(ContractTest, PolicyStoreLoadDeleteRoundTrip) {
  TvexPermissionBindary* perms = M()->PermissionBindary();
  perms->StorePolicy("EditCustomer", "edName,btSave", "CustomerForm", ptEnable);
  perms->StorePolicy("HideSalary", "", "CustomerForm", ptVisible);
  perms->StorePolicy("OrderPolicy", "btOrder", "OrderForm", ptCustom);
  perms->StorePolicy("EditCustomer", "edName,edCity,btSave", "CustomerForm", ptReadOnly);

  auto* policy = new TvexFormPolicy(B->Owner());
  policy->SetSecurityManager(M());
  policy->LoadPolicies("CustomerForm");
  ASSERT_EQ(policy->Policies()->Count(), 2);
  struct Expect {
    const char* name;
    std::uint8_t type;
    std::vector<std::string> components;
  };
  const Expect expected[] = {{"EditCustomer", ptReadOnly, {"edName", "edCity", "btSave"}},
                             {"HideSalary", ptVisible, {}}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i].name);
    TvexPolicyItem* item = policy->Policies()->GetItem(i);
    EXPECT_EQ(item->Name(), expected[i].name);
    EXPECT_EQ(item->PolicyType(), expected[i].type);
    EXPECT_EQ(item->Components()->Items(), expected[i].components);
  }
  // A stored policy is a permission: it can be granted.
  EXPECT_TRUE(M()->UserBindary()->UserPermissions()->AddPermission("alice", "HideSalary"));

  EXPECT_FALSE(policy->DeletePolicy("OrderForm", "HideSalary"));
  EXPECT_TRUE(policy->DeletePolicy("CustomerForm", "HideSalary"));
  EXPECT_FALSE(policy->DeletePolicy("CustomerForm", "HideSalary"));
  EXPECT_EQ(policy->Policies()->Count(), 1);
  policy->LoadPolicies("CustomerForm");
  ASSERT_EQ(policy->Policies()->Count(), 1);
  EXPECT_EQ(policy->Policies()->GetItem(0)->JoinedText(), "edName,edCity,btSave");
  policy->LoadPolicies("OrderForm");
  ASSERT_EQ(policy->Policies()->Count(), 1);
  EXPECT_EQ(policy->Policies()->GetItem(0)->PolicyType(), ptCustom);
  policy->LoadPolicies("customerform");
  EXPECT_EQ(policy->Policies()->Count(), 0);
}

TEST_P(ContractTest, PolicyStoreRefusesWhatIsNoPolicy) {
  TvexPermissionBindary* perms = M()->PermissionBindary();
  struct Case {
    const char* name;
    std::uint8_t type;
    const char* message;
  };
  const Case cases[] = {{"Untyped", 255, "Policy 'Untyped' has no valid type (255)."},
                        {"", 0, "A policy needs a name."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      perms->StorePolicy(c.name, "btSave", "CustomerForm", c.type);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  EXPECT_FALSE(perms->Locate("Untyped"));
}

TEST_P(ContractTest, PolicyRefusalNamesAnUntypedPolicyAndAnotherFormsName) {
  TvexPermissionBindary* perms = M()->PermissionBindary();
  perms->StorePolicy("Theirs", "btSave", "OrderForm", ptVisible);
  perms->StorePolicy("Ours", "btSave", "CustomerForm", ptEnable);
  const std::vector<std::tuple<std::string, int, std::string>> cases{
      {"Fresh", -1, "Policy 'Fresh' has no type. Choose one; nothing was saved."},
      {"Fresh", 4, "Policy 'Fresh' has no type. Choose one; nothing was saved."},
      {"Theirs", 1, "Policy 'Theirs' belongs to the form 'OrderForm'. Nothing was saved."},
      {"Ours", 3, ""},
      {"Read", 0, ""},  // a permission of no form may become a policy
      {"Fresh", 2, ""},
      {"theirs", 1,
       "Policy 'theirs' differs only in letter case from the stored 'Theirs'. Nothing "
       "was saved."},
      {"READ", 0,
       "Policy 'READ' differs only in letter case from the stored 'Read'. Nothing was "
       "saved."},
      {"OURS", 3, ""},  // this form's own policy, renamed
  };
  for (const auto& [name, type, message] : cases) {
    SCOPED_TRACE(name + "/" + std::to_string(type));
    EXPECT_EQ(perms->PolicyRefusal(name, type, "CustomerForm"), message);
  }
  EXPECT_FALSE(perms->Locate("Fresh"));
}

TEST_P(ContractTest, UnsetDataSourceAnswersFalse) {
  auto* lone = new TvexSecurityManager(B->Owner());
  EXPECT_FALSE(lone->UserBindary()->Locate("alice"));
  EXPECT_FALSE(lone->UserBindary()->UserPermissions()->AddPermission("alice", "Read"));
  EXPECT_FALSE(lone->GroupBindary()->GroupMembershipBindary()->RemoveMember("alice", "staff"));
  auto* source = new TDataSource(B->Owner());
  lone->GroupBindary()->SetDataSource(source);
  EXPECT_FALSE(lone->GroupBindary()->Locate("staff"));
  delete source;
  EXPECT_EQ(lone->GroupBindary()->DataSource(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Backends, ContractTest,
                         ::testing::Values("memory", "sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
