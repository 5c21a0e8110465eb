// SPDX-License-Identifier: Apache-2.0
// Form policy enforcement on a small form of test components, for users with and without the
// policies' permissions (directly and through a group), and the manager's removal notification.
#include <gtest/gtest.h>

#include "Backends.h"
#include <kalvo/platform/classes/Publish.h>

using coretest::TBackend;

// Stand-ins for the web controls: a button (Enabled, Visible), an edit (also ReadOnly) and a
// label (Visible only).
class TCoreTestLabel : public TComponent {
  KALVO_CLASS(TCoreTestLabel, TComponent)
  explicit TCoreTestLabel(TComponent* AOwner) : TComponent(AOwner) {}
  bool Visible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }

 private:
  bool FVisible = true;
};
class TCoreTestButton : public TCoreTestLabel {
  KALVO_CLASS(TCoreTestButton, TCoreTestLabel)
  explicit TCoreTestButton(TComponent* AOwner) : TCoreTestLabel(AOwner) {}
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v) { FEnabled = v; }

 private:
  bool FEnabled = true;
};
class TCoreTestEdit : public TCoreTestButton {
  KALVO_CLASS(TCoreTestEdit, TCoreTestButton)
  explicit TCoreTestEdit(TComponent* AOwner) : TCoreTestButton(AOwner) {}
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }

 private:
  bool FReadOnly = false;
};

KALVO_PUBLISH(TCoreTestLabel) {
  c.Property("Visible", &TCoreTestLabel::Visible, &TCoreTestLabel::SetVisible, true);
}
KALVO_PUBLISH(TCoreTestButton) {
  c.Property("Enabled", &TCoreTestButton::Enabled, &TCoreTestButton::SetEnabled, true);
}
KALVO_PUBLISH(TCoreTestEdit) {
  c.Property("ReadOnly", &TCoreTestEdit::ReadOnly, &TCoreTestEdit::SetReadOnly);
}

namespace {

struct TState {
  bool btEnabled, btVisible, edEnabled, edVisible, edReadOnly, lbVisible;
  friend bool operator==(const TState&, const TState&) = default;
};

std::ostream& operator<<(std::ostream& os, const TState& s) {
  return os << "button " << s.btEnabled << s.btVisible << " edit " << s.edEnabled << s.edVisible
            << s.edReadOnly << " label " << s.lbVisible;
}

class EnforcementTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    B = std::make_unique<TBackend>(GetParam());
    if (!B->Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
    B->AddUser("direct", "password one");
    B->AddUser("member", "password two");
    B->AddUser("nobody", "password three");
    B->AddGroup("clerks");
    M()->GroupBindary()->GroupMembershipBindary()->AddMember("member", "clerks");
  }
  TvexSecurityManager* M() { return B->Manager(); }

  // A fresh form with one policy of `type` over all three components.
  TState Enforce(const char* user, const char* password, std::uint8_t type,
                 std::vector<std::string>* custom = nullptr) {
    TComponent form(nullptr);
    form.SetName("CustomerForm");
    auto* bt = new TCoreTestButton(&form);
    bt->SetName("btSave");
    auto* ed = new TCoreTestEdit(&form);
    ed->SetName("edName");
    auto* lb = new TCoreTestLabel(&form);
    lb->SetName("lbSalary");
    auto* policy = new TvexFormPolicy(&form);
    policy->SetName("fpCustomer");
    policy->SetSecurityManager(M());
    M()->PermissionBindary()->StorePolicy("CustomerPolicy", "btSave,edName,lbSalary,gone",
                                          "CustomerForm", type);
    policy->LoadPolicies("CustomerForm");
    if (custom)
      policy->SetOnCustomPolicy(
          [custom](TObject* sender, TvexPolicyItem* item, TComponent* c, bool allowed) {
            custom->push_back(static_cast<TComponent*>(sender)->Name() + ":" + item->Name() + ":" +
                              c->Name() + ":" + (allowed ? "allowed" : "denied"));
          });
    if (user) {
      EXPECT_TRUE(M()->Login(user, password));
    }
    policy->Enforce();
    M()->Logout();
    return {bt->Enabled(), bt->Visible(),  ed->Enabled(),
            ed->Visible(), ed->ReadOnly(), lb->Visible()};
  }
  std::unique_ptr<TBackend> B;
};

TEST_P(EnforcementTest, EachTypeActsOnlyWithoutThePermission) {
  const TState untouched{true, true, true, true, false, true};
  struct Case {
    std::uint8_t type;
    TState denied;
  };
  const Case cases[] = {
      {ptEnable, {false, true, false, true, false, true}},  // the label has no Enabled
      {ptVisible, {true, false, true, false, false, false}},
      {ptReadOnly, {true, true, true, true, true, true}},  // only the edit has ReadOnly
      {ptCustom, untouched},
  };
  M()->PermissionBindary()->StorePolicy("CustomerPolicy", "", "CustomerForm", ptEnable);
  M()->UserBindary()->UserPermissions()->AddPermission("direct", "CustomerPolicy");
  M()->GroupBindary()->GroupPermissions()->AddPermission("clerks", "CustomerPolicy");
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    EXPECT_EQ(Enforce("nobody", "password three", c.type), c.denied);
    EXPECT_EQ(Enforce(nullptr, nullptr, c.type), c.denied);  // nobody signed in
    EXPECT_EQ(Enforce("direct", "password one", c.type), untouched);
    EXPECT_EQ(Enforce("member", "password two", c.type), untouched);
  }
}

