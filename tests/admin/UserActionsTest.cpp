// SPDX-License-Identifier: Apache-2.0
// The Users tab's own actions: adding and editing a user through the edit page (binding, initial
// values, state), and the guards that end an action without any change.
#include "tests/admin/ActionsFixture.h"
#include <kalvo/admin/internal/TreeItems.h>

using Strings = std::vector<std::string>;

namespace {

// A user dataset whose Enabled field has the given type, bound to the model's manager instead
// of the fixture's own.
TMemDataSet* UsersWithEnabledOf(TSecurityModel& model, TFieldType enabledType) {
  auto* ds = new TMemDataSet(model.Owner());
  ds->SetName("Users" + EnumToText(enabledType));
  for (const auto& [name, type] :
       std::vector<std::pair<std::string, TFieldType>>{{"UserName", ftString},
                                                       {"FullName", ftString},
                                                       {"Password", ftString},
                                                       {"AccessCount", ftInteger},
                                                       {"CreatedDate", ftDate},
                                                       {"CreatedTime", ftTime},
                                                       {"Enabled", enabledType},
                                                       {"LastAccess", ftDate}})
    ds->AddField(name, type);
  auto* source = new TDataSource(model.Owner());
  source->SetDataSet(ds);
  model.Manager->UserBindary()->SetDataSource(source);
  return ds;
}

}  // namespace

TEST_F(AdminActionsTest, AddUserSetsTheEnabledFieldByItsType) {
  struct Case {
    TFieldType type;
    std::string stored;  // AsString of the field; "" with null for "not set"
    bool null;
  };
  const Case cases[] = {{ftString, "T", false},  {ftWideString, "T", false},
                        {ftInteger, "1", false}, {ftBoolean, "True", false},
                        {ftSmallint, "", true},  {ftDate, "", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(EnumToText(c.type));
    TMemDataSet* users = UsersWithEnabledOf(Model, c.type);
    Open();
    Driver.Click("btAddUser");
    ASSERT_FALSE(Driver.Refused());
    ASSERT_NE(Driver.ActiveForm<TIWEditUserForm>(), nullptr);
    EXPECT_EQ(users->State(), dsInsert);
    EXPECT_EQ(users->FieldByName("Enabled")->IsNull(), c.null);
    EXPECT_EQ(users->FieldByName("Enabled")->AsString(), c.stored);
    EXPECT_EQ(users->FieldByName("AccessCount")->Value(), TValue(0));
    // The creation date without a time of day, the creation time without a date.
    const double date = users->FieldByName("CreatedDate")->AsDateTime();
    const double time = users->FieldByName("CreatedTime")->AsDateTime();
    EXPECT_EQ(date, DateOf(date));
    EXPECT_NE(date, 0.0);
    EXPECT_LT(time, 1.0);
    EXPECT_GE(time, 0.0);
    EXPECT_TRUE(users->FieldByName("UserName")->IsNull());
    Driver.Click("btCancel");
  }
}

TEST_F(AdminActionsTest, AddUserWithoutOptionalFieldNamesSetsNone) {
  TvexUserBindary* u = Model.Manager->UserBindary();
  u->SetAccessCountField("");
  u->SetCreatedDateField("");
  u->SetCreatedTimeField("");
  u->SetEnabledField("");
  Open();
  Driver.Click("btAddUser");
  ASSERT_FALSE(Driver.Refused());
  EXPECT_EQ(Driver.PageMessage(), "");
  EXPECT_EQ(Model.Users->State(), dsInsert);
  for (int i = 0; i < Model.Users->FieldCount(); ++i)
    EXPECT_TRUE(Model.Users->Fields(i)->IsNull()) << Model.Users->Fields(i)->FieldName();
}

TEST_F(AdminActionsTest, AddUserBindsTheEditPageToTheUserDataset) {
  Open();
  Driver.Click("btAddUser");
  auto* edit = Driver.ActiveForm<TIWEditUserForm>();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->dsUsers->DataSet(), Model.Users);
  const std::pair<TComponent*, std::string> bound[] = {
      {edit->edUserName, "UserName"},       {edit->edFullName, "FullName"},
      {edit->edPassword, "Password"},       {edit->lbAccessCount, "AccessCount"},
      {edit->lbCreatedDate, "CreatedDate"}, {edit->lbLastAccess, "LastAccess"},
      {edit->cbEnabled, "Enabled"}};
  for (const auto& [control, field] : bound) {
    SCOPED_TRACE(control->Name());
    std::string dataField;
    TDataSource* source = nullptr;
    if (auto* e = dynamic_cast<TIWDBEdit*>(control))
      dataField = e->DataField(), source = e->DataSource();
    if (auto* l = dynamic_cast<TIWDBLabel*>(control))
      dataField = l->DataField(), source = l->DataSource();
    if (auto* c = dynamic_cast<TIWDBCheckBox*>(control))
      dataField = c->DataField(), source = c->DataSource();
    EXPECT_EQ(dataField, field);
    EXPECT_EQ(source, edit->dsUsers);
  }
  EXPECT_EQ(dynamic_cast<TIWDBEdit*>(edit->edVerify), nullptr);  // bound to nothing
  EXPECT_EQ(edit->SecurityManager, Model.Manager);
  EXPECT_EQ(edit->PasswordManager(), Model.Manager);
  ASSERT_EQ(Driver.Application()->FormStack().size(), 3u);
  // The administration page, covered by the edit page, knows why.
  auto* admin = dynamic_cast<TIWSecDlgForm*>(Driver.Application()->FormStack()[1]);
  ASSERT_NE(admin, nullptr);
  EXPECT_EQ(admin->UserState(), userAdd);
  EXPECT_TRUE(Events.empty());
}

