// SPDX-License-Identifier: Apache-2.0
// The user and group edit pages: their layouts, OK and Cancel, a refused post, and what happens to
// passwords on the way into the record.
#include "tests/admin/ActionsFixture.h"
#include <kalvo/core-contract/MustChange.h>

using Strings = std::vector<std::string>;

namespace {

struct Placed {
  const char* name;
  const char* parent;
  int left, top, width, height, tabOrder;
  const char* text;  // caption of a label, button or check box; "password" or "plain" for an edit
};

std::string TextOf(const TIWControl* c) {
  if (auto* e = dynamic_cast<const TIWEdit*>(c)) return e->PasswordPrompt() ? "password" : "plain";
  if (auto* b = dynamic_cast<const TIWButton*>(c)) return b->Caption();
  if (auto* x = dynamic_cast<const TIWCheckBox*>(c)) return x->Caption();
  if (auto* l = dynamic_cast<const TIWLabel*>(c)) return l->Caption();
  if (auto* i = dynamic_cast<const TIWImageFile*>(c)) return i->ImageFile();
  return "";
}

void ExpectLayout(const TIWAppForm* form, const std::vector<Placed>& placed) {
  for (const Placed& p : placed) {
    SCOPED_TRACE(p.name);
    const TIWControl* c = form->FindControl(p.name);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->Parent(), nullptr);
    EXPECT_EQ(c->Parent()->Name(), p.parent);
    EXPECT_EQ((std::vector<int>{c->Left(), c->Top(), c->Width(), c->Height(), c->TabOrder()}),
              (std::vector<int>{p.left, p.top, p.width, p.height, p.tabOrder}));
    EXPECT_EQ(TextOf(c), p.text);
  }
}

}  // namespace

class EditPagesTest : public AdminActionsTest {
 protected:
  // User A with a stored hash of kOldPassword and one grant.
  static constexpr const char* kOldPassword = "old-password";
  void FillUser() {
    StoredHash = Model.Manager->HashPassword(kOldPassword);
    TSecurityModel::Row(Model.Users, {"A", "A Full", StoredHash, "3", "", "", "True"});
    Model.Grant("A", "read");
  }
  std::string PasswordOfA() {
    Model.Users->Open();
    EXPECT_TRUE(Model.Users->Locate("UserName", TValue("A")));
    return Model.Users->FieldByName("Password")->AsString();
  }
  // Opens the user edit page on A.
  void EditA() {
    Open();
    Driver.ClickItem("tvUsers", 0);
    Driver.Click("btEditUser");
    ASSERT_NE(Driver.ActiveForm<TIWEditUserForm>(), nullptr);
  }
  std::string StoredHash;
};

