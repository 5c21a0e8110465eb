// SPDX-License-Identifier: Apache-2.0
// The user edit page's "Enabled" box over an Enabled field kept as text: it shows what sign-in
// reads from the field, and a saved record keeps the spelling the field used.
#include <optional>

#include "tests/admin/ActionsFixture.h"

using Strings = std::vector<std::string>;

class EnabledFlagTest : public AdminActionsTest {
 protected:
  // The users table again, with the Enabled column as text.
  EnabledFlagTest() {
    auto* users = new TMemDataSet(Model.Owner());
    users->SetName("UsersWithTextFlags");
    for (const auto& [f, t] :
         std::vector<std::pair<std::string, TFieldType>>{{"UserName", ftString},
                                                         {"FullName", ftString},
                                                         {"Password", ftString},
                                                         {"AccessCount", ftInteger},
                                                         {"CreatedDate", ftDate},
                                                         {"CreatedTime", ftTime},
                                                         {"Enabled", ftString},
                                                         {"LastAccess", ftDate}})
      users->AddField(f, t);
    auto* source = new TDataSource(Model.Owner());
    source->SetDataSet(users);
    Model.Manager->UserBindary()->SetDataSource(source);
    Model.Users = users;
  }
  // A user whose Enabled field holds Held (nullopt: null).
  void UserWith(const std::optional<std::string>& Held) {
    Model.User("A");
    Model.Users->Open();
    Model.Users->First();
    Model.Users->Edit();
    if (Held)
      Model.Users->FieldByName("Enabled")->SetAsString(*Held);
    else
      Model.Users->FieldByName("Enabled")->Clear();
    Model.Users->Post();
  }
  // Whether the edit page shows its box ticked.
  bool BoxShownTicked() {
    const std::string html = Driver.Html();
    const std::size_t box = html.find("id=\"cbEnabled_box\"");
    EXPECT_NE(box, std::string::npos);
    const std::size_t end = html.find('>', box);
    return html.substr(box, end - box).find(" checked") != std::string::npos;
  }
  std::string StoredFlag() {
    Model.Users->First();
    const TField* f = Model.Users->FieldByName("Enabled");
    return f->IsNull() ? "(null)" : f->AsString();
  }
};

TEST_F(EnabledFlagTest, AnAddedUserIsShownEnabledAndStoredAsT) {
  Open();
  Driver.Click("btAddUser");
  ASSERT_NE(Driver.ActiveForm<TIWEditUserForm>(), nullptr);
  EXPECT_TRUE(BoxShownTicked());
  Driver.SetValue("edUserName", "carol");
  Driver.SetValue("cbEnabled", true);  // what the browser sends for the box as shown
  Driver.Click("cbOK");
  ASSERT_EQ(Driver.PageMessage(), "");
  EXPECT_EQ(StoredFlag(), "T");
}

// Shown ticked exactly for what sign-in reads as enabled (the same table is the core's, in
// tests/core); saved as shown, a field keeps its value; a changed box writes the other value of
// the field's own spelling.
TEST_F(EnabledFlagTest, TheBoxShowsTheCoresReadingAndKeepsTheFieldsSpelling) {
  struct Case {
    std::optional<std::string> held;
    bool shown;
    std::string keptAsShown, afterFlip;
  };
  const Case cases[] = {
      {"T", true, "T", "F"},
      {"t", true, "t", "f"},
      {"true", true, "true", "false"},
      {"TRUE", true, "TRUE", "FALSE"},
      {"Yes", true, "Yes", "No"},
      {"Y", true, "Y", "N"},
      {"1", true, "1", "0"},
      {"F", false, "F", "T"},
      {"false", false, "false", "true"},
      {"no", false, "no", "yes"},
      {"0", false, "0", "1"},
      {"", false, "", "true"},
      {"maybe", false, "maybe", "true"},
      {std::nullopt, false, "(null)", "true"},
  };
  for (const Case& c : cases) {
    for (bool flip : {false, true}) {
      SCOPED_TRACE((c.held ? "'" + *c.held + "'" : std::string("null")) +
                   (flip ? " flipped" : " as shown"));
      Model.Users->Open();
      while (Model.Users->RecordCount() > 0) Model.Users->Delete();
      UserWith(c.held);
      Open();
      Driver.ClickItem("tvUsers", 0);
      Driver.Click("btEditUser");
      ASSERT_NE(Driver.ActiveForm<TIWEditUserForm>(), nullptr);
      EXPECT_EQ(BoxShownTicked(), c.shown);
      Driver.SetValue("cbEnabled", flip ? !c.shown : c.shown);
      Driver.Click("cbOK");
      ASSERT_EQ(Driver.PageMessage(), "");
      EXPECT_EQ(StoredFlag(), flip ? c.afterFlip : c.keptAsShown);
    }
  }
}

// Integer and Boolean fields keep their own values too: 1/0 and true/false, never text.
TEST_F(AdminActionsTest, TheEnabledBoxWritesTheFieldsOwnTypeOfFlag) {
  Model.User("A");
  Open();
  Driver.ClickItem("tvUsers", 0);
  Driver.Click("btEditUser");
  Driver.SetValue("cbEnabled", true);
  Driver.Click("cbOK");
  ASSERT_EQ(Driver.PageMessage(), "");
  Model.Users->First();
  EXPECT_EQ(Model.Users->FieldByName("Enabled")->Value(), TValue(true));
}
