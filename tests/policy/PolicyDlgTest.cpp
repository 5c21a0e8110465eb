// SPDX-License-Identifier: Apache-2.0
// The form policy dialog component: the ignore list's collection, what Execute checks and fills,
// and which of the form's components it offers.
#include "tests/policy/PolicyFixture.h"
#include <kalvo/platform/classes/FormFile.h>
#include <kalvo/platform/classes/Publish.h>

using namespace policytest;
using Strings = std::vector<std::string>;

// A component that is no control at all but publishes ReadOnly: enough to be offered.
class TReadOnlyThing : public TComponent {
  KALVO_CLASS(TReadOnlyThing, TComponent)
  explicit TReadOnlyThing(TComponent* AOwner) : TComponent(AOwner) {}
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }

 private:
  bool FReadOnly = false;
};
KALVO_PUBLISH(TReadOnlyThing) {
  c.Property("ReadOnly", &TReadOnlyThing::ReadOnly, &TReadOnlyThing::SetReadOnly);
}

TEST(FormPolicyDlg, ConstructionRegistersTheEightImages) {
  TvexIWFormPolicyDlg dlg(nullptr);
  for (const char* url : {"/files/user.gif", "/files/disable.gif", "/files/hide.gif",
                          "/files/custom.gif", "/files/readonly.gif", "/files/component.gif",
                          "/files/comptype.gif", "/files/policy.gif"}) {
    SCOPED_TRACE(url);
    EXPECT_NE(TIWServerController::FindInternalFile(url), nullptr);
  }
  EXPECT_EQ(dlg.IgnoreList()->GetOwner(), &dlg);
  EXPECT_EQ(dlg.FormName(), "");
  EXPECT_EQ(dlg.FormPolicy(), nullptr);
}

TEST(FormPolicyDlg, ControlItemsDisplayAndAssign) {
  TComponent owner(nullptr);
  auto* dlg = new TvexIWFormPolicyDlg(&owner);
  auto* button = new TIWButton(&owner);
  button->SetName("btSave");
  TControlCollection* list = dlg->IgnoreList();
  EXPECT_FALSE(list->IsIgnored(button));
  EXPECT_FALSE(list->IsIgnored(nullptr));

  TControlItem* empty = list->Add();
  EXPECT_EQ(empty->GetDisplayName(), "Item 0");
  TControlItem* second = list->Add();
  EXPECT_EQ(second->GetDisplayName(), "Item 1");
  second->SetComponent(button);
  EXPECT_EQ(second->GetDisplayName(), "btSave");
  EXPECT_TRUE(list->IsIgnored(button));

  list->SetItem(0, second);  // through the item's own Assign
  EXPECT_EQ(list->GetItem(0)->Component(), button);
  EXPECT_EQ(list->Insert(0)->GetDisplayName(), "Item 0");
  EXPECT_EQ(list->Count(), 3);

  TvexPolicy policies(nullptr);
  for (const TPersistent* source : {static_cast<const TPersistent*>(policies.Add()),
                                    static_cast<const TPersistent*>(nullptr)}) {
    SCOPED_TRACE(source ? "another class" : "nothing");
    EXPECT_THROW(list->GetItem(1)->Assign(source), EInvalidCast);
  }
  EXPECT_EQ(list->GetItem(1)->Component(), button);  // a refused Assign changes nothing

  // A destroyed component leaves no dangling reference behind.
  delete button;
  EXPECT_EQ(list->GetItem(1)->Component(), nullptr);
  EXPECT_EQ(list->GetItem(1)->GetDisplayName(), "Item 1");
}

TEST(FormPolicyDlg, AFormFileStoresItsPropertiesAndIgnoreList) {
  TComponent root(nullptr);
  ReadComponentFromText(&root, R"(object Root: TComponent
  object btSave: TIWButton
  end
  object FormPolicy: TvexFormPolicy
  end
  object FormPolicyDlg: TvexIWFormPolicyDlg
    FormPolicy = FormPolicy
    FormName = 'OrderForm'
    IgnoreList = <
      item
        Component = btSave
      end
      item
      end>
  end
end
)",
                        "dialog.form");
  auto* dlg = dynamic_cast<TvexIWFormPolicyDlg*>(root.FindComponent("FormPolicyDlg"));
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->FormPolicy(), root.FindComponent("FormPolicy"));
  EXPECT_EQ(dlg->FormName(), "OrderForm");
  ASSERT_EQ(dlg->IgnoreList()->Count(), 2);
  EXPECT_EQ(dlg->IgnoreList()->GetItem(0)->GetDisplayName(), "btSave");
  EXPECT_EQ(dlg->IgnoreList()->GetItem(1)->GetDisplayName(), "Item 1");
  const std::string text = WriteComponentToText(dlg);
  for (const char* line :
       {"FormPolicy = FormPolicy", "FormName = 'OrderForm'", "Component = btSave"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(text.find(line), std::string::npos) << text;
  }
}

