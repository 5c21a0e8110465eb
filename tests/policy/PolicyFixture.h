// SPDX-License-Identifier: Apache-2.0
// A web session whose main page "OrderForm" carries a few controls, the core's form policy and the
// form policy dialog component, over one of the security backends (memory, SQLite, PostgreSQL):
// the fixture of the form policy tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/core/Backends.h"
#include <kalvo/core-contract/FormPolicy.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/platform/web/TestDriver.h>
#include <kalvo/platform/web/Web.h>
#include <kalvo/policy/internal/uIWFormPolicyDesigner.h>
#include <kalvo/policy/uIWFormPolicyDlg.h>

namespace policytest {

// One stored permission record as text ("" for null).
struct TStored {
  std::string Item, Action, Form;
  bool operator==(const TStored&) const = default;
};

class PolicyFixture {
 public:
  explicit PolicyFixture(const std::string& kind) : B(std::make_unique<coretest::TBackend>(kind)) {
    Server.SetLogSink([](const std::string&) {});
    Server.SetMainFormFactory([this] {
      auto* form = new TIWAppForm(nullptr);
      form->SetName("OrderForm");
      Main = form;
      for (const auto& [name, isButton] : std::vector<std::pair<const char*, bool>>{
               {"Button1", true}, {"Label1", false}, {"Button2", true}})
        (isButton ? static_cast<TIWControl*>(new TIWButton(form)) : new TIWLabel(form))
            ->SetName(name);
      (new TIWEdit(form))->SetName("Edit1");
      Policy = new TvexFormPolicy(form);
      Policy->SetName("FormPolicy");
      Policy->SetSecurityManager(B->Manager());
      Dialog = new TvexIWFormPolicyDlg(form);
      Dialog->SetName("FormPolicyDlg");
      Dialog->SetFormPolicy(Policy);
      if (Prepare) Prepare(form);
      return form;
    });
  }

  bool Available() const { return B->Available(); }

  // Starts the session, runs Execute as a handler would and loads the page like the browser.
  TIWFormPolicyDesigner* Open() {
    Driver.Start();
    Driver.Run([&] { Dialog->Execute(); });
    Driver.Render();
    return Page();
  }
  TIWFormPolicyDesigner* Page() const { return Driver.ActiveForm<TIWFormPolicyDesigner>(); }
  template <class C>
  C* Control(const std::string& name) const {
    return Driver.Control<C>(name);
  }
  TIWTreeView* Policies() const { return Control<TIWTreeView>("tvPolicies"); }
  TIWTreeView* Components() const { return Control<TIWTreeView>("tvComponents"); }

  // The index of the first item of a tree whose plain text is Text (-1 when none).
  static int Find(const TIWTreeView* tree, const std::string& text) {
    for (int i = 0; i < tree->Count(); ++i)
      if (kalvo::web::PlainCaption(tree->Items(i)) == text) return i;
    return -1;
  }
  // Each item as "<parent index>:<plain text>", in list order.
  static std::vector<std::string> Items(const TIWTreeView* tree) {
    std::vector<std::string> out;
    for (int i = 0; i < tree->Count(); ++i) {
      const TIWTreeViewItem* item = tree->Items(i);
      out.push_back(std::to_string(item->Parent() ? item->Parent()->Index() : -1) + ":" +
                    kalvo::web::PlainCaption(item));
    }
    return out;
  }

  // Clicks the item of a tree with that plain text; fails the test when there is none.
  void ClickText(const std::string& tree, const std::string& text) {
    int index = Find(Control<TIWTreeView>(tree), text);
    ASSERT_GE(index, 0) << text;
    Driver.ClickItem(tree, index);
    ASSERT_FALSE(Driver.Refused()) << tree << " " << text;
  }
  // Types a policy name and presses Add Policy.
  void AddPolicy(const std::string& name) {
    Driver.KeyUp("edAddPolicy", name);
    Driver.Click("btAddPolicy");
  }
  // Picks a type for the selected policy.
  void PickType(int code) {
    Driver.SetValue("rgPolicyType", code);
    Driver.Click("rgPolicyType");
    ASSERT_FALSE(Driver.Refused());
  }
  // Attaches the component of that name to the policy of that name.
  void Attach(const std::string& policy, const std::string& component) {
    ClickText("tvPolicies", policy);
    ClickText("tvComponents", component);
    Driver.Click("btAddComp");
    ASSERT_FALSE(Driver.Refused()) << policy << " " << component;
  }

  // A policy record stored straight into the permission dataset (any code, any form).
  void StoreRow(const std::string& name, const std::string& item, int action,
                const std::string& form) {
    TDataSet* ds = B->Permissions();
    bool wasActive = ds->Active();
    ds->Open();
    ds->Append();
    ds->FieldByName("permission_name")->SetAsString(name);
    ds->FieldByName("item")->SetAsString(item);
    ds->FieldByName("action")->SetAsInteger(action);
    if (!form.empty()) ds->FieldByName("form_name")->SetAsString(form);
    ds->Post();
    if (!wasActive) ds->Close();
  }
  // The stored record of that name, read afresh; nullopt when none.
  std::optional<TStored> Stored(const std::string& name) const {
    TDataSet* ds = B->Permissions();
    bool wasActive = ds->Active();
    ds->Open();
    std::optional<TStored> found;
    for (ds->First(); !ds->Eof(); ds->Next())
      if (ds->FieldByName("permission_name")->AsString() == name) {
        auto text = [&](const char* f) {
          TField* field = ds->FieldByName(f);
          return field->IsNull() ? std::string() : field->AsString();
        };
        found = TStored{text("item"), text("action"), text("form_name")};
      }
    if (!wasActive) ds->Close();
    return found;
  }
  int StoredCount() const {
    TDataSet* ds = B->Permissions();
    bool wasActive = ds->Active();
    ds->Open();
    int n = 0;
    for (ds->First(); !ds->Eof(); ds->Next()) ++n;
    if (!wasActive) ds->Close();
    return n;
  }

  std::unique_ptr<coretest::TBackend> B;
  TIWServerController Server;
  TIWTestDriver Driver{Server};
  // Set by the main form factory (live while the session lives).
  TIWAppForm* Main = nullptr;
  TvexFormPolicy* Policy = nullptr;
  TvexIWFormPolicyDlg* Dialog = nullptr;
  // Runs on the new main form before the session sees it (extra components, settings).
  std::function<void(TIWAppForm*)> Prepare;
};

// Page tests that need no storage beyond what the memory backend gives.
class DesignerTest : public ::testing::Test, public PolicyFixture {
 protected:
  DesignerTest() : PolicyFixture("memory") {}
};

// Tests of what reaches the database, run over every backend.
class StorageTest : public ::testing::TestWithParam<std::string>, public PolicyFixture {
 protected:
  StorageTest() : PolicyFixture(GetParam()) {}
  void SetUp() override {
    if (!Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
  }
};

}  // namespace policytest