TEST_F(AdminActionsTest, EditUserWithAPermissionHighlightedEditsItsUserAndMovesOnlyTheSelection) {
  Model.User("A");
  Model.User("B");
  Model.Grant("B", "read");
  Open();
  Driver.ClickItem("tvUsers", 2);  // B's read
  Driver.Click("btEditUser");
  ASSERT_FALSE(Driver.Refused());
  auto* edit = Driver.ActiveForm<TIWEditUserForm>();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(Model.Users->State(), dsEdit);
  EXPECT_EQ(Model.Users->FieldByName("UserName")->AsString(), "B");
  EXPECT_EQ(edit->SecurityManager, nullptr);  // only an added user's page gets it
  EXPECT_EQ(edit->PasswordManager(), Model.Manager);
  Driver.Click("btCancel");
  TIWSecDlgForm* page = Page();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->UserState(), userEdit);
  EXPECT_EQ(page->tvUsers->Selected(), page->tvUsers->Items(1));
  EXPECT_EQ(page->tvUsersIndex, 2);
  EXPECT_EQ(page->tvUsers->Items(2)->Caption(),
            "<span style=\"background-color:blue\">read</span>");
  EXPECT_TRUE(Events.empty());
}

// Actions whose guard ends them: each leaves trees, selections, indices, records and the active
// page as they were, and raises nothing.
TEST_F(AdminActionsTest, GuardedUserActionsChangeNothing) {
  Model.User("A");
  Model.Grant("A", "read");
  Model.Perm("read");
  Model.Perm("write");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int>> clicks;
    std::vector<std::string>
        buttons;  // clicked after the item clicks (guards run on a direct call)
    void (TIWSecDlgForm::*handler)(TObject*);
  };
  const Case cases[] = {
      {"edit with nothing selected", {}, {}, &TIWSecDlgForm::btEditUserClick},
      {"remove with nothing selected", {}, {}, &TIWSecDlgForm::btRemoveClick},
      {"remove with a permission selected", {{"tvUsers", 1}}, {}, &TIWSecDlgForm::btRemoveClick},
      {"add permission without a permission",
       {{"tvUsers", 0}},
       {},
       &TIWSecDlgForm::btAddPermissonClick},
      {"add permission without a user",
       {{"tvPermissions", 1}},
       {},
       &TIWSecDlgForm::btAddPermissonClick},
      {"remove permission with nothing selected", {}, {}, &TIWSecDlgForm::btRemovePermissionClick},
      // Edit moves the selection to the user while the highlight stays on the permission:
      // "Remove Permission" is enabled, but the selected item names no permission.
      {"remove permission with the user selected by Edit",
       {{"tvUsers", 1}},
       {"btEditUser", "btCancel"},
       &TIWSecDlgForm::btRemovePermissionClick},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    for (const auto& [tree, index] : c.clicks) Driver.ClickItem(tree, index);
    for (const std::string& b : c.buttons) Driver.Click(b);
    const std::string before = Snapshot();
    Call(c.handler);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(Events.empty());
  }
}

// Edit moves the selection to the user while the highlight stays on the permission: "Remove
// Permission" would ask about the permission and then revoke nothing, so it is not offered.
TEST_F(AdminActionsTest, RemovePermissionIsDisabledWhileEditLeftTheUserSelected) {
  Model.User("A");
  Model.Grant("A", "read");
  Open();
  Driver.ClickItem("tvUsers", 1);
  Driver.Click("btEditUser");
  Driver.Click("btCancel");
  EXPECT_FALSE(Driver.Control<TIWButton>("btRemovePermission")->Enabled());
  Driver.Click("btRemovePermission");
  EXPECT_TRUE(Driver.Refused());
  EXPECT_EQ(Items(Page()->tvUsers), (Strings{"-1:A", "0:read"}));
  EXPECT_EQ(Model.UserPerms->RecordCount(), 1);
  Driver.ClickItem("tvUsers", 1);  // clicked again, it is the selected item and can go
  EXPECT_TRUE(Driver.Control<TIWButton>("btRemovePermission")->Enabled());
}

TEST_F(AdminActionsTest, EditUserOfAUserThatIsGoneOpensNothing) {
  Model.User("A");
  Open();
  Driver.ClickItem("tvUsers", 0);
  DeleteBehindTheBack(Model.Users, "A");
  const std::string before = Snapshot();
  Driver.Click("btEditUser");
  // No edit page and no change; the page says why and its trees show what is stored now.
  EXPECT_EQ(Driver.PageMessage(),
            "A was changed by someone else; the page shows the current state.");
  const std::string after = Snapshot();
  EXPECT_EQ(after.substr(0, after.find("  ")),
            "TIWSecDlgForm|tvUsers: selected |tvPermissions: selected |tvGroups: selected "
            "|tvPermGroups: selected |tvGroupMembers: selected |tvUserMembers: selected");
  EXPECT_EQ(after.substr(after.find(" Users=")), before.substr(before.find(" Users=")));
}

TEST_F(AdminActionsTest, EditUserWithoutAPasswordFieldNameFailsBeforeShowingThePage) {
  Model.User("A");
  Model.Manager->UserBindary()->SetPasswordField("");
  Open();
  Driver.ClickItem("tvUsers", 0);
  Driver.Click("btEditUser");
  // A fault of the set-up, not of the user: the page says only that it failed (the log says what).
  EXPECT_EQ(Driver.PageMessage(), "The server could not complete the request.");
  EXPECT_NE(Page(), nullptr);  // still the administration page
  EXPECT_EQ(Model.Users->State(), dsBrowse);
}