TEST_F(EditPagesTest, UserPageLayout) {
  Open();
  Driver.Click("btAddUser");
  auto* page = Driver.ActiveForm<TIWEditUserForm>();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ((std::vector<int>{page->IWRegion2->Left(), page->IWRegion2->Top(),
                              page->IWRegion2->Width(), page->IWRegion2->Height()}),
            (std::vector<int>{24, 16, 329, 25}));
  EXPECT_EQ(page->IWRegion2->Color(), TColor(0xF8E4D5));
  EXPECT_EQ((std::vector<int>{page->IWRegion1->Left(), page->IWRegion1->Top(),
                              page->IWRegion1->Width(), page->IWRegion1->Height()}),
            (std::vector<int>{24, 40, 329, 290}));
  EXPECT_TRUE(page->lbFormPolicy->Font()->Style().Contains(fsBold));
  // The Tab order is the page's reading order: the fields top to bottom, then OK and Cancel.
  ExpectLayout(
      page, {
                {"IWImageFile1", "IWRegion2", 4, 4, 16, 16, -1, "/files/user.gif"},
                {"lbFormPolicy", "IWRegion2", 22, 4, 200, 17, -1, "Add User"},
                {"lbUserName", "IWRegion1", 16, 16, 100, 16, -1, "User Name"},
                {"edUserName", "IWRegion1", 120, 16, 191, 21, 0, "plain"},
                {"lbFullName", "IWRegion1", 16, 43, 100, 16, -1, "Full Name"},
                {"edFullName", "IWRegion1", 120, 43, 191, 21, 1, "plain"},
                {"lbPassword", "IWRegion1", 16, 70, 100, 16, -1, "Password"},
                {"edPassword", "IWRegion1", 120, 70, 191, 21, 2, "password"},
                {"lbVerify", "IWRegion1", 16, 97, 100, 16, -1, "Verify Password"},
                {"edVerify", "IWRegion1", 120, 97, 191, 21, 3, "password"},
                {"IWLabel1", "IWRegion1", 16, 144, 85, 16, -1, "Access Count"},
                {"lbAccessCount", "IWRegion1", 105, 144, 90, 16, -1, ""},
                {"cbMustChange", "IWRegion1", 16, 121, 295, 21, 4,
                 "User must change password at next sign-in"},
                {"cbEnabled", "IWRegion1", 240, 144, 73, 21, 5, "Enabled"},
                {"IWLabel3", "IWRegion1", 16, 166, 85, 16, -1, "Created Date"},
                {"lbCreatedDate", "IWRegion1", 104, 166, 89, 16, -1, ""},
                {"IWLabel5", "IWRegion1", 16, 188, 85, 16, -1, "Last Access"},
                {"lbLastAccess", "IWRegion1", 104, 188, 79, 16, -1, ""},
                {"cbOK", "IWRegion1", 129, 216, 88, 25, 6, "OK"},
                {"btCancel", "IWRegion1", 223, 216, 88, 25, 7, "Cancel"},
                {"lbSecondFactor", "IWRegion1", 16, 254, 150, 16, -1, ""},
                {"btResetSecondFactor", "IWRegion1", 160, 250, 151, 25, 8, "Reset Second Factor"},
            });
  // Shown only for a user who has a second factor, to an application that has one.
  EXPECT_FALSE(page->btResetSecondFactor->Visible());
  EXPECT_EQ(page->cbEnabled->ValueChecked(), "true");
  EXPECT_EQ(page->cbEnabled->ValueUnchecked(), "false");
}

TEST_F(EditPagesTest, GroupPageLayout) {
  Open();
  Driver.Click("btAddGroup");
  auto* page = Driver.ActiveForm<TIWEditGroupForm>();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ((std::vector<int>{page->IWRegion2->Width(), page->IWRegion1->Width(),
                              page->IWRegion1->Height()}),
            (std::vector<int>{337, 337, 113}));
  ExpectLayout(page,
               {
                   {"IWImageFile1", "IWRegion2", 4, 4, 16, 16, -1, "/files/groups.gif"},
                   {"lbFormPolicy", "IWRegion2", 22, 4, 200, 17, -1, "Add Group"},
                   {"lbGroupName", "IWRegion1", 16, 16, 110, 16, -1, "Group Name"},
                   {"edGroupName", "IWRegion1", 128, 16, 191, 21, 0, "plain"},
                   {"lbGroupDescription", "IWRegion1", 16, 43, 110, 16, -1, "Group Description"},
                   {"edGroupDescription", "IWRegion1", 128, 43, 191, 21, 1, "plain"},
                   {"cbOK", "IWRegion1", 137, 70, 88, 25, 2, "OK"},
                   {"btCancel", "IWRegion1", 231, 70, 88, 25, 3, "Cancel"},
               });
}

