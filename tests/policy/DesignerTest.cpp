// SPDX-License-Identifier: Apache-2.0
// The form policy designer page, driven in-process: its first display, the selection and render
// rules, adding and deleting policies and components, and what OK and Cancel store.
#include "tests/policy/PolicyFixture.h"

using namespace policytest;
using Strings = std::vector<std::string>;

namespace {
const std::string kHighlightOpen = "<span style=\"background-color:blue\">";
}

TEST_F(DesignerTest, FirstDisplayShowsNoSelection) {
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->SelectedPolicyIndex(), -1);
  EXPECT_EQ(page->SelectedComponentIndex(), -1);
  EXPECT_EQ(page->rgPolicyType->ItemIndex(), -1);
  EXPECT_TRUE(page->rgPolicyType->RawText());
  EXPECT_EQ(page->lbWarning->Caption(), "");
  for (TIWControl* c :
       std::vector<TIWControl*>{page->btAddPolicy, page->btDelPolicy, page->btDelComp,
                                page->btAddComp, page->rgPolicyType}) {
    SCOPED_TRACE(c->Name());
    EXPECT_FALSE(c->Enabled());
  }
  for (TIWControl* c : std::vector<TIWControl*>{page->btOK, page->btCancel, page->edAddPolicy})
    EXPECT_TRUE(c->Enabled()) << c->Name();
  for (int i = 0; i < page->tvComponents->Count(); ++i)
    EXPECT_EQ(page->tvComponents->Items(i)->Caption().find(kHighlightOpen), std::string::npos);
  // The type images reach the browser as markup; both deletions ask first.
  const std::string& html = Driver.Html();
  EXPECT_NE(html.find("<img src=\"/files/hide.gif\" alt=\"\"> Set policy type as show/hide"),
            std::string::npos);
  EXPECT_NE(html.find("data-iw-confirm=\"Are you sure you want to delete the selected Policy?\""),
            std::string::npos);
  EXPECT_NE(
      html.find("data-iw-confirm=\"Are you sure you want to delete the selected Component?\""),
      std::string::npos);
}

TEST_F(DesignerTest, TypingEnablesAddPolicyAndEmptyingDisablesIt) {
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  Driver.KeyUp("edAddPolicy", "a");
  EXPECT_TRUE(page->btAddPolicy->Enabled());
  Driver.KeyUp("edAddPolicy", "");
  EXPECT_FALSE(page->btAddPolicy->Enabled());
  // A disabled button can't be pressed with a crafted request either.
  Driver.SetValue("edAddPolicy", "sneaky");
  Driver.Click("btAddPolicy");
  EXPECT_TRUE(Driver.Refused());
  EXPECT_EQ(page->tvPolicies->Count(), 0);
}

