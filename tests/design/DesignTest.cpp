// SPDX-License-Identifier: Apache-2.0
// The field-name and Version property editors, the about box, and their registration for the
// security core's classes. Runs offscreen; modal dialogs are answered through the modal hook.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/design/PackageRegistration.h"
#include <kalvo/core-contract/FormPolicy.h>
#include <kalvo/core-contract/GroupBindary.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/design/uIWAboutVEXSecurity.h>
#include <kalvo/design/uIWSecuReg.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/db/DataSet.h>
#include <kalvo/platform/db/internal/MemDataSet.h>
#include <kalvo/platform/desktop/Desktop.h>
#include <kalvo/platform/ide/Designer.h>
#include <kalvo/platform/ide/Registry.h>

// Another class with a string Version, which the Version editor must not cover.
class TOtherVersioned : public TComponent {
  KALVO_CLASS(TOtherVersioned, TComponent)
  explicit TOtherVersioned(TComponent* AOwner) : TComponent(AOwner) {}
  const std::string& Version() const { return FVersion; }
  void SetVersion(const std::string& v) { FVersion = v; }

 private:
  std::string FVersion;
};
KALVO_PUBLISH(TOtherVersioned) {
  c.Property("Version", &TOtherVersioned::Version, &TOtherVersioned::SetVersion);
}

namespace {

void RegisterOnce() { RegisterPackageOnce(); }

struct TModalHookScope {
  explicit TModalHookScope(TModalHook h) { SetModalHook(std::move(h)); }
  ~TModalHookScope() { SetModalHook({}); }
};

class DesignFixture : public testing::Test {
 protected:
  void SetUp() override {
    RegisterOnce();
    users = MakeDataSet("Users", {"ID", "Login", "Pwd"});
    groups = MakeDataSet("Groups", {"GroupID", "Title"});
    dsUsers = MakeSource("dsUsers", users);
    dsGroups = MakeSource("dsGroups", groups);
    dsEmpty = new TDataSource(&root);
    dsEmpty->SetName("dsEmpty");
    manager = new TvexSecurityManager(&root);
    manager->SetName("SecurityManager");
    policy = new TvexFormPolicy(&root);
    policy->SetName("FormPolicy");
  }
  TMemDataSet* MakeDataSet(const std::string& name, const std::vector<std::string>& fields) {
    auto* d = new TMemDataSet(&root);
    d->SetName(name);
    for (const std::string& f : fields) d->AddField(f, ftString);
    return d;
  }
  TDataSource* MakeSource(const std::string& name, TDataSet* d) {
    auto* s = new TDataSource(&root);
    s->SetName(name);
    s->SetDataSet(d);
    return s;
  }
  std::unique_ptr<TPropertyEditor> Editor(std::vector<TComponent*> sel, const std::string& path) {
    return CreatePropertyEditor(DesignRegistry(), &designer, sel, path);
  }
  static std::vector<std::string> Values(TPropertyEditor& e) {
    std::vector<std::string> out;
    e.GetValues([&](const std::string& v) { out.push_back(v); });
    return out;
  }