// What a keyboard walks through: the page's Tab order is its document order, each field named by
// its caption, OK the default button and Cancel the cancel button.
TEST_F(EditPagesTest, PagesRenderTheirFieldsInReadingOrderWithTheirCaptions) {
  struct Case {
    const char* opener;
    std::vector<std::string> order;
    std::vector<std::pair<std::string, std::string>> captions;  // label, field
  };
  const Case cases[] = {
      {"btAddUser",
       {"edUserName", "edFullName", "edPassword", "edVerify", "cbEnabled", "cbOK", "btCancel"},
       {{"lbUserName", "edUserName"},
        {"lbFullName", "edFullName"},
        {"lbPassword", "edPassword"},
        {"lbVerify", "edVerify"}}},
      {"btAddGroup",
       {"edGroupName", "edGroupDescription", "cbOK", "btCancel"},
       {{"lbGroupName", "edGroupName"}, {"lbGroupDescription", "edGroupDescription"}}},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opener);
    Driver.Click(c.opener);
    const std::string& html = Driver.Html();
    std::vector<std::size_t> at;
    for (const std::string& id : c.order) at.push_back(html.find("id=\"" + id + "\""));
    for (std::size_t i = 0; i < at.size(); ++i) {
      SCOPED_TRACE(c.order[i]);
      ASSERT_NE(at[i], std::string::npos);
      if (i > 0) {
        EXPECT_LT(at[i - 1], at[i]);
      }
    }
    for (const auto& [label, field] : c.captions) {
      SCOPED_TRACE(label);
      std::size_t l = html.find("<label id=\"" + label + "\"");
      ASSERT_NE(l, std::string::npos);
      std::size_t f = html.find(" for=\"" + field + "\">", l);
      ASSERT_NE(f, std::string::npos);
      EXPECT_EQ(f + field.size() + 7, html.find('>', l));  // an attribute of this label
    }
    EXPECT_NE(html.find("data-iw-default=\"1\">OK</button>"), std::string::npos);
    EXPECT_NE(html.find("data-iw-cancel=\"1\">Cancel</button>"), std::string::npos);
    EXPECT_EQ(html.find("tabindex=\"1"), std::string::npos);
    Driver.Click("btCancel");
  }
}

TEST_F(EditPagesTest, HeadersSayWhetherThePageAddsOrEdits) {
  Model.User("A");
  Model.Group("G");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"btAddUser"}, "Add User"},
      {{"tvUsers", "btEditUser"}, "Edit User"},
      {{"btAddGroup"}, "Add Group"},
      {{"tvGroups", "btEditGroup"}, "Edit Group"}};
  for (const auto& [steps, header] : cases) {
    SCOPED_TRACE(steps.back());
    Open();
    if (steps.size() == 2) Driver.ClickItem(steps[0], 0);
    Driver.Click(steps.back());
    ASSERT_FALSE(Driver.Refused());
    EXPECT_EQ(Driver.Control<TIWLabel>("lbFormPolicy")->Caption(), header);
    EXPECT_EQ(Driver.Title(), header);
    EXPECT_NE(Driver.Html().find(">" + header + "<"), std::string::npos);
  }
}

TEST_F(EditPagesTest, OkAfterAddPostsRefreshesAndReportsTheTypedName) {
  Model.User("A");
  Open();
  Driver.Click("btAddUser");
  Driver.SetValue("edUserName", "carol");
  Driver.SetValue("edFullName", "Carol Okafor");
  Driver.SetValue("cbEnabled", false);
  Driver.Click("cbOK");
  ASSERT_FALSE(Driver.Refused());
  EXPECT_EQ(Driver.PageMessage(), "");
  ASSERT_NE(Page(), nullptr);
  EXPECT_EQ(Events, (Strings{"UserAdded:carol"}));
  EXPECT_EQ(Items(Page()->tvUsers), (Strings{"-1:A", "-1:carol"}));
  EXPECT_EQ(Items(Page()->tvUserMembers), (Strings{"-1:A", "-1:carol"}));
  ASSERT_TRUE(Model.Users->Locate("UserName", TValue("carol")));
  EXPECT_EQ(Model.Users->FieldByName("FullName")->AsString(), "Carol Okafor");
  EXPECT_EQ(Model.Users->FieldByName("Enabled")->Value(), TValue(false));
  EXPECT_EQ(Model.Users->FieldByName("AccessCount")->Value(), TValue(0));
  EXPECT_TRUE(Model.Users->FieldByName("Password")->IsNull());  // no password typed
  EXPECT_EQ(Model.Users->State(), dsBrowse);
}

TEST_F(EditPagesTest, OkWithoutOnChangePostsAndClosesSilently) {
  Open();
  Driver.Click("btAddUser");
  Driver.ActiveForm<TIWEditUserForm>()->SetOnChange(nullptr);
  Driver.SetValue("edUserName", "dave");
  Driver.Click("cbOK");
  ASSERT_NE(Page(), nullptr);
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(Model.Users->RecordCount(), 1);
  EXPECT_EQ(Page()->tvUsers->Count(), 0);  // nobody refreshed the trees
}