TEST_F(DesignerTest, AddPolicyRefusesANameThatDiffersOnlyInAsciiCase) {
  StoreRow("admin", "", 1, "OrderForm");
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  struct TCase {
    std::string Name;
    bool Added;
  };
  const TCase cases[] = {
      {"Admin", false},
      {"ADMIN", false},
      {" admin", false},  // the name rule trims: the same stored name
      {"admin ", false},
      {"\xC3\x89t\xC3\xA9", true},  // Été
      {"\xC3\xA9T\xC3\xA9", true},  // éTé: only A to Z are lowered, so é and É differ
      {"Orders", true},
      {"orders", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int before = page->tvPolicies->Count();
    AddPolicy(c.Name);
    ASSERT_FALSE(Driver.Refused());
    EXPECT_EQ(page->tvPolicies->Count(), before + (c.Added ? 1 : 0));
    EXPECT_EQ(page->lbWarning->Caption(), c.Added ? "" : "Policyname already exists.");
    EXPECT_EQ(page->edAddPolicy->Text(), c.Name);  // kept either way
    if (c.Added) {
      EXPECT_EQ(page->SelectedPolicyIndex(), before);
    }
  }
  // The warning stays until the next successful Add Policy.
  AddPolicy("ADMIN");
  Driver.KeyUp("edAddPolicy", "x");
  EXPECT_EQ(page->lbWarning->Caption(), "Policyname already exists.");
}

TEST_F(DesignerTest, ANewPolicyGetsItsTypeFromTheRadioGroup) {
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  AddPolicy("Ship Orders");
  const TIWTreeViewItem* item = page->tvPolicies->Items(0);
  EXPECT_EQ(item->Tag(), -1);
  EXPECT_EQ(item->CollapsedImage(), "");
  EXPECT_EQ(item->LeafImage(), "");
  EXPECT_EQ(item->Caption(), kHighlightOpen + "Ship Orders</span>");
  // Adding selects the policy but leaves the radio group as it was (disabled, nothing picked).
  EXPECT_FALSE(page->rgPolicyType->Enabled());
  ClickText("tvPolicies", "Ship Orders");
  EXPECT_TRUE(page->rgPolicyType->Enabled());
  EXPECT_TRUE(page->rgPolicyType->Editable());
  EXPECT_EQ(page->rgPolicyType->ItemIndex(), -1);
  EXPECT_TRUE(page->btDelPolicy->Enabled());
  EXPECT_FALSE(page->btDelComp->Enabled());

  const std::string images[] = {"/files/disable.gif", "/files/hide.gif", "/files/custom.gif",
                                "/files/readonly.gif"};
  for (int code : {1, 3, 0, 2}) {
    SCOPED_TRACE(code);
    PickType(code);
    item = page->tvPolicies->Items(0);
    EXPECT_EQ(item->Tag(), code);
    for (const std::string& image :
         {item->CollapsedImage(), item->ExpandedImage(), item->LeafImage()})
      EXPECT_EQ(image, images[code]);
  }
  // Clicking the policy again shows its type.
  ClickText("tvComponents", "Button1");
  ClickText("tvPolicies", "Ship Orders");
  EXPECT_EQ(page->rgPolicyType->ItemIndex(), 2);
}

TEST_F(DesignerTest, SelectingAComponentItemSwitchesTheButtons) {
  StoreRow("Ship Orders", "Button1", 1, "OrderForm");
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  ClickText("tvPolicies", "Ship Orders");
  ClickText("tvPolicies", "Button1");
  EXPECT_FALSE(page->rgPolicyType->Enabled());
  EXPECT_FALSE(page->rgPolicyType->Editable());
  EXPECT_EQ(page->rgPolicyType->ItemIndex(), -1);
  EXPECT_FALSE(page->btDelPolicy->Enabled());
  EXPECT_TRUE(page->btDelComp->Enabled());
  // The highlight moved: the policy is plain and blue again, the component white on blue.
  const TIWTreeViewItem* policy = page->tvPolicies->Items(0);
  const TIWTreeViewItem* component = page->tvPolicies->Items(1);
  EXPECT_EQ(policy->Caption(), "Ship Orders");
  EXPECT_EQ(policy->Font()->Color(), clBlue);
  EXPECT_EQ(component->Caption(), kHighlightOpen + "Button1</span>");
  EXPECT_EQ(component->Font()->Color(), clWhite);
  // A selection in the other tree leaves this one alone.
  ClickText("tvComponents", "Label1");
  EXPECT_EQ(component->Caption(), kHighlightOpen + "Button1</span>");
  EXPECT_EQ(page->tvComponents->SelectedName(), page->tvComponents->Items(3)->Name());
}

TEST(Designer, AddComponentNeedsAPolicyAndAComponentItem) {
  struct TCase {
    std::string Policy, Component;  // "" : nothing clicked in that tree
    bool Enabled;
  };
  const TCase cases[] = {
      {"", "", false},
      {"Ship Orders", "", false},
      {"", "Button2", false},
      {"Ship Orders", "TIWButton", false},  // a class item
      {"Button1", "Button2", false},        // a component item on the left
      {"Ship Orders", "Button2", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Policy + " / " + c.Component);
    PolicyFixture f("memory");
    f.StoreRow("Ship Orders", "Button1", 1, "OrderForm");
    TIWFormPolicyDesigner* p = f.Open();
    ASSERT_NE(p, nullptr);
    if (!c.Policy.empty()) f.ClickText("tvPolicies", c.Policy);
    if (!c.Component.empty()) f.ClickText("tvComponents", c.Component);
    EXPECT_EQ(p->btAddComp->Enabled(), c.Enabled);
  }
}

TEST_F(DesignerTest, AddComponentKeepsThePolicySelectedAndHighlighted) {
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  AddPolicy("Ship Orders");
  Attach("Ship Orders", "Edit1");
  ClickText("tvComponents", "Button2");
  Driver.Click("btAddComp");  // the policy is still the selection: another component follows
  ASSERT_FALSE(Driver.Refused());
  EXPECT_EQ(Items(page->tvPolicies), (Strings{"-1:Ship Orders", "0:Edit1", "0:Button2"}));
  EXPECT_EQ(page->SelectedPolicyIndex(), 0);
  EXPECT_EQ(page->tvPolicies->Items(0)->Caption(), kHighlightOpen + "Ship Orders</span>");
  for (int i : {1, 2}) {
    const TIWTreeViewItem* item = page->tvPolicies->Items(i);
    SCOPED_TRACE(kalvo::web::PlainCaption(item));
    EXPECT_EQ(item->Caption(), kalvo::web::PlainCaption(item));
    EXPECT_EQ(item->Tag(), -1);
    EXPECT_EQ(item->LeafImage(), "/files/component.gif");
  }
  EXPECT_TRUE(page->btAddComp->Enabled());
}

TEST_F(DesignerTest, PolicyItemsKeepUniqueIdsAcrossDeletions) {
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  AddPolicy("A");
  AddPolicy("B");
  ClickText("tvPolicies", "A");
  Driver.Click("btDelPolicy");
  AddPolicy("C");
  std::vector<std::string> names;
  for (int i = 0; i < page->tvPolicies->Count(); ++i) {
    names.push_back(page->tvPolicies->Items(i)->Name());
    EXPECT_FALSE(names.back().empty());
  }
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(names[0], names[1]);
  // A click by id reaches the item that carries it.
  Driver.ClickItem("tvPolicies", names[0]);
  ASSERT_FALSE(Driver.Refused());
  EXPECT_EQ(page->SelectedPolicyIndex(), 0);
  EXPECT_EQ(kalvo::web::PlainCaption(page->tvPolicies->Selected()), "B");
  std::vector<std::string> ids;
  for (const TIWTreeRow& r : Driver.TreeRows("tvPolicies")) ids.push_back(r.Name);
  EXPECT_EQ(ids, names);
}

TEST_F(DesignerTest, NamesFromTheDatabaseAreEscapedInCaptions) {
  StoreRow("<b>Ship</b> & go", "Button1", 1, "OrderForm");
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->tvPolicies->Items(0)->Caption(), "&lt;b&gt;Ship&lt;/b&gt; &amp; go");
  ClickText("tvPolicies", "<b>Ship</b> & go");
  EXPECT_EQ(page->tvPolicies->Items(0)->Caption(),
            kHighlightOpen + "&lt;b&gt;Ship&lt;/b&gt; &amp; go</span>");
  EXPECT_EQ(Driver.Html().find("<b>Ship</b>"), std::string::npos);
  EXPECT_EQ(Driver.TreeRows("tvPolicies").at(0).Caption,
            kHighlightOpen + "&lt;b&gt;Ship&lt;/b&gt; &amp; go</span>");
}

TEST_F(DesignerTest, DeleteComponentChangesOnlyThePageUntilOK) {
  StoreRow("Ship Orders", "Button1,Edit1", 1, "OrderForm");
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  ClickText("tvPolicies", "Button1");
  Driver.Click("btDelComp");
  ASSERT_FALSE(Driver.Refused());
  EXPECT_EQ(Items(page->tvPolicies), (Strings{"-1:Ship Orders", "0:Edit1"}));
  EXPECT_EQ(page->SelectedPolicyIndex(), -1);
  EXPECT_FALSE(page->btDelComp->Enabled());
  Driver.Click("btCancel");
  EXPECT_EQ(Driver.ActiveForm(), Main);
  EXPECT_EQ(Stored("Ship Orders"), (TStored{"Button1,Edit1", "1", "OrderForm"}));
}

// --- what reaches the database -------------------------------------------------------------

TEST_P(StorageTest, OKStoresEveryPolicyWithItsJoinedText) {
  StoreRow("Old", "Button1", 0, "OrderForm");
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  AddPolicy("Ship Orders");
  ClickText("tvPolicies", "Ship Orders");
  PickType(3);
  Attach("Ship Orders", "Edit1");
  Attach("Ship Orders", "Button2");
  AddPolicy("Nothing Yet");
  ClickText("tvPolicies", "Nothing Yet");
  PickType(1);
  TvexPolicy* collection = page->FVexPolicy;
  Driver.Click("btOK");
  ASSERT_FALSE(Driver.Refused());
  EXPECT_EQ(Driver.PageMessage(), "");
  EXPECT_EQ(Driver.ActiveForm(), Main);

  ASSERT_EQ(collection->Count(), 3);
  const Strings names[] = {{"Button1"}, {"Edit1", "Button2"}, {}};
  const char* policies[] = {"Old", "Ship Orders", "Nothing Yet"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(policies[i]);
    EXPECT_EQ(collection->GetItem(i)->Name(), policies[i]);
    EXPECT_EQ(collection->GetItem(i)->Components()->Count(), static_cast<int>(names[i].size()));
    for (std::size_t n = 0; n < names[i].size(); ++n)
      EXPECT_EQ(collection->GetItem(i)->Components()->Strings(static_cast<int>(n)), names[i][n]);
  }
  EXPECT_EQ(Stored("Old"), (TStored{"Button1", "0", "OrderForm"}));
  EXPECT_EQ(Stored("Ship Orders"), (TStored{"Edit1,Button2", "3", "OrderForm"}));
  EXPECT_EQ(Stored("Nothing Yet"), (TStored{"", "1", "OrderForm"}));
}