TEST(FormPolicyDlg, FormPolicyReferenceEmptiesWhenItIsDestroyed) {
  TComponent owner(nullptr), elsewhere(nullptr);
  auto* dlg = new TvexIWFormPolicyDlg(&owner);
  auto* policy = new TvexFormPolicy(&elsewhere);
  dlg->SetFormPolicy(policy);
  delete policy;
  EXPECT_EQ(dlg->FormPolicy(), nullptr);
}

// Execute on a session of its own with one piece missing: the exact message, and no page left.
// Break makes the piece go missing and answers the dialog to execute.
static void ExpectRefused(const std::function<TvexIWFormPolicyDlg*(PolicyFixture&)>& Break,
                          const std::string& Message) {
  PolicyFixture f("memory");
  f.Driver.Start();
  TvexIWFormPolicyDlg* dialog = Break(f);
  std::size_t forms = f.Driver.Application()->Forms().size();
  f.Driver.Run([&] {
    try {
      dialog->Execute();
      ADD_FAILURE() << "Execute did not raise";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), Message);
    }
  });
  EXPECT_EQ(f.Driver.Application()->Forms().size(), forms);
  EXPECT_EQ(f.Driver.ActiveForm(), f.Main);
}

TEST(FormPolicyDlg, ExecuteRefusesAMissingPieceBeforeAnyPageExists) {
  {
    SCOPED_TRACE("no form policy");
    ExpectRefused(
        [](PolicyFixture& f) {
          f.Dialog->SetFormPolicy(nullptr);
          return f.Dialog;
        },
        TvexIWFormPolicyDlg::kNoFormPolicyMessage);
  }
  {
    SCOPED_TRACE("a form policy without owner");
    std::unique_ptr<TvexFormPolicy> lone(new TvexFormPolicy(nullptr));
    ExpectRefused(
        [&](PolicyFixture& f) {
          f.Dialog->SetFormPolicy(lone.get());
          return f.Dialog;
        },
        TvexIWFormPolicyDlg::kNoFormPolicyOwnerMessage);
  }
  {
    SCOPED_TRACE("a dialog without owner");
    std::unique_ptr<TvexIWFormPolicyDlg> orphan(new TvexIWFormPolicyDlg(nullptr));
    ExpectRefused(
        [&](PolicyFixture& f) {
          orphan->SetFormPolicy(f.Policy);
          return orphan.get();
        },
        TvexIWFormPolicyDlg::kNoOwnerMessage);
    EXPECT_EQ(orphan->FormPolicy(), nullptr);  // the session's form took its form policy along
  }
}

TEST(FormPolicyDlg, AnOwnerThatIsNoPageFailsAndLeavesNoPage) {
  PolicyFixture f("memory");
  f.Driver.Start();
  TComponent notAPage(nullptr);
  notAPage.SetName("DataModule1");
  auto* dlg = new TvexIWFormPolicyDlg(&notAPage);
  dlg->SetFormPolicy(f.Policy);
  std::size_t forms = f.Driver.Application()->Forms().size();
  f.Driver.Run([&] { EXPECT_THROW(dlg->Execute(), EInvalidCast); });
  EXPECT_EQ(f.Driver.Application()->Forms().size(), forms);
  EXPECT_EQ(f.Driver.ActiveForm(), f.Main);
}

TEST(FormPolicyDlg, APageWhoseFillingFailsIsReleased) {
  PolicyFixture f("memory");
  f.Driver.Start();
  // Loading the policies then reads a field the table does not have.
  f.B->Manager()->PermissionBindary()->SetFormNameField("no_such_field");
  std::size_t forms = f.Driver.Application()->Forms().size();
  f.Driver.Run([&] { EXPECT_THROW(f.Dialog->Execute(), EDatabaseError); });
  EXPECT_EQ(f.Driver.Application()->Forms().size(), forms);
  EXPECT_EQ(f.Driver.ActiveForm(), f.Main);
}

TEST_F(DesignerTest, ComponentsAreGroupedByClassInTheFormsOrder) {
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  // Button1, Label1, Button2 and Edit1 in that order; the form policy and the dialog publish none
  // of the three properties and stay out.
  EXPECT_EQ(Items(page->tvComponents), (Strings{"-1:TIWButton", "0:Button1", "-1:TIWLabel",
                                                "2:Label1", "0:Button2", "-1:TIWEdit", "5:Edit1"}));
  for (int i = 0; i < page->tvComponents->Count(); ++i) {
    const TIWTreeViewItem* item = page->tvComponents->Items(i);
    SCOPED_TRACE(kalvo::web::PlainCaption(item));
    EXPECT_EQ(item->Name(), "li" + std::to_string(i));
    EXPECT_EQ(item->Caption(), kalvo::web::PlainCaption(item));
    if (item->Parent()) {
      EXPECT_EQ(item->LeafImage(), "/files/component.gif");
      EXPECT_EQ(item->CollapsedImage(), "");
      EXPECT_EQ(item->ExpandedImage(), "");
    } else {
      for (const std::string& image :
           {item->LeafImage(), item->CollapsedImage(), item->ExpandedImage()})
        EXPECT_EQ(image, "/files/comptype.gif");
    }
  }
  // The element ids follow the names, so the browser can click them; rows are in tree order.
  std::vector<std::string> ids;
  for (const TIWTreeRow& r : Driver.TreeRows("tvComponents")) ids.push_back(r.Name);
  EXPECT_EQ(ids, (Strings{"li0", "li1", "li4", "li2", "li3", "li5", "li6"}));
}