TEST_F(EditPagesTest, RenamingNotifiesTheNewName) {
  Model.User("A");
  Model.Group("G");
  Open();
  Driver.ClickItem("tvUsers", 0);
  Driver.Click("btEditUser");
  Driver.SetValue("edUserName", "B");
  Driver.Click("cbOK");
  ASSERT_NE(Page(), nullptr);
  Driver.ClickItem("tvGroups", 0);
  Driver.Click("btEditGroup");
  Driver.SetValue("edGroupName", "H");
  Driver.SetValue("edGroupDescription", "renamed");
  Driver.Click("cbOK");
  ASSERT_NE(Page(), nullptr);
  EXPECT_EQ(Events, (Strings{"UserEdited:B", "GroupEdited:H"}));
  EXPECT_EQ(Items(Page()->tvUsers), (Strings{"-1:B"}));
  EXPECT_EQ(Items(Page()->tvGroupMembers), (Strings{"-1:H"}));
  EXPECT_EQ(Page()->GroupState(), groupEdit);
}

TEST_F(EditPagesTest, CancelDiscardsTheRecordAndReportsNothing) {
  Model.User("A");
  Model.Group("G");
  struct Case {
    const char* opener;
    const char* tree;  // selected first when set
    const char* nameBox;
  };
  const Case cases[] = {{"btAddUser", nullptr, "edUserName"},
                        {"btEditUser", "tvUsers", "edUserName"},
                        {"btAddGroup", nullptr, "edGroupName"},
                        {"btEditGroup", "tvGroups", "edGroupName"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opener);
    Open();
    if (c.tree) Driver.ClickItem(c.tree, 0);
    const std::string before = Snapshot();
    Driver.Click(c.opener);
    Driver.SetValue(c.nameBox, "typed");
    Driver.Click("btCancel");
    ASSERT_FALSE(Driver.Refused());
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Model.Users->State(), dsBrowse);
    EXPECT_EQ(Model.Groups->State(), dsBrowse);
    EXPECT_TRUE(Model.Users->Locate("UserName", TValue("A")));
    EXPECT_TRUE(Model.Groups->Locate("GroupName", TValue("G")));
    EXPECT_TRUE(Events.empty());
  }
}

TEST_F(EditPagesTest, ARefusedPostKeepsThePageOpenWithTheTypedValues) {
  struct Case {
    const char* opener;
    const char* nameBox;
    TMemDataSet* TSecurityModel::*ds;
    const char* field;
    const char* event;
  };
  const Case cases[] = {
      {"btAddUser", "edUserName", &TSecurityModel::Users, "UserName", "UserAdded"},
      {"btAddGroup", "edGroupName", &TSecurityModel::Groups, "GroupName", "GroupAdded"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opener);
    Events.clear();
    TMemDataSet* ds = Model.*c.ds;
    Open();
    TIWAppForm* admin = Driver.ActiveForm();
    Driver.Click(c.opener);
    TIWAppForm* edit = Driver.ActiveForm();
    ds->SetBeforePost([](TDataSet*) { throw Exception("refused: the name is taken"); });
    Driver.SetValue(c.nameBox, "taken");
    Driver.Click("cbOK");
    EXPECT_EQ(Driver.PageMessage(), "refused: the name is taken");
    EXPECT_EQ(Driver.ActiveForm(), edit);
    EXPECT_EQ(ds->State(), dsInsert);
    EXPECT_EQ(ds->FieldByName(c.field)->AsString(), "taken");
    EXPECT_NE(Driver.Html().find("value=\"taken\""), std::string::npos);
    EXPECT_TRUE(Events.empty());

    ds->SetBeforePost(nullptr);  // corrected: OK again
    Driver.SetValue(c.nameBox, "free");
    Driver.Click("cbOK");
    EXPECT_EQ(Driver.ActiveForm(), admin);
    EXPECT_EQ(Events, (Strings{std::string(c.event) + ":free"}));
    EXPECT_EQ(ds->RecordCount(), 1);
  }
}