TEST_P(StorageTest, OKWithAnEmptyTreeStoresNothing) {
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  B->AddPermission("Plain");
  const int before = StoredCount();
  Policy->Policies()->Add()->SetName("left over");
  Driver.Click("btOK");
  EXPECT_EQ(Driver.ActiveForm(), Main);
  EXPECT_EQ(Policy->Policies()->Count(), 0);
  EXPECT_EQ(StoredCount(), before);
}

TEST_P(StorageTest, DeletePolicyReachesTheCoreAtOnceAndCancelKeepsIt) {
  StoreRow("Ship Orders", "Button1,Edit1", 1, "OrderForm");
  StoreRow("Keep", "Button2", 0, "OrderForm");
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  ClickText("tvPolicies", "Ship Orders");
  Driver.Click("btDelPolicy");
  ASSERT_FALSE(Driver.Refused());
  // The policy and its component items are gone from the tree, and from the database already.
  EXPECT_EQ(Items(page->tvPolicies), (Strings{"-1:Keep", "0:Button2"}));
  EXPECT_EQ(page->SelectedPolicyIndex(), -1);
  EXPECT_EQ(Stored("Ship Orders"), std::nullopt);
  Driver.Click("btCancel");
  EXPECT_EQ(Driver.ActiveForm(), Main);
  EXPECT_EQ(Stored("Ship Orders"), std::nullopt);
  EXPECT_EQ(Stored("Keep"), (TStored{"Button2", "0", "OrderForm"}));
}

TEST_P(StorageTest, DeletingAnUnsavedPolicyOrAnotherFormsLeavesTheDatabaseAlone) {
  StoreRow("Theirs", "Button1", 1, "OtherForm");
  B->AddPermission("Plain");
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  for (const char* name : {"Theirs", "Plain", "Brand New"}) {
    SCOPED_TRACE(name);
    AddPolicy(name);
    Driver.Click("btDelPolicy");
    ASSERT_FALSE(Driver.Refused());
    EXPECT_EQ(page->tvPolicies->Count(), 0);
  }
  EXPECT_EQ(Stored("Theirs"), (TStored{"Button1", "1", "OtherForm"}));
  EXPECT_EQ(Stored("Plain"), (TStored{"", "", ""}));
  EXPECT_EQ(Stored("Brand New"), std::nullopt);
}

TEST_P(StorageTest, DeletedPolicyComponentsAreNotStoredByOK) {
  StoreRow("Ship Orders", "Button1", 1, "OrderForm");
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  Attach("Ship Orders", "Edit1");
  ClickText("tvPolicies", "Ship Orders");
  Driver.Click("btDelPolicy");
  AddPolicy("Other");
  ClickText("tvPolicies", "Other");
  PickType(0);
  Driver.Click("btOK");
  EXPECT_EQ(Driver.ActiveForm(), Main);
  EXPECT_EQ(Stored("Other"), (TStored{"", "0", "OrderForm"}));
  EXPECT_EQ(Stored("Ship Orders"), std::nullopt);
  (void)page;
}