  TComponent root{nullptr};
  TFormDesigner designer{&root};
  TMemDataSet* users = nullptr;
  TMemDataSet* groups = nullptr;
  TDataSource* dsUsers = nullptr;
  TDataSource* dsGroups = nullptr;
  TDataSource* dsEmpty = nullptr;
  TvexSecurityManager* manager = nullptr;
  TvexFormPolicy* policy = nullptr;
};

const char* const kUserFields[] = {"UserNameField",    "FullNameField",       "PasswordField",
                                   "AccessCountField", "CreatedDateField",    "EnabledField",
                                   "LastAccessField",  "LastAccessTimeField", "CreatedTimeField"};

// ---- registration

TEST_F(DesignFixture, EveryFieldNamePropertyOfTheBindingsGetsTheFieldEditor) {
  const std::vector<std::pair<std::string, TComponent*>> paths{
      {"UserBindary.UserNameField", manager},
      {"UserBindary.FullNameField", manager},
      {"UserBindary.PasswordField", manager},
      {"UserBindary.AccessCountField", manager},
      {"UserBindary.CreatedDateField", manager},
      {"UserBindary.CreatedTimeField", manager},
      {"UserBindary.EnabledField", manager},
      {"UserBindary.LastAccessField", manager},
      {"UserBindary.LastAccessTimeField", manager},
      {"UserBindary.UserPermissions.UserNameField", manager},
      {"UserBindary.UserPermissions.PermissionField", manager},
      {"GroupBindary.GroupNameField", manager},
      {"GroupBindary.GroupDescriptionField", manager},
      {"GroupBindary.GroupPermissions.GroupNameField", manager},
      {"GroupBindary.GroupPermissions.PermissionField", manager},
      {"GroupBindary.GroupMembershipBindary.UserNameField", manager},
      {"GroupBindary.GroupMembershipBindary.GroupNameField", manager},
      {"PermissionBindary.ItemField", manager},
      {"PermissionBindary.ActionField", manager},
      {"PermissionBindary.FormNameField", manager},
  };
  for (const auto& [path, component] : paths) {
    SCOPED_TRACE(path);
    auto e = Editor({component}, path);
    EXPECT_NE(dynamic_cast<TvexDataFieldProperty*>(e.get()), nullptr);
  }
  // Not a row of the table: the permission binding's own permission-name field stays plain.
  auto plain = Editor({manager}, "PermissionBindary.PermissionField");
  EXPECT_EQ(dynamic_cast<TvexDataFieldProperty*>(plain.get()), nullptr);
}

TEST_F(DesignFixture, VersionEditorCoversTheManagerAndTheFormPolicyOnly) {
  EXPECT_NE(dynamic_cast<TVersionEditor*>(Editor({manager}, "Version").get()), nullptr);
  EXPECT_NE(dynamic_cast<TVersionEditor*>(Editor({policy}, "Version").get()), nullptr);
  auto* other = new TOtherVersioned(&root);
  auto e = Editor({other}, "Version");
  EXPECT_EQ(dynamic_cast<TVersionEditor*>(e.get()), nullptr);
  EXPECT_NE(dynamic_cast<TStringProperty*>(e.get()), nullptr);
}

// ---- the field-name editor

TEST_F(DesignFixture, UserBindingOffersItsDatasetsFieldsForEachOfItsNineProperties) {
  manager->UserBindary()->SetDataSource(dsUsers);
  for (const char* prop : kUserFields) {
    SCOPED_TRACE(prop);
    auto e = Editor({manager}, std::string("UserBindary.") + prop);
    EXPECT_EQ(Values(*e), (std::vector<std::string>{"ID", "Login", "Pwd"}));
    EXPECT_EQ(e->GetAttributes(), (TPropertyAttributes{paValueList, paSortList, paMultiSelect}));
  }
}

TEST_F(DesignFixture, EachBindingListsTheFieldsOfItsOwnDataset) {
  manager->UserBindary()->SetDataSource(dsUsers);
  manager->GroupBindary()->SetDataSource(dsGroups);
  EXPECT_EQ(Values(*Editor({manager}, "GroupBindary.GroupNameField")),
            (std::vector<std::string>{"GroupID", "Title"}));
  // The sub-bindings have no source of their own here.
  EXPECT_EQ(Values(*Editor({manager}, "UserBindary.UserPermissions.PermissionField")),
            std::vector<std::string>{});
}

TEST_F(DesignFixture, NoSourceOrNoDatasetOffersNothingButTypingStillWorks) {
  struct TCase {
    const char* name;
    TDataSource* source;
  };
  const TCase cases[] = {{"no data source", nullptr}, {"a data source without dataset", dsEmpty}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    manager->UserBindary()->SetDataSource(c.source);
    auto e = Editor({manager}, "UserBindary.UserNameField");
    EXPECT_EQ(Values(*e), std::vector<std::string>{});
    e->SetValue("NotAField");
    EXPECT_EQ(manager->UserBindary()->UserNameField(), "NotAField");
    EXPECT_EQ(e->GetValue(), "NotAField");
  }
}

TEST_F(DesignFixture, SetValueKeepsWhatFollowsTheFirstDot) {
  const std::pair<const char*, const char*> cases[] = {{"Users.Login", "Login"},
                                                       {"a.b.c", "b.c"},
                                                       {"Login.", ""},
                                                       {".Login", "Login"},
                                                       {"Login", "Login"}};
  for (const auto& [typed, stored] : cases) {
    SCOPED_TRACE(typed);
    designer.ClearModified();
    auto e = Editor({manager}, "UserBindary.PasswordField");
    e->SetValue(typed);
    EXPECT_EQ(manager->UserBindary()->PasswordField(), stored);
    EXPECT_TRUE(designer.IsModified());
  }
}

TEST_F(DesignFixture, WithTwoBindingsSelectedTheListComesFromTheFirst) {
  auto* second = new TvexSecurityManager(&root);
  second->SetName("Second");
  manager->UserBindary()->SetDataSource(dsUsers);
  second->UserBindary()->SetDataSource(dsGroups);
  EXPECT_EQ(Values(*Editor({second, manager}, "UserBindary.UserNameField")),
            (std::vector<std::string>{"GroupID", "Title"}));
  EXPECT_EQ(Values(*Editor({manager, second}, "UserBindary.UserNameField")),
            (std::vector<std::string>{"ID", "Login", "Pwd"}));
}

TEST_F(DesignFixture, ANonBindingFirstSelectionOffersNothing) {
  TvexDataFieldProperty e(&designer, {manager}, manager->ClassInfo().FindProperty("Version"));
  EXPECT_EQ(Values(e), std::vector<std::string>{});
}

// ---- the Version editor

TEST_F(DesignFixture, VersionShowsThePackageVersionWhateverIsStored) {
  manager->SetVersion("");
  auto e = Editor({manager}, "Version");
  EXPECT_EQ(e->GetValue(), "2.4.2.2");
  designer.ClearModified();
  e->SetValue("9.9");
  EXPECT_EQ(e->GetValue(), "2.4.2.2");
  EXPECT_EQ(manager->Version(), "");
  EXPECT_FALSE(designer.IsModified());
  EXPECT_EQ(e->GetAttributes(), (TPropertyAttributes{paDialog, paMultiSelect, paRevertable}));
}

TEST_F(DesignFixture, AllEqualComparesTheStoredTextsExactly) {
  auto* second = new TvexSecurityManager(&root);
  auto* third = new TvexSecurityManager(&root);
  struct TCase {
    const char* name;
    std::vector<std::string> versions;
    bool expected;
  };
  const TCase cases[] = {
      {"one component", {"x"}, true},
      {"same texts", {"1.0", "1.0", "1.0"}, true},
      {"letter case differs", {"v1", "V1"}, false},
      {"the third differs", {"1.0", "1.0", "2.0"}, false},
  };
  TvexSecurityManager* all[] = {manager, second, third};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TComponent*> sel;
    for (std::size_t i = 0; i < c.versions.size(); ++i) {
      all[i]->SetVersion(c.versions[i]);
      sel.push_back(all[i]);
    }
    EXPECT_EQ(Editor(sel, "Version")->AllEqual(), c.expected);
  }
}

