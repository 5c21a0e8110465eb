// SPDX-License-Identifier: Apache-2.0
// The design window driven by real key events (Qt's test library, offscreen): committing a
// property with Tab or Enter in a text row and with Enter in a drop-down row, as a developer
// types it. The rows that receive the keys are rebuilt by the very commit they deliver.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "apps/kalvo-design/DesignSession.h"
#include "apps/kalvo-design/DesignWindow.h"
#include "tests/apps/DesignFormTest.h"
#include <kalvo/core-contract/desktop/FormPolicyDlg.h>
#include <kalvo/platform/desktop/Desktop.h>
#include <kalvo/platform/desktop/FormPicture.h>
#include <kalvo/platform/desktop/Forms.h>
#include <kalvo/platform/desktop/TreeView.h>

namespace fs = std::filesystem;

namespace {

class DesignWindowKeysTest : public DesignFormTest {
 protected:
  // Shows the window, makes it the active one and puts the keyboard focus into the row.
  static QWidget* Focus(TDesignWindow& window, const std::string& row) {
    auto* control = dynamic_cast<TControl*>(window.Form().FindComponent(row));
    if (!control) return nullptr;
    QWidget* top = window.Form().Widget();
    QApplication::setActiveWindow(top);
    if (!QTest::qWaitForWindowActive(top)) return nullptr;
    QWidget* w = control->Widget();
    if (auto* box = qobject_cast<QComboBox*>(w)) w = box->lineEdit();
    w->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    return w->hasFocus() ? w : nullptr;
  }

  // Replaces the focused row's text by typing.
  static void Type(QWidget* w, const QString& text) {
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w, text);
  }

  static std::string Row(TDesignWindow& window, const std::string& path) {
    for (const auto& [p, v] : window.InspectorRows())
      if (p == path) return v;
    return "(no row " + path + ")";
  }

  // The name of the window's control that holds the keyboard focus, empty when none does.
  static std::string FocusedRow(TDesignWindow& window) {
    for (int i = 0; i < window.Form().ComponentCount(); ++i)
      if (auto* c = dynamic_cast<TControl*>(window.Form().Components(i)); c && c->Focused())
        return c->Name();
    return {};
  }
};

struct TKeyCase {
  const char* Name;
  const char* Row;   // the row's control
  const char* Path;  // its property
  const char* Typed;
  Qt::Key Commit;
  const char* Expected;  // what the rebuilt row shows
};

TEST_F(DesignWindowKeysTest, KeyboardCommitsRebuildTheInspectorWithoutHarm) {
  const TKeyCase cases[] = {
      {"Tab in a text row", "row_Caption", "Caption", "Sign in", Qt::Key_Tab, "Sign in"},
      {"Enter in a text row", "row_Caption", "Caption", "Enter here", Qt::Key_Return, "Enter here"},
      {"Enter in a drop-down row", "row_Visible", "Visible", "False", Qt::Key_Return, "False"},
      {"Tab after Enter in a text row", "row_Hint", "Hint", "a hint", Qt::Key_Return, "a hint"},
  };
  TDesignSession session(form.string(), {});
  TDesignWindow window(session);
  window.Form().Show();
  window.SelectComponent("btSecurity");
  for (const TKeyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QWidget* w = Focus(window, c.Row);
    ASSERT_NE(w, nullptr) << "no focus in " << c.Row;
    Type(w, QString::fromUtf8(c.Typed));
    QTest::keyClick(w, c.Commit);
    QApplication::processEvents();
    // A Tab after an Enter leaves the (already committed, rebuilt) row once more.
    if (std::string(c.Name).find("Tab after") == 0) {
      ASSERT_NE(QApplication::focusWidget(), nullptr);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QApplication::processEvents();
    }
    EXPECT_EQ(Row(window, c.Path), c.Expected);
    EXPECT_TRUE(session.Designer().IsModified());
    EXPECT_EQ(window.Selected(), session.Find("btSecurity"));
    // The keyboard stays in the inspector: on the row Tab moved to, or the one Enter committed.
    const std::string focused = FocusedRow(window);
    if (c.Commit == Qt::Key_Tab || std::string(c.Name).find("Tab after") == 0)
      EXPECT_TRUE(focused.rfind("row_", 0) == 0 && focused != c.Row) << focused;
    else
      EXPECT_EQ(focused, c.Row);
  }
}

