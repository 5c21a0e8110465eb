// SPDX-License-Identifier: Apache-2.0
// WhoHasPermission and ControlStates against the checks themselves: on a random model of users,
// groups, grants and memberships (some ending, some ended) and form policies over three controls,
// the holders listed are exactly those HasPermission grants once signed in, with the sources
// EffectivePermissions gives, and each control's state per user is what enforcing the form's
// policies leaves on it.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "Backends.h"
#include <kalvo/core-contract/Expiry.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/db/SqlConnection.h>

using coretest::TBackend;

// A stand-in for an edit control: Enabled, Visible and ReadOnly published.
class TWhoTestEdit : public TComponent {
  KALVO_CLASS(TWhoTestEdit, TComponent)
  explicit TWhoTestEdit(TComponent* AOwner) : TComponent(AOwner) {}
  bool Visible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v) { FEnabled = v; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }

 private:
  bool FVisible = true, FEnabled = true, FReadOnly = false;
};

KALVO_PUBLISH(TWhoTestEdit) {
  c.Property("Visible", &TWhoTestEdit::Visible, &TWhoTestEdit::SetVisible, true);
  c.Property("Enabled", &TWhoTestEdit::Enabled, &TWhoTestEdit::SetEnabled, true);
  c.Property("ReadOnly", &TWhoTestEdit::ReadOnly, &TWhoTestEdit::SetReadOnly);
}

namespace {

class WhoHasAccessTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    B = std::make_unique<TBackend>(GetParam());
    if (!B->Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
  }
  std::unique_ptr<TBackend> B;
};

std::string Name(const char* prefix, int i) { return prefix + std::to_string(i); }

TEST_P(WhoHasAccessTest, AgreesWithTheChecksOnARandomModel) {
  constexpr int kUsers = 80, kGroups = 15, kPermissions = 25, kPolicies = 8;
  const char* const kControls[] = {"edA", "edB", "edC"};
  kalvo::core::SetExpiryClock([] {
    using namespace std::chrono;
    return sys_days(year(2027) / 1 / 2) + hours(20);
  });
  std::mt19937 random(20270102);
  // None, ended, or still to end.
  const char* const kEnds[] = {
      "", "", "", "2027-01-02T19:00:00Z", "2027-01-03T12:00:00Z", "2027-02-01T00:00:00Z"};
  auto end = [&] { return std::string(kEnds[random() % 6]); };
  TvexSecurityManager* m = B->Manager();
  TvexLoginThrottle throttle;
  m->SetLoginThrottle(&throttle);
  std::set<std::string> disabled;
  if (B->Connection()) B->Connection()->StartTransaction();
  for (int p = 0; p < kPermissions; ++p) B->AddPermission(Name("perm", p));
  for (int p = 0; p < kPolicies; ++p) {
    std::string components;
    for (const char* c : kControls)
      if (random() % 2) components += std::string(components.empty() ? "" : ",") + c;
    const std::uint8_t types[] = {ptEnable, ptVisible, ptReadOnly};
    m->PermissionBindary()->StorePolicy(Name("perm", p), components, "OrdersForm",
                                        types[random() % 3]);
  }
  for (int g = 0; g < kGroups; ++g) {
    B->AddGroup(Name("group", g));
    for (int k = 0; k < 4; ++k) try {
        m->GroupBindary()->GroupPermissions()->AddPermission(
            Name("group", g), Name("perm", static_cast<int>(random() % kPermissions)), end());
      } catch (const Exception&) {
      }
  }
  for (int u = 0; u < kUsers; ++u) {
    const std::string user = Name("user", u);
    const bool enabled = random() % 8 != 0;
    B->AddUser(user, "password of " + user, enabled);
    if (!enabled) disabled.insert(user);
    for (int k = static_cast<int>(random() % 4); k > 0; --k)
      m->UserBindary()->UserPermissions()->AddPermission(
          user, Name("perm", static_cast<int>(random() % kPermissions)), end());
    for (int k = static_cast<int>(random() % 4); k > 0; --k)
      m->GroupBindary()->GroupMembershipBindary()->AddMember(
          user, Name("group", static_cast<int>(random() % kGroups)), end());
  }
  if (B->Connection()) B->Connection()->Commit();

  std::map<std::string, std::vector<TvexAccessHolder>> who;
  for (int p = 0; p < kPermissions; ++p)
    who[Name("perm", p)] = m->WhoHasPermission(Name("perm", p));
  std::map<std::string, std::vector<TvexControlState>> states;
  for (const char* c : kControls) states[c] = m->ControlStates("OrdersForm", c);

  int held = 0, ending = 0, held_back = 0;
  for (int u = 0; u < kUsers; ++u) {
    const std::string user = Name("user", u);
    SCOPED_TRACE(user);
    const TvexEffectiveRights rights = m->EffectivePermissions(user);
    const bool signedIn = m->Login(user, "password of " + user);
    ASSERT_EQ(signedIn, !disabled.count(user));
    for (const auto& [perm, holders] : who) {
      const TvexAccessHolder* listed = nullptr;
      for (const TvexAccessHolder& h : holders)
        if (h.UserName == user) listed = &h;
      const bool has = signedIn && m->HasPermission(perm);
      EXPECT_EQ(listed != nullptr, has) << perm;
      held += has;
      if (!listed) continue;
      const TvexPermissionSource* s = rights.Find(perm);
      ASSERT_NE(s, nullptr) << perm;
      EXPECT_EQ(listed->Sources, s->Sources) << perm;
      EXPECT_EQ(listed->Until, s->Until) << perm;
      for (const std::string& e : listed->Until) ending += !e.empty();
    }
    // What enforcement leaves on the controls of a fresh form.
    TComponent form(nullptr);
    form.SetName("OrdersForm");
    std::map<std::string, TWhoTestEdit*> controls;
    for (const char* c : kControls) {
      controls[c] = new TWhoTestEdit(&form);
      controls[c]->SetName(c);
    }
    auto* policy = new TvexFormPolicy(&form);
    policy->SetSecurityManager(m);
    policy->LoadPolicies("OrdersForm");
    if (signedIn) policy->Enforce();
    for (const char* c : kControls) {
      SCOPED_TRACE(c);
      const TvexControlState* st = nullptr;
      for (const TvexControlState& s : states[c])
        if (s.UserName == user) st = &s;
      ASSERT_EQ(st != nullptr, signedIn);
      if (!st) continue;
      EXPECT_EQ(st->Visible, controls[c]->Visible());
      EXPECT_EQ(st->Enabled, controls[c]->Enabled());
      EXPECT_EQ(st->ReadOnly, controls[c]->ReadOnly());
      const char* expected = !st->Visible   ? "hidden"
                             : !st->Enabled ? "disabled"
                             : st->ReadOnly ? "read-only"
                                            : "enabled";
      EXPECT_EQ(st->State, expected);
      // The deciding policy is one the user lacks, of the kind that does it.
      EXPECT_EQ(st->Policy.empty(), st->State == "enabled");
      if (!st->Policy.empty()) {
        EXPECT_FALSE(m->HasPermission(st->Policy)) << st->Policy;
        ++held_back;
      }
    }
    m->Logout();
  }
  kalvo::core::SetExpiryClock({});
  // The model is not trivially empty.
  EXPECT_GT(held, 80);
  EXPECT_GT(ending, 10);
  EXPECT_GT(held_back, 20);
  EXPECT_TRUE(m->WhoHasPermission("nobody holds this").empty());
  EXPECT_TRUE(m->WhoHasPermission("").empty());
}