TEST_F(DesignFixture, TheEllipsisOpensTheSameAboutBoxOnBothClassesAndOkClosesIt) {
  for (TComponent* c : std::vector<TComponent*>{manager, policy}) {
    SCOPED_TRACE(c->Name());
    std::string shownClass, title;
    int answered = -1;
    TModalHookScope scope([&](TForm& f) {
      shownClass = f.ClassName();
      auto& about = static_cast<TfrmAboutVexUtilities&>(f);
      title = about.labTitle->Caption();
      about.btnOK->Click();
      answered = f.ModalResult();
      return mrNone;
    });
    Editor({c}, "Version")->Edit();
    EXPECT_EQ(shownClass, "TfrmAboutVexUtilities");
    EXPECT_EQ(title, "Kalvo IW Security 2.4.2.2");
    EXPECT_EQ(answered, 1);
  }
}

TEST_F(DesignFixture, TheAboutBoxIsFreedWhenShowingItFails) {
  TModalHookScope scope([](TForm&) -> int { throw Exception("display lost"); });
  try {
    Editor({manager}, "Version")->Edit();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "display lost");
  }
  // The teardown check of the test program finds no window left.
}

// ---- the about box

TEST(AboutBox, LayoutSettingsAndTexts) {
  TfrmAboutVexUtilities f(nullptr);
  EXPECT_EQ(f.Caption(), "About Kalvo IW Security");
  EXPECT_EQ(f.ClientWidth(), 387);
  EXPECT_EQ(f.ClientHeight(), 272);
  EXPECT_EQ(f.BorderStyle(), TFormBorderStyle::Dialog);
  EXPECT_EQ(f.Position(), TPosition::ScreenCenter);
  EXPECT_EQ(f.Color(), clWhite);
  EXPECT_FALSE(f.Scaled());
  EXPECT_EQ(f.Font()->Name(), "MS Sans Serif");
  EXPECT_EQ(f.Font()->Height(), -11);
  struct TRow {
    TControl* control;
    int left, top, width, height;
    std::string caption;
  };
  const TRow rows[] = {
      {f.Image1, 8, 0, 371, 65, ""},
      {f.labTitle, 56, 88, 291, 22, "Kalvo IW Security 2.4.2.2"},
      {f.Label4, 240, 116, 147, 13, "Visit Kalvo sofware on the Web:"},
      {f.Label1, 240, 136, 137, 13, "https://kalvo.example/"},
      {f.Label3, 240, 160, 132, 13, "For technical support, email:"},
      {f.Label5, 240, 176, 110, 13, "support@kalvo.example"},
      {f.Label6, 240, 200, 129, 13, "For sales information, email:"},
      {f.Label7, 240, 216, 107, 13, "sales@kalvo.example"},
      {f.Bevel1, 0, 235, 387, 37, ""},
      {f.Label8, 4, 249, 281, 13, "Copyright (C) 2026 Kalvo IW Security developers"},
      {f.btnOK, 306, 244, 75, 25, "OK"},
  };
  for (const TRow& r : rows) {
    ASSERT_NE(r.control, nullptr);
    SCOPED_TRACE(r.control->Name());
    EXPECT_EQ(r.control->Left(), r.left);
    EXPECT_EQ(r.control->Top(), r.top);
    EXPECT_EQ(r.control->Width(), r.width);
    EXPECT_EQ(r.control->Height(), r.height);
    if (auto* l = dynamic_cast<TLabel*>(r.control)) {
      EXPECT_EQ(l->Caption(), r.caption);
    }
    if (auto* b = dynamic_cast<TButton*>(r.control)) {
      EXPECT_EQ(b->Caption(), r.caption);
    }
  }
  EXPECT_EQ(f.Bevel1->Align(), TAlign::Bottom);
  EXPECT_EQ(f.Bevel1->Shape(), TBevelShape::TopLine);
  EXPECT_TRUE(f.btnOK->Default());
  EXPECT_EQ(f.btnOK->ModalResult(), 1);
  EXPECT_TRUE(f.Image1->HasPicture());
  EXPECT_EQ(f.labTitle->Font()->Name(), "Arial");
  EXPECT_EQ(f.labTitle->Font()->Height(), -19);
  EXPECT_TRUE(f.labTitle->Font()->Style().Contains(TDesktopFontStyle::Bold));
  for (TLabel* link : {f.Label1, f.Label5, f.Label7}) {
    SCOPED_TRACE(link->Name());
    EXPECT_EQ(link->Font()->Color(), clBlue);
    EXPECT_EQ(link->Font()->Style(), TDesktopFontStyles{TDesktopFontStyle::Underline});
    EXPECT_EQ(link->Font()->Name(), "");  // the form's default font
  }
  // Declaration order is creation order.
  std::vector<std::string> names;
  for (int i = 0; i < f.ComponentCount(); ++i) names.push_back(f.Components(i)->Name());
  EXPECT_EQ(names,
            (std::vector<std::string>{"btnOK", "labTitle", "Bevel1", "Label4", "Label1", "Label3",
                                      "Label5", "Label6", "Label7", "Label8", "Image1"}));
}

TEST(AboutBox, TheThreeLinksGoToTheOpener) {
  std::vector<std::string> opened;
  SetShellOpenHook([&](const std::string& t) { opened.push_back(t); });
  {
    TfrmAboutVexUtilities f(nullptr);
    f.Label1->Click();
    f.Label5->Click();
    f.Label7->Click();
    f.Label4->Click();  // not a link
  }
  SetShellOpenHook({});
  EXPECT_EQ(opened,
            (std::vector<std::string>{"https://kalvo.example/", "mailto:support@kalvo.example",
                                      "mailto:sales@kalvo.example"}));
}

}  // namespace
