// The design window driven by real key events (Qt's test library, offscreen): committing a
// property with Tab or Enter in a text row and with Enter in a drop-down row, as a developer
// types it. The rows that receive the keys are rebuilt by the very commit they deliver.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "apps/kalvo-design/DesignSession.h"
#include "apps/kalvo-design/DesignWindow.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/Forms.h"

namespace fs = std::filesystem;

namespace {

class DesignWindowKeysTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterDesignHost();
    dir =
        fs::temp_directory_path() / ("kalvo-design-keys-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    const char* src = std::getenv("KALVO_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    form = dir / "TDemoMainForm.form";
    fs::copy_file(fs::path(src) / "apps/demo/forms/TDemoMainForm.form", form);
  }
  void TearDown() override { fs::remove_all(dir); }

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

  fs::path dir, form;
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
  window.Form().Close();
  QApplication::processEvents();
}

}  // namespace