// Makes a change the way a developer does: types a caption and presses Enter.
void ChangeCaption(TDesignWindow& window, const char* text) {
  window.SelectComponent("btSecurity");
  auto* row = dynamic_cast<TControl*>(window.Form().FindComponent("row_Caption"));
  ASSERT_NE(row, nullptr);
  QWidget* top = window.Form().Widget();
  QApplication::setActiveWindow(top);
  ASSERT_TRUE(QTest::qWaitForWindowActive(top));
  row->Widget()->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(row->Widget(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(row->Widget(), QString::fromUtf8(text));
  QTest::keyClick(row->Widget(), Qt::Key_Return);
  QApplication::processEvents();
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct TCloseCase {
  const char* Name;
  const char* Button;  // pressed in the question
  bool Closed;
  bool Saved;
};

TEST_F(DesignWindowKeysTest, EscWithUnsavedChangesAsksSaveDiscardOrCancel) {
  const TCloseCase cases[] = {
      {"Cancel keeps the window and the changes", "btnCancel", false, false},
      {"Discard closes without writing", "btnDiscard", true, false},
      {"Save writes, then closes", "btnSave", true, true},
  };
  const std::string original = ReadAll(form);
  for (const TCloseCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::ofstream(form, std::ios::binary | std::ios::trunc) << original;
    TDesignSession session(form.string(), {});
    TDesignWindow window(session);
    window.Form().Show();
    ChangeCaption(window, "Settings");
    ASSERT_TRUE(session.Designer().IsModified());
    std::string asked;
    SetModalHook([&](TForm& f) {
      if (auto* l = dynamic_cast<TLabel*>(f.FindComponent("lbMessage"))) asked = l->Caption();
      dynamic_cast<TButton*>(f.FindComponent(c.Button))->Click();
      return mrNone;
    });
    QTest::keyClick(window.Form().Widget(), Qt::Key_Escape);
    SetModalHook({});
    EXPECT_EQ(asked, "Save the changes to " + form.string() + "?");
    EXPECT_EQ(window.Form().Showing(), !c.Closed);
    EXPECT_EQ(ReadAll(form).find("Caption = 'Settings'") != std::string::npos, c.Saved);
    // Whatever is left unsaved goes without a question to a person.
    SetModalHook([](TForm&) { return mrNo; });
    window.Form().Close();
    SetModalHook({});
    EXPECT_FALSE(window.Form().Showing());
  }
}

TEST_F(DesignWindowKeysTest, FileExitAsksAndCtrlSSaves) {
  const std::string original = ReadAll(form);
  TDesignSession session(form.string(), {});
  TDesignWindow window(session);
  window.Form().Show();
  ChangeCaption(window, "Settings");
  int asked = 0;
  SetModalHook([&](TForm& f) {
    ++asked;
    return f.Name() == "MessageDlg" ? mrCancel : mrOk;
  });
  TMenuItem* file = window.Form().Menu()->Items()->Items(0);
  file->Items(file->Count() - 1)->Click();  // File/Exit
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(window.Form().Showing());

  // The question took the focus; back at the window, the developer saves by key.
  QApplication::setActiveWindow(window.Form().Widget());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.Form().Widget()));
  QTest::keyClick(window.Form().Widget(), Qt::Key_S, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_FALSE(session.Designer().IsModified());
  EXPECT_NE(ReadAll(form).find("Caption = 'Settings'"), std::string::npos);
  EXPECT_EQ(window.Status(), "Saved " + form.string());
  file->Items(file->Count() - 1)->Click();  // nothing unsaved: no question
  SetModalHook({});
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(window.Form().Showing());
  EXPECT_TRUE(ReadAll(form) != original);
}

TEST_F(DesignWindowKeysTest, LongNamesInTheComponentsListScrollInsteadOfBeingCutOff) {
  const std::string name(70, 'x');
  std::string text = ReadAll(form);
  const std::string from = "object btChangePassword:";
  text.replace(text.find(from), from.size(), "object " + name + ":");
  std::ofstream(form, std::ios::binary | std::ios::trunc) << text;
  TDesignSession session(form.string(), {});
  TDesignWindow window(session);
  window.Form().Show();
  QApplication::processEvents();
  auto* tree = qobject_cast<QTreeWidget*>(
      dynamic_cast<TControl*>(window.Form().FindComponent("tvComponents"))->Widget());
  ASSERT_NE(tree, nullptr);
  const auto found = tree->findItems(QString::fromStdString(name + ": TIWButton"),
                                     Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(found.size(), 1);
  const int needed = tree->visualItemRect(found[0]).left() +
                     tree->fontMetrics().horizontalAdvance(found[0]->text(0));
  EXPECT_GE(tree->header()->sectionSize(0) - tree->header()->offset(), needed);
  EXPECT_GT(needed, tree->viewport()->width());
  EXPECT_GT(tree->horizontalScrollBar()->maximum(), 0);
}

const TPictureItem* PictureItem(TDesignWindow& window, const std::string& name) {
  for (const TPictureItem& i : window.Picture().Items())
    if (i.Name == name) return &i;
  return nullptr;
}

QImage Drawn(TDesignWindow& window) { return window.Picture().Widget()->grab().toImage(); }

TEST_F(DesignWindowKeysTest, APropertyChangeShowsInThePictureOfTheForm) {
  TDesignSession session(form.string(), {});
  TDesignWindow window(session);
  window.Form().Show();
  QApplication::processEvents();
  const TPictureItem* button = PictureItem(window, "btSecurity");
  ASSERT_NE(button, nullptr);
  // On the form through its region (IWRegion1 at 24, 40), drawn as a button with its caption.
  EXPECT_EQ(button->Left, 24 + 16);
  EXPECT_EQ(button->Top, 40 + 100);
  EXPECT_EQ(button->Kind, TPictureKind::Button);
  EXPECT_EQ(button->Text, "Security Settings");
  ASSERT_NE(PictureItem(window, "tbUsers"), nullptr);
  EXPECT_TRUE(PictureItem(window, "tbUsers")->Tile);
  const QImage before = Drawn(window);

  ChangeCaption(window, "Settings");
  EXPECT_EQ(PictureItem(window, "btSecurity")->Text, "Settings");
  EXPECT_TRUE(PictureItem(window, "btSecurity")->Selected);
  const QImage after = Drawn(window);
  EXPECT_NE(before, after);

  // A click on the picture selects what it shows there.
  const std::vector<int> r = window.Picture().DrawnRect(*PictureItem(window, "btSignOut"));
  QTest::mouseClick(window.Picture().Widget(), Qt::LeftButton, {},
                    QPoint(r[0] + r[2] / 2, r[1] + r[3] / 2));
  EXPECT_EQ(window.Selected(), session.Find("btSignOut"));
  session.Designer().ClearModified();
}

TEST_F(DesignWindowKeysTest, AComponentPlacedFromThePaletteAndOneRemoved) {
  {
    TDesignSession session(form.string(), {});
    TDesignWindow window(session);
    window.Form().Show();
    auto* palette = dynamic_cast<TTreeView*>(window.Form().FindComponent("tvPalette"));
    ASSERT_NE(palette, nullptr);
    TTreeNode* button = nullptr;
    for (int i = 0; i < palette->Items()->Count(); ++i)
      if (palette->Items()->Item(i)->Text() == "TIWButton") button = palette->Items()->Item(i);
    ASSERT_NE(button, nullptr);
    palette->Select(button);
    dynamic_cast<TButton*>(window.Form().FindComponent("btPlace"))->Click();
    ASSERT_NE(window.Selected(), nullptr);
    EXPECT_EQ(window.Selected()->Name(), "IWButton1");
    EXPECT_EQ(window.Status(), "Placed IWButton1 (TIWButton)");
    ASSERT_NE(PictureItem(window, "IWButton1"), nullptr);
    EXPECT_EQ(PictureItem(window, "IWButton1")->Kind, TPictureKind::Button);
    window.SelectComponent("IWButton1");
    auto* caption = dynamic_cast<TEdit*>(window.Form().FindComponent("row_Caption"));
    ASSERT_NE(caption, nullptr);
    caption->SetText("Reports");
    caption->OnExit()(caption);
    QApplication::processEvents();

    window.SelectComponent("lbHint");
    dynamic_cast<TButton*>(window.Form().FindComponent("btRemove"))->Click();
    EXPECT_EQ(window.Status(), "Removed lbHint");
    EXPECT_EQ(window.Selected(), nullptr);
    EXPECT_EQ(PictureItem(window, "lbHint"), nullptr);
    EXPECT_THROW(session.Find("lbHint"), Exception);
    EXPECT_TRUE(window.Save());
  }
  const std::string saved = ReadAll(form);
  EXPECT_EQ(saved.find("lbHint"), std::string::npos);
  EXPECT_NE(saved.find("  object IWButton1: TIWButton\n    Left = 16\n    Top = 16\n"
                       "    Width = 120\n    Height = 25\n    Caption = 'Reports'\n  end\nend\n"),
            std::string::npos);
  // Everything else stays as the file had it.
  EXPECT_NE(saved.find("    Color = $F8E4D5\n"), std::string::npos);
}

TEST(PolicyDesignerKeysTest, EnterInThePolicyNameBoxDoesNotPressOK) {
  TfrmFormPolicy dialog(nullptr);
  int result = -1;
  std::string typed;
  SetModalHook([&](TForm& f) {
    auto& d = dynamic_cast<TfrmFormPolicy&>(f);
    QApplication::setActiveWindow(d.Widget());
    EXPECT_TRUE(QTest::qWaitForWindowActive(d.Widget()));
    QWidget* box = d.edPolicyName->Widget();
    box->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(box, "Editors");
    QTest::keyClick(box, Qt::Key_Return);
    result = d.ModalResult();
    typed = d.edPolicyName->Text();
    return mrCancel;
  });
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  SetModalHook({});
  EXPECT_EQ(result, mrNone);  // OK, the default button, was not pressed
  EXPECT_EQ(typed, "Editors");
}

}  // namespace