TEST_F(EditPagesTest, PasswordBoxesOnOk) {
  struct Case {
    const char* what;
    std::string password, verify;
    std::string message;  // "" when OK goes through
  };
  const Case cases[] = {
      {"nothing typed keeps the hash", "", "", ""},
      {"a typed and verified password is hashed", "new-password", "new-password", ""},
      {"a mismatch stops OK", "other-password", "other-passw0rd",
       TIWEditUserForm::kPasswordMismatchMessage},
      {"a verify box alone is a mismatch", "", "other-password",
       TIWEditUserForm::kPasswordMismatchMessage},
      {"too short for the rules", "short", "short",
       "The password must be at least 8 characters long."},
  };
  FillUser();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Events.clear();
    int posts = 0;
    Model.Users->SetAfterPost([&](TDataSet*) { ++posts; });
    EditA();
    Driver.SetValue("edPassword", c.password);
    Driver.SetValue("edVerify", c.verify);
    Driver.Click("cbOK");
    EXPECT_EQ(Driver.PageMessage(), c.message);
    if (c.message.empty()) {
      EXPECT_EQ(posts, 1);
      EXPECT_EQ(Events, (Strings{"UserEdited:A"}));
    } else {
      EXPECT_EQ(posts, 0);
      EXPECT_NE(Driver.ActiveForm<TIWEditUserForm>(), nullptr);
      // The clear text never entered the record, and the boxes forgot it.
      EXPECT_EQ(Model.Users->FieldByName("Password")->AsString(), StoredHash);
      EXPECT_EQ(Driver.ActiveForm<TIWEditUserForm>()->edPassword->Text(), "");
      EXPECT_EQ(Driver.ActiveForm<TIWEditUserForm>()->edVerify->Text(), "");
      Driver.Click("btCancel");
    }
    Model.Users->SetAfterPost(nullptr);
    const std::string hash = PasswordOfA();
    if (c.password.empty() || !c.message.empty()) {
      EXPECT_EQ(hash, StoredHash);
    } else {
      EXPECT_TRUE(TvexPasswordHasher::LooksLikeHash(hash));
      EXPECT_TRUE(Model.Manager->Hasher().Verify(hash, c.password));
    }
    StoredHash = hash;
  }
  EXPECT_TRUE(Model.Manager->Hasher().Verify(StoredHash, "new-password"));
}

TEST_F(EditPagesTest, TheStoredHashNeverReachesThePage) {
  FillUser();
  EditA();
  EXPECT_EQ(Driver.Html().find(StoredHash), std::string::npos);
  EXPECT_EQ(Driver.Html().find("$argon2id"), std::string::npos);
  EXPECT_NE(Driver.Html().find("A Full"), std::string::npos);  // the other fields do show
}

TEST_F(EditPagesTest, AnAddedUserWithAPasswordCanSignIn) {
  Open();
  Driver.Click("btAddUser");
  Driver.SetValue("edUserName", "erin");
  Driver.SetValue("edPassword", "erins-password");
  Driver.SetValue("edVerify", "erins-password");
  Driver.SetValue("cbEnabled", true);
  Driver.Click("cbOK");
  ASSERT_EQ(Events, (Strings{"UserAdded:erin"}));
  ASSERT_TRUE(Model.Users->Locate("UserName", TValue("erin")));
  EXPECT_NE(Model.Users->FieldByName("Password")->AsString(), "erins-password");
  EXPECT_TRUE(Model.Manager->Login("erin", "erins-password"));
}

TEST_F(EditPagesTest, AddGroupAppendsAnEmptyRecordAndRecordsWhy) {
  Model.Group("G");
  Open();
  Driver.Click("btAddGroup");
  ASSERT_NE(Driver.ActiveForm<TIWEditGroupForm>(), nullptr);
  EXPECT_EQ(Model.Groups->State(), dsInsert);
  EXPECT_TRUE(Model.Groups->FieldByName("GroupName")->IsNull());
  EXPECT_TRUE(Model.Groups->FieldByName("Description")->IsNull());
  auto* admin = dynamic_cast<TIWSecDlgForm*>(Driver.Application()->FormStack()[1]);
  ASSERT_NE(admin, nullptr);
  EXPECT_EQ(admin->GroupState(), groupAdd);
  auto* page = Driver.ActiveForm<TIWEditGroupForm>();
  EXPECT_EQ(page->edGroupName->DataField(), "GroupName");
  EXPECT_EQ(page->edGroupDescription->DataField(), "Description");
  EXPECT_EQ(page->dsGroups->DataSet(), Model.Groups);
}