TEST_P(EnforcementTest, CustomPoliciesRaiseTheEventPerComponent) {
  M()->PermissionBindary()->StorePolicy("CustomerPolicy", "", "CustomerForm", ptCustom);
  M()->GroupBindary()->GroupPermissions()->AddPermission("clerks", "CustomerPolicy");
  std::vector<std::string> seen;
  Enforce("member", "password two", ptCustom, &seen);
  Enforce("nobody", "password three", ptCustom, &seen);
  const std::vector<std::string> expected{
      "fpCustomer:CustomerPolicy:btSave:allowed",   "fpCustomer:CustomerPolicy:edName:allowed",
      "fpCustomer:CustomerPolicy:lbSalary:allowed", "fpCustomer:CustomerPolicy:btSave:denied",
      "fpCustomer:CustomerPolicy:edName:denied",    "fpCustomer:CustomerPolicy:lbSalary:denied"};
  EXPECT_EQ(seen, expected);
}

INSTANTIATE_TEST_SUITE_P(Backends, EnforcementTest,
                         ::testing::Values("memory", "sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST(FormPolicyTest, ManagerDestructionClearsReferences) {
  TComponent form(nullptr);
  auto* sibling = new TvexFormPolicy(&form);
  TComponent elsewhere(nullptr);
  auto* manager = new TvexSecurityManager(&elsewhere);
  sibling->SetSecurityManager(manager);
  auto* local = new TvexSecurityManager(&form);
  auto* second = new TvexFormPolicy(&form);
  second->SetSecurityManager(local);
  delete manager;
  EXPECT_EQ(sibling->GetSecurityManager(), nullptr);
  delete local;
  EXPECT_EQ(second->GetSecurityManager(), nullptr);
}

TEST(FormPolicyTest, WithoutAManagerEveryPolicyApplies) {
  TComponent form(nullptr);
  auto* bt = new TCoreTestButton(&form);
  bt->SetName("btSave");
  auto* policy = new TvexFormPolicy(&form);
  TvexPolicyItem* item = policy->Policies()->Add();
  item->SetName("Anything");
  item->SetPolicyType(ptVisible);
  item->Components()->Add("btSave");
  policy->Enforce();
  EXPECT_FALSE(bt->Visible());
  EXPECT_TRUE(bt->Enabled());
}

TEST(FormPolicyTest, PublishesWhatEditorsReachByName) {
  TvexSecurityManager manager(nullptr);
  const char* userFields[] = {"UserNameField",    "FullNameField",    "PasswordField",
                              "AccessCountField", "CreatedDateField", "CreatedTimeField",
                              "EnabledField",     "LastAccessField",  "LastAccessTimeField"};
  for (const char* name : userFields) {
    SCOPED_TRACE(name);
    SetPropValue(manager.UserBindary(), name, std::string("col_") + name);
    EXPECT_EQ(GetPropValue(manager.UserBindary(), name), std::string("col_") + name);
  }
  struct Case {
    TObject* object;
    const char* property;
  };
  const Case cases[] = {
      {manager.UserBindary()->UserPermissions(), "UserNameField"},
      {manager.UserBindary()->UserPermissions(), "PermissionField"},
      {manager.GroupBindary(), "GroupNameField"},
      {manager.GroupBindary(), "GroupDescriptionField"},
      {manager.GroupBindary()->GroupPermissions(), "GroupNameField"},
      {manager.GroupBindary()->GroupPermissions(), "PermissionField"},
      {manager.GroupBindary()->GroupMembershipBindary(), "UserNameField"},
      {manager.GroupBindary()->GroupMembershipBindary(), "GroupNameField"},
      {manager.PermissionBindary(), "PermissionField"},
      {manager.PermissionBindary(), "ItemField"},
      {manager.PermissionBindary(), "ActionField"},
      {manager.PermissionBindary(), "FormNameField"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    SetPropValue(c.object, c.property, "x_col");
    EXPECT_EQ(GetPropValue(c.object, c.property), "x_col");
  }
  EXPECT_EQ(GetObjectProp(&manager, "UserBindary"), manager.UserBindary());
  EXPECT_EQ(GetObjectProp(manager.GroupBindary(), "GroupMembershipBindary"),
            manager.GroupBindary()->GroupMembershipBindary());
  EXPECT_EQ(GetPropValue(&manager, "Version"), "1.0.0");
  EXPECT_NE(GetPropInfo(manager.UserBindary(), "DataSource"), nullptr);
}

}  // namespace