TEST_P(StorageTest, OKRefusesAPolicyWithoutAType) {
  StoreRow("Typed", "Button1", 0, "OrderForm");
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  Attach("Typed", "Edit1");  // a change to a typed policy that comes first
  AddPolicy("Untyped");
  Attach("Untyped", "Button2");
  const int before = StoredCount();
  Driver.Click("btOK");
  ASSERT_FALSE(Driver.Refused());
  EXPECT_EQ(Driver.ActiveForm(), page);
  EXPECT_EQ(page->lbWarning->Caption(),
            "Policy 'Untyped' has no type. Choose one; nothing was saved.");
  // Nothing was stored, not even the policy checked before it, and the collection is as loaded.
  EXPECT_EQ(StoredCount(), before);
  EXPECT_EQ(Stored("Typed"), (TStored{"Button1", "0", "OrderForm"}));
  ASSERT_EQ(page->FVexPolicy->Count(), 1);
  EXPECT_EQ(page->FVexPolicy->GetItem(0)->JoinedText(), "Button1");

  // Once typed, the same OK goes through.
  ClickText("tvPolicies", "Untyped");
  PickType(1);
  Driver.Click("btOK");
  EXPECT_EQ(Driver.ActiveForm(), Main);
  EXPECT_EQ(Stored("Typed"), (TStored{"Button1,Edit1", "0", "OrderForm"}));
  EXPECT_EQ(Stored("Untyped"), (TStored{"Button2", "1", "OrderForm"}));
}

TEST_P(StorageTest, OKRefusesANameThatAnotherFormStores) {
  StoreRow("Approve", "btApprove", 0, "InvoiceForm");
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  AddPolicy("First");
  ClickText("tvPolicies", "First");
  PickType(0);
  AddPolicy("Approve");
  ClickText("tvPolicies", "Approve");
  PickType(1);
  Attach("Approve", "Button1");
  Driver.Click("btOK");
  EXPECT_EQ(Driver.ActiveForm(), page);
  EXPECT_EQ(page->lbWarning->Caption(),
            "Policy 'Approve' belongs to the form 'InvoiceForm'. Nothing was saved.");
  EXPECT_EQ(Stored("Approve"), (TStored{"btApprove", "0", "InvoiceForm"}));
  EXPECT_EQ(Stored("First"), std::nullopt);
}

TEST_P(StorageTest, APermissionOfNoFormBecomesThisFormsPolicy) {
  B->AddPermission("Export Reports");
  B->AddUser("alice", "password-alice");
  ASSERT_TRUE(
      B->Manager()->UserBindary()->UserPermissions()->AddPermission("alice", "Export Reports"));
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  AddPolicy("Export Reports");
  ClickText("tvPolicies", "Export Reports");
  PickType(1);
  Attach("Export Reports", "Button2");
  Driver.Click("btOK");
  EXPECT_EQ(Driver.ActiveForm(), Main);
  EXPECT_EQ(Stored("Export Reports"), (TStored{"Button2", "1", "OrderForm"}));
  // The right keeps its holders: it now governs the button.
  EXPECT_EQ(B->UserGrants(), (coretest::TPairs{{"alice", "Export Reports"}}));
}

TEST_P(StorageTest, OKReturnsThePermissionDataSetToItsOpenState) {
  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "open before" : "closed before");
    PolicyFixture f(GetParam());
    f.StoreRow("Ship Orders", "Button1", 1, "OrderForm");
    ASSERT_NE(f.Open(), nullptr);
    TDataSet* ds = f.B->Permissions();
    if (open)
      ds->Open();
    else
      ds->Close();
    f.Driver.Click("btOK");
    EXPECT_EQ(f.Driver.ActiveForm(), f.Main);
    EXPECT_EQ(ds->Active(), open);
  }
}

TEST_P(StorageTest, ARefusedOrFailedOKLeavesTheDataSetClosedAndThePageOpen) {
  // A refusal of the page's own, and an error of the dataset layer while storing.
  for (bool failure : {false, true}) {
    SCOPED_TRACE(failure ? "store fails" : "refused");
    PolicyFixture f(GetParam());
    TIWFormPolicyDesigner* page = f.Open();
    ASSERT_NE(page, nullptr);
    f.AddPolicy("Ship Orders");
    if (failure) {
      f.ClickText("tvPolicies", "Ship Orders");
      f.PickType(1);
      f.B->Manager()->PermissionBindary()->SetItemField("no_such_field");
    }
    f.B->Permissions()->Close();
    f.Driver.Click("btOK");
    EXPECT_EQ(f.Driver.ActiveForm(), page);
    EXPECT_FALSE(f.B->Permissions()->Active());
    if (failure) {
      EXPECT_EQ(f.Driver.PageMessage(), "The server could not complete the request.");
    } else {
      EXPECT_EQ(f.Driver.PageMessage(), "");
    }
  }
}