// An account without a password can never sign in: the page says so while the record has none.
TEST_F(EditPagesTest, AnAccountWithoutAPasswordIsWarnedOf) {
  const std::string warning =
      "This account has no password, so it cannot sign in. Type a password above to set one.";
  struct Case {
    const char* what;
    const char* opener;
    bool warned;
  };
  FillUser();
  TSecurityModel::Row(Model.Users, {"B", "B Full", "", "0", "", "", "True"});  // no password
  const Case cases[] = {{"adding", "btAddUser", true},
                        {"editing A, who has one", "btEditUser", false},
                        {"editing B, who has none", "btEditUser", true}};
  int item = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    if (std::string(c.opener) == "btEditUser") Driver.ClickItem("tvUsers", item++ ? 2 : 0);
    Driver.Click(c.opener);
    auto* page = Driver.ActiveForm<TIWEditUserForm>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->lbNoPassword->Visible(), c.warned);
    EXPECT_EQ(Driver.Html().find(warning) != std::string::npos, c.warned);
    Driver.Click("btCancel");
  }
  // Setting one there ends the warning, and the account signs in.
  Open();
  Driver.ClickItem("tvUsers", 2);
  Driver.Click("btEditUser");
  Driver.SetValue("edPassword", "b-password");
  Driver.SetValue("edVerify", "b-password");
  Driver.Click("cbOK");
  ASSERT_FALSE(Driver.Refused());
  EXPECT_TRUE(Model.Manager->Login("B", "b-password"));
  Open();
  Driver.ClickItem("tvUsers", 2);
  Driver.Click("btEditUser");
  EXPECT_FALSE(Driver.ActiveForm<TIWEditUserForm>()->lbNoPassword->Visible());
}

TEST_F(EditPagesTest, TheMustChangeBoxShowsOnlyWhereTheRecordsHoldTheFlag) {
  FillUser();
  EditA();
  EXPECT_FALSE(Driver.ActiveForm<TIWEditUserForm>()->cbMustChange->Visible());
  EXPECT_EQ(Driver.Html().find("cbMustChange"), std::string::npos);
  Driver.Click("btCancel");

  Model.Manager->UserBindary()->SetMustChangePasswordField("MustChange");
  struct Case {
    const char* what;
    bool ticked;
  };
  for (const Case c : {Case{"ticked", true}, Case{"cleared", false}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kalvo::core::UserMustChangePassword(Model.Manager, "A"), !c.ticked);
    EditA();
    auto* page = Driver.ActiveForm<TIWEditUserForm>();
    ASSERT_TRUE(page->cbMustChange->Visible());
    Driver.SetValue("cbMustChange", c.ticked);
    Driver.Click("cbOK");
    ASSERT_FALSE(Driver.Refused());
    EXPECT_EQ(kalvo::core::UserMustChangePassword(Model.Manager, "A"), c.ticked);
  }
}

TEST_F(EditPagesTest, AUserAddedWithTheBoxTickedIsFlaggedOnceAdded) {
  Model.Manager->UserBindary()->SetMustChangePasswordField("MustChange");
  struct Case {
    const char* name;
    bool ticked;
  };
  for (const Case c : {Case{"flagged", true}, Case{"plain", false}}) {
    SCOPED_TRACE(c.name);
    Events.clear();
    Open();
    Driver.Click("btAddUser");
    Driver.SetValue("edUserName", c.name);
    Driver.SetValue("edPassword", "a handed-on password");
    Driver.SetValue("edVerify", "a handed-on password");
    Driver.SetValue("cbMustChange", c.ticked);
    Driver.Click("cbOK");
    ASSERT_FALSE(Driver.Refused());
    EXPECT_EQ(Driver.PageMessage(), "");
    EXPECT_EQ(Events, (Strings{std::string("UserAdded:") + c.name}));
    EXPECT_EQ(kalvo::core::UserMustChangePassword(Model.Manager, c.name), c.ticked);
  }
}
