// SPDX-License-Identifier: Apache-2.0
// What the administration page tells its user: the status line after each change, questions that
// name what a removal takes, a filter that shows a match's children and keeps a change in view,
// and buttons that follow the highlight through a rebuild.
#include <nlohmann/json.hpp>
#include <tuple>

#include "tests/admin/AdminFixture.h"
#include <kalvo/admin/internal/ControlCaptions.h>
#include <kalvo/admin/internal/Feedback.h>
#include <kalvo/admin/internal/TreeFilter.h>
#include <kalvo/admin/internal/TreeItems.h>
#include <kalvo/admin/internal/uIWAuditLogForm.h>

using Strings = std::vector<std::string>;

namespace {

// The captions a tree shows (not filtered out), in list order.
Strings ShownItems(const TIWTreeView* tree) {
  Strings out;
  for (int i = 0; i < tree->Count(); ++i)
    if (!tree->Items(i)->FilteredOut()) out.push_back(kalvo::admin::PlainCaption(tree->Items(i)));
  return out;
}

// The index of the item captioned Caption under the top-level item Parent ("" for a top-level
// item), -1 when none.
int IndexOf(const TIWTreeView* tree, const std::string& Parent, const std::string& Caption) {
  for (int i = 0; i < tree->Count(); ++i) {
    const TIWTreeViewItem* item = tree->Items(i);
    const std::string parent = item->Parent() ? kalvo::admin::PlainCaption(item->Parent()) : "";
    if (parent == Parent && kalvo::admin::PlainCaption(item) == Caption) return i;
  }
  return -1;
}

// The text of the answer's status operation, "" when it has none.
std::string StatusOf(const nlohmann::json& answer) {
  for (const auto& op : answer["ops"])
    if (op["op"] == "status") return op["text"];
  return "";
}

}  // namespace

TEST_F(AdminPageTest, EachChangeSaysWhatHappenedInTheStatusLine) {
  Model.User("bob");
  Model.User("carol");
  Model.Perm("Adjust Stock");
  Model.Group("Sales");
  Open();
  const struct {
    const char* What;
    int Tab;
    // tree items, in order: the tree, the item's parent ("" for none) and its caption
    std::vector<std::tuple<const char*, const char*, const char*>> Clicks;
    const char* Button;
    const char* Status;
  } steps[] = {
      {"grant",
       0,
       {{"tvUsers", "", "bob"}, {"tvPermissions", "", "Adjust Stock"}},
       "btAddPermisson",
       "Granted Adjust Stock to bob."},
      {"revoke",
       0,
       {{"tvUsers", "bob", "Adjust Stock"}},
       "btRemovePermission",
       "Removed Adjust Stock from bob."},
      {"group grant",
       1,
       {{"tvGroups", "", "Sales"}, {"tvPermGroups", "", "Adjust Stock"}},
       "btAddPermGroup",
       "Granted Adjust Stock to Sales."},
      {"group revoke",
       1,
       {{"tvGroups", "Sales", "Adjust Stock"}},
       "btRemovePermGroup",
       "Removed Adjust Stock from Sales."},
      {"membership",
       2,
       {{"tvGroupMembers", "", "Sales"}, {"tvUserMembers", "", "bob"}},
       "btAddPermMembers",
       "Added bob to Sales."},
      {"leaving",
       2,
       {{"tvGroupMembers", "Sales", "bob"}},
       "btRemovePermMembers",
       "Removed bob from Sales."},
      {"user removed", 0, {{"tvUsers", "", "carol"}}, "btRemove", "Removed the user carol."},
      {"group removed",
       1,
       {{"tvGroups", "", "Sales"}},
       "btRemoveGroup",
       "Removed the group Sales."},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.What);
    Driver.SelectTab("tabPermissions", s.Tab);
    for (const auto& [tree, parent, caption] : s.Clicks) {
      const int index = IndexOf(Driver.Control<TIWTreeView>(tree), parent, caption);
      ASSERT_GE(index, 0) << tree << " " << caption;
      Driver.ClickItem(tree, index);
    }
    const nlohmann::json answer = Driver.Click(s.Button);
    EXPECT_FALSE(Driver.Refused());
    EXPECT_EQ(StatusOf(answer), s.Status);
  }
  // An event that changes nothing says nothing.
  EXPECT_EQ(StatusOf(Driver.ClickItem("tvUsers", 0)), "");
}

TEST_F(AdminPageTest, TheStatusLineIsALiveRegionOutsideTheForm) {
  Open();
  const std::string page = Driver.Render();
  const auto line = page.find(
      "<div id=\"IWStatus\" class=\"iw-status\" role=\"status\" aria-live=\"polite\"></div>");
  ASSERT_NE(line, std::string::npos);
  EXPECT_LT(line, page.find("<main id=\"IWForm\""));
  EXPECT_NE(page.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
            std::string::npos);
}

