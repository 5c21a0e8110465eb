// SPDX-License-Identifier: Apache-2.0
// The design tool's session and window on the demo's main form, offscreen: the inspector shows
// the registered editors' texts, and a form file goes through open, edit and save keeping every
// line that no editor changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "apps/kalvo-design/DesignSession.h"
#include "apps/kalvo-design/DesignWindow.h"
#include "tests/apps/DesignFormTest.h"
#include <kalvo/core-contract/Schema.h>
#include <kalvo/platform/db/SqlConnection.h>
#include <kalvo/platform/desktop/Desktop.h>
#include <kalvo/platform/desktop/Forms.h>
#include <kalvo/platform/ide/Registry.h>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class DesignToolTest : public DesignFormTest {
 protected:
  void SetUp() override {
    DesignFormTest::SetUp();
    if (HasFatalFailure()) return;
    original = ReadAll(form);
    db = (dir / "security.db").string();
    TSQLConnection c(nullptr);
    c.SetConnectionString(db);
    kalvo::core::CreateSecuritySchema(&c);
  }
  std::string original, db;
};

std::string ValueOf(const std::vector<std::pair<std::string, std::string>>& rows,
                    const std::string& path) {
  for (const auto& [p, v] : rows)
    if (p == path) return v;
  return "(no row " + path + ")";
}

TEST_F(DesignToolTest, InspectorShowsWhatTheRegisteredEditorsShow) {
  TDesignSession session(form.string(), {"sqlite", db});
  TDesignWindow window(session);
  window.SelectComponent("SecurityManager");
  auto rows = window.InspectorRows();
  EXPECT_EQ(ValueOf(rows, "Version"), "2.4.2.2");
  EXPECT_EQ(ValueOf(rows, "UserBindary"), "(TvexUserBindary)");
  EXPECT_EQ(ValueOf(rows, "UserBindary.UserNameField"), "user_name");
  EXPECT_EQ(ValueOf(rows, "UserBindary.DataSource"), "dsUsers");
  EXPECT_EQ(ValueOf(rows, "GroupBindary.GroupMembershipBindary.GroupNameField"), "group_name");
  window.SelectComponent("btSecurity");
  EXPECT_EQ(ValueOf(window.InspectorRows(), "OnClick"), "btSecurityClick");
  EXPECT_THROW(window.SelectComponent("Nobody"), Exception);
}

TEST_F(DesignToolTest, SaveWritesOnlyWhenModifiedAndKeepsEveryOtherLine) {
  {
    TDesignSession session(form.string(), {"sqlite", db});
    TDesignWindow window(session);
    EXPECT_FALSE(window.Save());
    EXPECT_EQ(window.Status(), "No changes to save");
    EXPECT_EQ(ReadAll(form), original);

    auto e = CreatePropertyEditor(DesignRegistry(), &session.Designer(),
                                  {session.Find("SecurityManager")}, "UserBindary.FullNameField");
    std::vector<std::string> fields;
    e->GetValues([&](const std::string& v) { fields.push_back(v); });
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ(fields[1], "user_name");  // from the real table, in column order
    e->SetValue("users.display_name");
    EXPECT_TRUE(session.Designer().IsModified());
    EXPECT_TRUE(window.Save());
    EXPECT_EQ(window.Status(), "Saved " + form.string());
  }
  std::string expected = original;
  const std::string from = "UserBindary.FullNameField = 'full_name'";
  expected.replace(expected.find(from), from.size(), "UserBindary.FullNameField = 'display_name'");
  EXPECT_EQ(ReadAll(form), expected);
  // The chosen database stays the session's: the file still has its own connection settings.
  EXPECT_EQ(ReadAll(form).find(db), std::string::npos);

  TDesignSession reopened(form.string(), {});
  auto e = CreatePropertyEditor(DesignRegistry(), &reopened.Designer(),
                                {reopened.Find("SecurityManager")}, "UserBindary.FullNameField");
  EXPECT_EQ(e->GetValue(), "display_name");
  EXPECT_EQ(reopened.RootClassName(), "TDemoMainForm");
}

TEST_F(DesignToolTest, InspectorRowsWorkThroughTheirEditors) {
  TDesignSession session(form.string(), {"sqlite", db});
  TDesignWindow window(session);
  window.SelectComponent("SecurityManager");
  auto* combo =
      dynamic_cast<TComboBox*>(window.Form().FindComponent("row_UserBindary_FullNameField"));
  ASSERT_NE(combo, nullptr);
  // The drop-down holds the user table's columns, sorted for display.
  std::vector<std::string> items = combo->Items()->Items();
  EXPECT_TRUE(std::is_sorted(items.begin(), items.end()));
  EXPECT_NE(std::find(items.begin(), items.end(), "full_name"), items.end());
  combo->SetText("users.alias");
  combo->OnSelect()(combo);
  TDesktopApplication::Instance()->ProcessEvents();  // the rows rebuild after the event
  EXPECT_TRUE(session.Designer().IsModified());
  EXPECT_EQ(ValueOf(window.InspectorRows(), "UserBindary.FullNameField"), "alias");

  // Version: a plain text row with an ellipsis that opens the about box.
  EXPECT_NE(dynamic_cast<TEdit*>(window.Form().FindComponent("row_Version")), nullptr);
  auto* ellipsis = dynamic_cast<TButton*>(window.Form().FindComponent("edit_Version"));
  ASSERT_NE(ellipsis, nullptr);
  std::string shown;
  SetModalHook([&](TForm& f) {
    shown = f.Caption();
    return mrOk;
  });
  ellipsis->Click();
  SetModalHook({});
  EXPECT_EQ(shown, "About Kalvo IW Security");
  EXPECT_EQ(window.Form().FindComponent("row_UserBindary_Nope"), nullptr);
}

TEST_F(DesignToolTest, AnEditorErrorInTheWindowIsShownAndChangesNothing) {
  TDesignSession session(form.string(), {"sqlite", db});
  TDesignWindow window(session);
  window.SelectComponent("SecurityManager");
  auto* source =
      dynamic_cast<TComboBox*>(window.Form().FindComponent("row_UserBindary_DataSource"));
  ASSERT_NE(source, nullptr);
  std::string message;
  SetModalHook([&](TForm& f) {
    if (auto* l = dynamic_cast<TLabel*>(f.FindComponent("lbMessage"))) message = l->Caption();
    return mrOk;
  });
  source->SetText("dsNobody");
  source->OnSelect()(source);
  SetModalHook({});
  TDesktopApplication::Instance()->ProcessEvents();
  EXPECT_EQ(message, "Invalid property value: 'dsNobody' names no TDataSource of the form");
  EXPECT_EQ(window.Status(), message);
  EXPECT_FALSE(session.Designer().IsModified());
  EXPECT_EQ(ValueOf(window.InspectorRows(), "UserBindary.DataSource"), "dsUsers");
}

TEST_F(DesignToolTest, AFormFileThatDoesNotReadNamesFileAndLine) {
  std::ofstream(dir / "bad.form") << "object X: TX\n  object Y: TNope\n  end\nend\n";
  try {
    TDesignSession session((dir / "bad.form").string(), {});
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), (dir / "bad.form").string() + "(2): Class TNope not found");
  }
}

}  // namespace