// The states and the policy that decides each, by hand: hiding beats disabling beats read-only.
TEST_P(WhoHasAccessTest, TheStrongestPolicyTheUserLacksDecides) {
  TvexSecurityManager* m = B->Manager();
  for (const char* u : {"ann", "bea", "cid", "dan"}) B->AddUser(u, std::string(u) + " password");
  B->AddUser("eve", "eve password", false);
  TvexPermissionBindary* p = m->PermissionBindary();
  p->StorePolicy("SeeSalary", "edSalary,lbSalary", "StaffForm", ptVisible);
  p->StorePolicy("EditSalary", "edSalary", "StaffForm", ptEnable);
  p->StorePolicy("TypeSalary", "edSalary", "StaffForm", ptReadOnly);
  p->StorePolicy("TypeSalary2", "edSalary", "OtherForm", ptVisible);
  auto grant = [&](const char* u, const char* perm) {
    m->UserBindary()->UserPermissions()->AddPermission(u, perm);
  };
  grant("bea", "SeeSalary");
  for (const char* perm : {"SeeSalary", "EditSalary"}) grant("cid", perm);
  for (const char* perm : {"SeeSalary", "EditSalary", "TypeSalary"}) grant("dan", perm);
  // Open or closed, the datasets give the same answers (a server keeps its tables closed).
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    if (closed)
      for (TDataSet* ds : {B->Users(), B->UserPermissions(), B->Groups(), B->GroupPermissions(),
                           B->Members(), B->Permissions()})
        ds->Close();
    std::vector<std::string> got;
    for (const TvexControlState& s : m->ControlStates("StaffForm", "edSalary"))
      got.push_back(s.UserName + " " + s.State + " " + s.Policy);
    EXPECT_EQ(got, (std::vector<std::string>{"ann hidden SeeSalary", "bea disabled EditSalary",
                                             "cid read-only TypeSalary", "dan enabled "}));
    got.clear();
    for (const TvexAccessHolder& h : m->WhoHasPermission("SeeSalary"))
      got.push_back(h.UserName + ": " + h.Chain());
    EXPECT_EQ(got, (std::vector<std::string>{"bea: direct", "cid: direct", "dan: direct"}));
  }
  std::vector<std::string> got;
  got.clear();
  for (const TvexControlState& s : m->ControlStates("StaffForm", "btNothing"))
    got.push_back(s.UserName + " " + s.State + " " + s.Policy);
  EXPECT_EQ(got, (std::vector<std::string>{"ann enabled ", "bea enabled ", "cid enabled ",
                                           "dan enabled "}));
}

INSTANTIATE_TEST_SUITE_P(Backends, WhoHasAccessTest,
                         ::testing::Values("memory", "sqlite", "postgresql"));

}  // namespace