TEST_F(AdminPageTest, RemovalQuestionsNameWhatTheyRemove) {
  Model.User("carol");
  Model.User("say \"hi\"");
  Model.Grant("carol", "Adjust Stock");
  Model.Perm("Adjust Stock");
  Model.Group("Sales");
  Model.Member("carol", "Sales");
  Model.GroupGrant("Sales", "Ship");
  Open();
  const struct {
    int Tab;
    const char* Tree;
    int Index;
    const char* Button;
    const char* Question;
  } cases[] = {
      {0, "tvUsers", 0, "btRemove", "Remove the user carol?"},
      {0, "tvUsers", 1, "btRemovePermission", "Remove Adjust Stock from carol?"},
      {0, "tvUsers", 2, "btRemove", "Remove the user say \"hi\"?"},
      {1, "tvGroups", 0, "btRemoveGroup", "Remove the group Sales?"},
      {1, "tvGroups", 1, "btRemovePermGroup", "Remove Ship from Sales?"},
      {2, "tvGroupMembers", 1, "btRemovePermMembers", "Remove carol from Sales?"},
      {2, "tvUserMembers", 0, "btRemoveMembers", "Remove the user carol?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Question);
    Driver.SelectTab("tabPermissions", c.Tab);
    Driver.ClickItem(c.Tree, c.Index);
    std::string question;
    ASSERT_TRUE(
        ParseConfirmScript(Driver.Control<TIWButton>(c.Button)->ScriptEvent("onClick"), question));
    EXPECT_EQ(question, c.Question);
  }
}

TEST(ConfirmScriptTest, AnyNameReadsBackExactly) {
  for (const std::string name : {"plain", "quote \" and 'single'", "back\\slash", "tab\there",
                                 "new\nline", "</script>", "Ünïcødé"}) {
    SCOPED_TRACE(name);
    std::string back;
    ASSERT_TRUE(ParseConfirmScript(kalvo::admin::ConfirmScript(name), back));
    EXPECT_EQ(back, name);
    EXPECT_EQ(kalvo::admin::ConfirmScript(name).find('\n'), std::string::npos);
  }
}

TEST(TreeFilterChildrenTest, AMatchShowsItsChildrenAndKeptItemsStayInView) {
  TIWTreeView tree(nullptr);
  tree.SetName("t");
  TIWTreeViewItem* sales = kalvo::admin::BuildItem(&tree, nullptr, "Sales", "", true);
  kalvo::admin::BuildItem(&tree, sales, "bob", "", false);
  kalvo::admin::BuildItem(&tree, sales, "carol", "", false);
  TIWTreeViewItem* ops = kalvo::admin::BuildItem(&tree, nullptr, "Ops", "", true);
  kalvo::admin::BuildItem(&tree, ops, "ivan", "", false);
  const struct {
    const char* Text;
    std::vector<kalvo::admin::TKeptItem> Kept;
    Strings Shown;
  } cases[] = {
      {"sales", {}, {"Sales", "bob", "carol"}},
      {"iv", {}, {"Ops", "ivan"}},  // a child's match brings its parent, not its siblings
      {"o", {}, {"Sales", "bob", "carol", "Ops", "ivan"}},
      {"zz", {}, {}},
      {"iv", {{"Sales", "carol"}}, {"Sales", "carol", "Ops", "ivan"}},
      {"iv", {{"", "Sales"}}, {"Sales", "Ops", "ivan"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    kalvo::admin::FilterTree(&tree, c.Text, c.Kept);
    EXPECT_EQ(ShownItems(&tree), c.Shown);
  }
}

TEST_F(AdminPageTest, AGrantStaysInViewUnderAFilterThatDoesNotMatchIt) {
  Model.User("bob");
  Model.Grant("bob", "Adjust Stock");
  Model.Perm("Adjust Stock");
  Model.Perm("Ship");
  Open();
  // "adj" shows bob for his permission only; Ship, granted now, matches nothing.
  Driver.KeyUp("edFilterUsers", "adj");
  EXPECT_EQ(ShownItems(Page()->tvUsers), (Strings{"bob", "Adjust Stock"}));
  Driver.ClickItem("tvUsers", 0);
  Driver.ClickItem("tvPermissions", 1);
  Driver.Click("btAddPermisson");
  EXPECT_EQ(ShownItems(Page()->tvUsers), (Strings{"bob", "Adjust Stock", "Ship"}));
  Driver.Render();
  EXPECT_EQ(ShownItems(Page()->tvUsers), (Strings{"bob", "Adjust Stock", "Ship"}));
  // Another filter is another view: what was kept for the old one is not.
  Driver.KeyUp("edFilterUsers", "adju");
  EXPECT_EQ(ShownItems(Page()->tvUsers), (Strings{"bob", "Adjust Stock"}));
}

TEST_F(AdminPageTest, AfterARebuildTheButtonsFollowWhatIsHighlighted) {
  Model.User("bob");
  Model.User("carol");
  Open();
  Driver.ClickItem("tvUsers", 0);
  EXPECT_TRUE(Page()->btEditUser->Enabled());
  // A rebuild (as after an edit page's OK) makes the items afresh: the user the index still
  // names shows highlighted again, and Edit User acts on what the user sees.
  Driver.Run([&] { Page()->RefreshUsers(); });
  Driver.Render();
  EXPECT_TRUE(kalvo::web::IsHighlighted(Page()->tvUsers->Items(0)));
  EXPECT_FALSE(kalvo::web::IsHighlighted(Page()->tvUsers->Items(1)));
  EXPECT_TRUE(Page()->btEditUser->Enabled());
  // When the record went, nothing is highlighted and nothing is offered for it.
  Model.Users->First();
  Model.Users->Delete();
  Driver.Run([&] { Page()->RefreshUsers(); });
  Driver.Render();
  EXPECT_EQ(ShownItems(Page()->tvUsers), (Strings{"carol"}));
  EXPECT_FALSE(kalvo::web::IsHighlighted(Page()->tvUsers->Items(0)));
  EXPECT_FALSE(Page()->btEditUser->Enabled());
  EXPECT_FALSE(Page()->btUserRights->Enabled());
  Driver.Click("btEditUser");
  EXPECT_TRUE(Driver.Refused());
}

TEST(ControlCaptionsTest, ALayoutsCaptionsAreReadByControlName) {
  const char* text =
      "object F: TF\n"
      "  Caption = 'the form'\n"
      "  object btSave: TIWButton\n"
      "    Left = 1\n"
      "    Caption = 'Save'\n"
      "    OnClick = btSaveClick\n"
      "  end\n"
      "  object rg: TIWRegion\n"
      "    object lbIt: TIWLabel\n"
      "      Caption = 'It''s '#8220'here'#8221\n"
      "    end\n"
      "    Hint = 'no caption of its own'\n"
      "  end\n"
      "  object edName: TIWEdit\n"
      "    Text = 'Caption = ''no'''\n"
      "  end\n"
      "  object lbOdd: TIWLabel\n"
      "    Caption = 'cut' +\n"
      "      ' over lines'\n"
      "  end\n"
      "end\n";
  const auto captions = kalvo::admin::CaptionsInFormText(text);
  EXPECT_EQ(captions,
            (std::map<std::string, std::string>{
                {"F", "the form"}, {"btSave", "Save"}, {"lbIt", "It's \u201chere\u201d"}}));
  const struct {
    const char* Name;
    const char* Shown;
  } cases[] = {{"btSave", "Save (btSave)"}, {"edName", "edName"}, {"gone", "gone"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(kalvo::admin::NamedControl(captions, c.Name), c.Shown);
  }
  // The pages' own layouts are embedded under their class names.
  EXPECT_EQ(kalvo::admin::ControlCaptions("IWSecDlgForm").at("btAddPermisson"), "Add Permission");
  EXPECT_TRUE(kalvo::admin::ControlCaptions("NoSuchForm").empty());
}

TEST(AuditTableTest, CellsAreTextAndTheDownloadCannotRunFormulas) {
  const struct {
    std::vector<std::string> Cells;
    const char* Line;
  } lines[] = {
      {{"2027-01-02 10:00:00", "admin", "user added", "bob", ""},
       "2027-01-02 10:00:00,admin,user added,bob,\r\n"},
      {{"a,b", "say \"hi\"", "two\nlines"}, "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\"\r\n"},
      // A name typed at the sign-in that a spreadsheet would run.
      {{"=HYPERLINK(\"x\")", "+1", "-1", "@SUM(A1)", "\tx", "plain=text"},
       "\"'=HYPERLINK(\"\"x\"\")\",'+1,'-1,'@SUM(A1),'\tx,plain=text\r\n"},
  };
  for (const auto& l : lines) {
    SCOPED_TRACE(l.Line);
    EXPECT_EQ(kalvo::admin::CsvLine(l.Cells), l.Line);
  }
  const std::pair<const char*, const char*> details[] = {
      {"", ""},
      {"{}", ""},
      {"{\"permission\":\"Adjust Stock\",\"to\":\"user\"}", "permission: Adjust Stock, to: user"},
      {"{\"failed\":3,\"names\":[\"a\",\"b\"]}", "failed: 3, names: [\"a\",\"b\"]"},
      {"not json", "not json"},
  };
  for (const auto& [json, text] : details) {
    SCOPED_TRACE(json);
    EXPECT_EQ(kalvo::admin::DetailsText(json), text);
  }
  const std::pair<long long, const char*> numbers[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {9312, "9,312"}, {1234567, "1,234,567"}};
  for (const auto& [n, text] : numbers) EXPECT_EQ(kalvo::admin::GroupedNumber(n), text);
}
