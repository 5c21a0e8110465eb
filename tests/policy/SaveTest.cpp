// SPDX-License-Identifier: Apache-2.0
// The designer page's names and its OK against the rules of the core: the name rule on Add
// Policy, OK all or nothing, OK refusing to overwrite what another administrator changed, and a
// saved or revoked policy governing the session's own pages before any handler runs.
#include "tests/policy/PolicyFixture.h"
#include <kalvo/core-contract/NameRule.h>
#include <kalvo/core-contract/UserBindary.h>

using namespace policytest;

namespace {

const char* const kMarks =
    "The policy name must not contain control characters or invisible direction marks.";

TEST_F(DesignerTest, AddPolicyTakesTheNameThroughTheCoresRule) {
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->edAddPolicy->MaxLength(), static_cast<int>(kalvo::core::kMaxNameLength));
  struct TCase {
    std::string Name;
    std::string Message;  // "" when added
  };
  const TCase cases[] = {
      {"pol\xE2\x80\xAEicy", kMarks},  // U+202E turns the text round
      {"two\nlines", kMarks},
      {"tab\there", kMarks},
      {"   ", "The policy name must not be empty."},
      {std::string(151, 'p'), "The policy name must be at most 150 characters long."},
      {std::string(150, 'q'), ""},
      {"  Ship Orders  ", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int before = page->tvPolicies->Count();
    // Set on the server, as a browser that ignores maxlength would have it: the gate's own
    // length check is not what refuses it here.
    Driver.Run([&] {
      page->edAddPolicy->SetText(c.Name);
      page->btAddPolicy->SetEnabled(true);
    });
    Driver.Click("btAddPolicy");
    ASSERT_FALSE(Driver.Refused());
    EXPECT_EQ(page->lbWarning->Caption(), c.Message);
    EXPECT_EQ(page->tvPolicies->Count(), before + (c.Message.empty() ? 1 : 0));
  }
  // Stored trimmed, as the core stores it.
  EXPECT_GE(Find(Policies(), "Ship Orders"), 0);
  // The browser's edit carries the limit, and the gate holds a longer value back.
  Driver.KeyUp("edAddPolicy", std::string(151, 'r'));
  EXPECT_TRUE(Driver.Refused());
  EXPECT_NE(Driver.Html().find("maxlength=\"150\""), std::string::npos);
}

// A BeforePost of the permission dataset that refuses one name, as a guard of the manager does.
void RefuseOnPost(TDataSet* ds, const std::string& name) {
  TDataSetNotifyEvent previous = ds->BeforePost();
  ds->SetBeforePost([previous, name](TDataSet* d) {
    if (previous) previous(d);
    if (d->FieldByName("permission_name")->AsString() == name)
      throw Exception("The guard refuses " + name + ".");
  });
}

TEST_P(StorageTest, OKStoresNothingWhenAWriteOfALaterPolicyIsRefused) {
  StoreRow("Kept", "Button1", 0, "OrderForm");
  StoreRow("Gone", "Button2", 1, "OrderForm");
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  Attach("Kept", "Edit1");  // a change to a stored policy, listed first
  AddPolicy("First");
  ClickText("tvPolicies", "First");
  PickType(1);
  AddPolicy("Second");
  ClickText("tvPolicies", "Second");
  PickType(0);
  TDataSet* ds = B->Permissions();
  const TDataSetNotifyEvent guards = ds->BeforePost();
  RefuseOnPost(ds, "Second");
  const int before = StoredCount();
  Driver.Click("btOK");
  EXPECT_EQ(Driver.ActiveForm(), page);
  EXPECT_EQ(Driver.PageMessage(), "The guard refuses Second.");
  EXPECT_EQ(StoredCount(), before);
  EXPECT_EQ(Stored("Kept"), (TStored{"Button1", "0", "OrderForm"}));
  EXPECT_EQ(Stored("First"), std::nullopt);
  EXPECT_EQ(Stored("Second"), std::nullopt);
  ASSERT_EQ(page->FVexPolicy->Count(), 2);  // as loaded
  EXPECT_EQ(page->FVexPolicy->GetItem(0)->JoinedText(), "Button1");

  // Once nothing refuses it, the same OK stores all of them.
  ds->SetBeforePost(guards);
  Driver.Click("btOK");
  EXPECT_EQ(Driver.ActiveForm(), Main);
  EXPECT_EQ(Stored("Kept"), (TStored{"Button1,Edit1", "0", "OrderForm"}));
  EXPECT_EQ(Stored("First"), (TStored{"", "1", "OrderForm"}));
  EXPECT_EQ(Stored("Second"), (TStored{"", "0", "OrderForm"}));
}

TEST_P(StorageTest, OKRefusesToOverwriteWhatAnotherAdministratorChangedMeanwhile) {
  struct TCase {
    const char* What;
    bool StoredAtOpen;
    // What the other administrator does while the page is open, through a session of their own.
    std::function<void(TvexPermissionBindary*)> Meanwhile;
    std::optional<TStored> After;  // what stays stored
  };
  const TCase cases[] = {
      {"deleted", true,
       [](TvexPermissionBindary* p) {
         kalvo::core::TOpenGuard open(p->DataSet());
         ASSERT_TRUE(p->Locate("Ship Orders"));
         p->DataSet()->Delete();
       },
       std::nullopt},
      {"changed", true,
       [](TvexPermissionBindary* p) { p->StorePolicy("Ship Orders", "Button2", "OrderForm", 0); },
       TStored{"Button2", "0", "OrderForm"}},
      {"created", false,
       [](TvexPermissionBindary* p) { p->StorePolicy("Ship Orders", "Button2", "OrderForm", 0); },
       TStored{"Button2", "0", "OrderForm"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    PolicyFixture f(GetParam());
    if (c.StoredAtOpen) f.StoreRow("Ship Orders", "Button1", 1, "OrderForm");
    TIWFormPolicyDesigner* page = f.Open();
    ASSERT_NE(page, nullptr);
    if (!c.StoredAtOpen) {
      f.AddPolicy("Ship Orders");
      f.ClickText("tvPolicies", "Ship Orders");
      f.PickType(1);
    }
    f.AddPolicy("Untouched");
    f.ClickText("tvPolicies", "Untouched");
    f.PickType(0);
    f.Attach("Ship Orders", "Edit1");
    TvexSecurityManager* other = nullptr;
    std::unique_ptr<TComponent> session = f.B->AnotherSession(other);
    c.Meanwhile(other->PermissionBindary());
    f.Driver.Click("btOK");
    EXPECT_EQ(f.Driver.ActiveForm(), page);
    EXPECT_EQ(page->lbWarning->Caption(),
              "Policy 'Ship Orders' was changed by someone else; nothing was saved.");
    EXPECT_EQ(f.Stored("Ship Orders"), c.After);
    EXPECT_EQ(f.Stored("Untouched"), std::nullopt);
  }
}

TEST_P(StorageTest, APolicyThePageDeletedItselfMayBeAddedAgain) {
  StoreRow("Ship Orders", "Button1", 1, "OrderForm");
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  ClickText("tvPolicies", "Ship Orders");
  Driver.Click("btDelPolicy");
  ASSERT_EQ(Stored("Ship Orders"), std::nullopt);
  AddPolicy("Ship Orders");
  ClickText("tvPolicies", "Ship Orders");
  PickType(0);
  Driver.Click("btOK");
  EXPECT_EQ(Driver.ActiveForm(), Main);
  EXPECT_EQ(Stored("Ship Orders"), (TStored{"", "0", "OrderForm"}));
}

// How the application follows the model: not at all (the framework does), as the demo does at
// the start of each request, or in the page's render as a reader of the README might.
enum class TFollow { None, OnRequest, OnRender };

// A session of a signed-in user without the policies' permissions, with a click handler on
// Button1.
struct TGoverned : PolicyFixture {
  TGoverned(const std::string& kind, TFollow follow) : PolicyFixture(kind) {
    B->AddUser("alice", "password-alice");
    EXPECT_TRUE(B->Manager()->Login("alice", "password-alice"));
    Prepare = [this, follow](TIWAppForm* form) {
      dynamic_cast<TIWButton*>(form->FindComponent("Button1"))->SetOnClick([this](TObject*) {
        ++Clicks;
      });
      if (follow == TFollow::OnRequest)
        TIWApplication::Current()->SetOnRequest(
            [this](TIWApplication*) { Policy->EnforceCurrent("OrderForm", Main); });
      if (follow == TFollow::OnRender)
        form->SetOnRender([this](TObject*) { Policy->EnforceCurrent("OrderForm", Main); });
    };
  }
  int Clicks = 0;
};

TEST_P(StorageTest, APolicyTheSessionSavedGovernsItsOwnPageAtOnce) {
  for (TFollow follow : {TFollow::None, TFollow::OnRequest}) {
    SCOPED_TRACE(follow == TFollow::None ? "framework" : "request hook");
    TGoverned g(GetParam(), follow);
    g.Driver.Start();
    ASSERT_TRUE(g.Control<TIWButton>("Button1")->Enabled());
    g.Driver.Run([&] { g.Dialog->Execute(); });
    g.Driver.Render();
    g.AddPolicy("Guard Button1");
    g.ClickText("tvPolicies", "Guard Button1");
    g.PickType(0);
    g.Attach("Guard Button1", "Button1");
    g.Driver.Click("btOK");
    ASSERT_EQ(g.Driver.ActiveForm(), g.Main);
    EXPECT_FALSE(g.Control<TIWButton>("Button1")->Enabled());
    g.Driver.Click("Button1");
    EXPECT_TRUE(g.Driver.Refused());
    EXPECT_EQ(g.Clicks, 0);
  }
}

TEST_P(StorageTest, ARevokeInAnotherBrowserDisablesTheButtonBeforeItsClickRuns) {
  for (TFollow follow : {TFollow::None, TFollow::OnRender}) {
    SCOPED_TRACE(follow == TFollow::None ? "framework" : "EnforceCurrent in OnRender");
    TGoverned g(GetParam(), follow);
    g.StoreRow("Press Button1", "Button1", 0, "OrderForm");
    TvexUserAccessBindary* grants = g.B->Manager()->UserBindary()->UserPermissions();
    ASSERT_TRUE(grants->AddPermission("alice", "Press Button1"));
    g.Driver.Start();
    ASSERT_TRUE(g.Control<TIWButton>("Button1")->Enabled());
    TvexSecurityManager* other = nullptr;
    std::unique_ptr<TComponent> session = g.B->AnotherSession(other);
    TvexUserAccessBindary* theirs = other->UserBindary()->UserPermissions();
    ASSERT_TRUE(theirs->RemovePermission("alice", "Press Button1"));
    g.Driver.Click("Button1");  // the page still shows it enabled
    EXPECT_TRUE(g.Driver.Refused());
    EXPECT_EQ(g.Clicks, 0);
    EXPECT_FALSE(g.Control<TIWButton>("Button1")->Enabled());
    ASSERT_TRUE(theirs->AddPermission("alice", "Press Button1"));
    g.Driver.Render();
    EXPECT_TRUE(g.Control<TIWButton>("Button1")->Enabled());
    g.Driver.Click("Button1");
    EXPECT_FALSE(g.Driver.Refused());
    EXPECT_EQ(g.Clicks, 1);
  }
}

}  // namespace