TEST_F(DesignerTest, WhichComponentsAreOffered) {
  std::vector<std::string> filtered;
  TObject* sender = nullptr;
  Prepare = [&](TIWAppForm* form) {
    (new TIWButton(form))->SetName("");             // no name
    (new TDataSource(form))->SetName("dsOrders");   // none of the three properties
    (new TReadOnlyThing(form))->SetName("Thing1");  // ReadOnly only: any class qualifies
    auto* hidden = new TIWButton(form);
    hidden->SetName("btHidden");
    Dialog->IgnoreList()->Add()->SetComponent(hidden);
    (new TIWLabel(form))->SetName("lbRefused");
    (new TReadOnlyThing(form))->SetName("Thing2");
    Dialog->SetOnFilterComponent([&](TObject* Sender, TComponent* AComponent, bool& Allow) {
      sender = Sender;
      filtered.push_back(AComponent->Name());
      if (AComponent->Name() == "lbRefused" || AComponent->Name() == "Thing2") Allow = false;
    });
  };
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(sender, Dialog);
  // The ignored button never reaches the filter; the unnamed one does, but is not listed.
  EXPECT_EQ(filtered, (Strings{"Button1", "Label1", "Button2", "Edit1", "", "Thing1", "lbRefused",
                               "Thing2"}));
  EXPECT_EQ(Items(page->tvComponents),
            (Strings{"-1:TIWButton", "0:Button1", "-1:TIWLabel", "2:Label1", "0:Button2",
                     "-1:TIWEdit", "5:Edit1", "-1:TReadOnlyThing", "7:Thing1"}));
}

TEST_F(DesignerTest, ExecuteHandsThePageItsFormPolicyAndNames) {
  // The form policy may sit on another component than the dialog: the page deletes under the
  // first name and stores under the second.
  std::unique_ptr<TComponent> other(new TComponent(nullptr));
  other->SetName("SharedPolicies");
  Prepare = [&](TIWAppForm*) {
    auto* shared = new TvexFormPolicy(other.get());
    shared->SetSecurityManager(B->Manager());
    Dialog->SetFormPolicy(shared);
  };
  StoreRow("Edit Orders", "Button1", 0, "SharedPolicies");
  StoreRow("Ship Orders", "Button2", 1, "OrderForm");
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->FormPolicy(), Dialog->FormPolicy());
  EXPECT_EQ(page->FVexPolicy, Dialog->FormPolicy()->Policies());
  EXPECT_EQ(page->FormName(), "SharedPolicies");
  EXPECT_EQ(page->ParentFormName, "OrderForm");
  EXPECT_EQ(Items(page->tvPolicies), (Strings{"-1:Edit Orders", "0:Button1"}));
  EXPECT_EQ(Driver.Title(), "Form Policy");
}

TEST_P(StorageTest, StoredPoliciesFillThePolicyTree) {
  StoreRow("Custom", "Button1,NotOnTheForm", 2, "OrderForm");
  StoreRow("Empty", "", 1, "OrderForm");
  StoreRow("Odd", "Edit1", 7, "OrderForm");
  StoreRow("Elsewhere", "Button2", 0, "OtherForm");
  B->AddPermission("Plain");
  TIWFormPolicyDesigner* page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Items(page->tvPolicies),
            (Strings{"-1:Custom", "0:Button1", "0:NotOnTheForm", "-1:Empty", "-1:Odd", "4:Edit1"}));
  const TIWTreeView* tree = page->tvPolicies;
  struct TCase {
    int Index, Tag;
    std::string All, Leaf;
  };
  const TCase cases[] = {{0, 2, "/files/custom.gif", "/files/custom.gif"},
                         {1, -1, "", "/files/component.gif"},
                         {2, -1, "", "/files/component.gif"},
                         {3, 1, "/files/hide.gif", "/files/hide.gif"},
                         {4, 7, "", ""},
                         {5, -1, "", "/files/component.gif"}};
  for (const TCase& c : cases) {
    const TIWTreeViewItem* item = tree->Items(c.Index);
    SCOPED_TRACE(kalvo::web::PlainCaption(item));
    EXPECT_EQ(item->Tag(), c.Tag);
    EXPECT_EQ(item->CollapsedImage(), c.All);
    EXPECT_EQ(item->ExpandedImage(), c.All);
    EXPECT_EQ(item->LeafImage(), c.Leaf);
  }
  EXPECT_EQ(page->FVexPolicy->Count(), 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, StorageTest, ::testing::Values("memory", "sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });
