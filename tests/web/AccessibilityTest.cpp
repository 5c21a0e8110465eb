// SPDX-License-Identifier: Apache-2.0
// What the framework renders for keyboard and screen-reader users: captions linked to their
// fields, the Tab order as document order without positive tab indices, trees and tabs with their
// roles and one Tab stop, default and cancel buttons, live messages, the landmark and heading.
#include <gtest/gtest.h>

#include <regex>

#include "tests/web/Gallery.h"
#include <kalvo/platform/web/TestDriver.h>
#include <kalvo/platform/web/server/RenderContext.h>

namespace {

std::string Render(TIWControl& c, TIWRenderContext& ctx) {
  std::string out;
  c.Render(ctx, out);
  return out;
}

// The ids of the elements in document order that are one of `names`.
std::vector<std::string> IdsInOrder(const std::string& html,
                                    const std::vector<std::string>& names) {
  std::vector<std::string> order;
  std::regex id("id=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), id); it != std::sregex_iterator();
       ++it)
    if (std::find(names.begin(), names.end(), (*it)[1].str()) != names.end())
      order.push_back((*it)[1].str());
  return order;
}

TEST(TabOrderTest, ControlsWithATabOrderTakeTheirPlacesInThatOrder) {
  struct Case {
    const char* what;
    std::vector<int> tabOrders;  // of controls c0, c1, ... in creation order
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"none set: creation order", {-1, -1, -1}, {"c0", "c1", "c2"}},
      {"all set: by tab order", {2, 0, 1}, {"c1", "c2", "c0"}},
      // The captions (-1) keep their places; only the fields move among the places they hold.
      {"mixed: the others stay", {-1, 3, -1, 1, -1, 2}, {"c0", "c3", "c2", "c5", "c4", "c1"}},
      {"equal: creation order among them", {1, 0, 1, 0}, {"c1", "c3", "c0", "c2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TIWRegion region(nullptr);
    region.SetName("rg");
    std::vector<std::unique_ptr<TIWButton>> buttons;
    for (std::size_t i = 0; i < c.tabOrders.size(); ++i) {
      buttons.push_back(std::make_unique<TIWButton>(nullptr));
      buttons.back()->SetName("c" + std::to_string(i));
      buttons.back()->SetTabOrder(c.tabOrders[i]);
      buttons.back()->SetParent(&region);
    }
    std::vector<std::string> names;
    for (const TIWControl* b : TabOrdered(region.Controls())) names.push_back(b->Name());
    EXPECT_EQ(names, c.expected);
    // Rendered in that order, and never with a tabindex of its own.
    TIWRenderContext ctx(nullptr);
    std::string html = Render(region, ctx);
    EXPECT_EQ(IdsInOrder(html, c.expected), c.expected);
    EXPECT_EQ(html.find("tabindex"), std::string::npos);
  }
}

// A radio group without a caption is named by its hint; with one, by the caption only.
TEST(LabelTest, ARadioGroupWithoutACaptionIsNamedByItsHint) {
  TComponent owner(nullptr);
  auto* group = new TIWRadioGroup(&owner);
  group->SetName("rgKind");
  group->SetHint("Policy type");
  {
    TIWRenderContext ctx(nullptr);
    const std::string html = Render(*group, ctx);
    EXPECT_NE(html.find(" role=\"radiogroup\" aria-label=\"Policy type\">"), std::string::npos)
        << html;
  }
  auto* caption = new TIWLabel(&owner);
  caption->SetName("lbKind");
  caption->SetCaption("Kind");
  caption->SetFocusControl(group);
  TIWRenderContext ctx(nullptr);
  const std::string html = Render(*group, ctx);
  EXPECT_NE(html.find(" role=\"radiogroup\" aria-labelledby=\"lbKind\">"), std::string::npos)
      << html;
  EXPECT_EQ(html.find("aria-label="), std::string::npos);
}

TEST(LabelTest, ACaptionNamesItsFocusControl) {
  TComponent owner(nullptr);
  auto* edit = new TIWEdit(&owner);
  edit->SetName("edName");
  auto* caption = new TIWLabel(&owner);
  caption->SetName("lbName");
  caption->SetCaption("Name");
  caption->SetFocusControl(edit);
  auto* tree = new TIWTreeView(&owner);
  tree->SetName("tvItems");
  auto* treeCaption = new TIWLabel(&owner);
  treeCaption->SetName("lbItems");
  treeCaption->SetFocusControl(tree);
  auto* check = new TIWCheckBox(&owner);
  check->SetName("cbFlag");
  auto* checkCaption = new TIWLabel(&owner);
  checkCaption->SetName("lbFlag");
  checkCaption->SetFocusControl(check);
  {
    TIWRenderContext ctx(nullptr);
    // An input is named by a <label for>; a tree, which has no input, by aria-labelledby.
    std::string label = Render(*caption, ctx);
    EXPECT_EQ(label.rfind("<label id=\"lbName\" class=\"iw-label\"", 0), 0u) << label;
    EXPECT_NE(label.find(" for=\"edName\">Name</label>"), std::string::npos) << label;
    EXPECT_EQ(Render(*treeCaption, ctx).rfind("<span id=\"lbItems\"", 0), 0u);
    EXPECT_NE(Render(*tree, ctx).find(" role=\"tree\" aria-labelledby=\"lbItems\""),
              std::string::npos);
    EXPECT_NE(Render(*checkCaption, ctx).find(" for=\"cbFlag_box\""), std::string::npos);
  }
  {
    // A hidden caption names nothing, and a caption of a hidden control is plain text.
    treeCaption->SetVisible(false);
    edit->SetVisible(false);
    TIWRenderContext ctx(nullptr);
    EXPECT_EQ(Render(*tree, ctx).find("aria-labelledby"), std::string::npos);
    std::string label = Render(*caption, ctx);
    EXPECT_EQ(label.rfind("<span id=\"lbName\"", 0), 0u) << label;
    EXPECT_EQ(label.find("for="), std::string::npos);
  }
  // The reference lets go of a destroyed control.
  delete edit;
  EXPECT_EQ(caption->FocusControl(), nullptr);
  delete tree;
  EXPECT_EQ(treeCaption->FocusControl(), nullptr);
}

TEST(LabelTest, AnAlertLabelIsALiveRegion) {
  TIWLabel label(nullptr);
  label.SetName("lbMessage");
  label.SetAlert(true);
  label.SetCaption("Wrong password");
  TIWRenderContext ctx(nullptr);
  EXPECT_NE(Render(label, ctx).find(" role=\"alert\">Wrong password</span>"), std::string::npos);
}

TEST(ButtonTest, DefaultAndCancelAreMarkedForTheClient) {
  TIWButton ok(nullptr), cancel(nullptr), other(nullptr);
  ok.SetDefault(true);
  cancel.SetCancel(true);
  TIWRenderContext ctx(nullptr);
  EXPECT_NE(Render(ok, ctx).find(" data-iw-default=\"1\">"), std::string::npos);
  EXPECT_NE(Render(cancel, ctx).find(" data-iw-cancel=\"1\">"), std::string::npos);
  std::string plain = Render(other, ctx);
  EXPECT_EQ(plain.find("data-iw-default"), std::string::npos);
  EXPECT_EQ(plain.find("data-iw-cancel"), std::string::npos);
}

// The browser builds the tree's rows (roles, levels, the one Tab stop: e2e/tests/accessibility.mjs)
// from what the data says: the selected item, and each icon with its description as its text.
TEST(TreeAccessibilityTest, TheDataMarksTheSelectedItemAndDescribesTheIcons) {
  SetImageDescription("/files/test-kind.gif", "Folder");
  TIWTreeView tree(nullptr);
  tree.SetName("tv");
  TIWTreeViewItem* top = tree.Add(nullptr);
  top->SetCaption("Top");
  top->SetImages("/files/test-kind.gif");
  TIWTreeViewItem* leaf = tree.Add(top);
  leaf->SetCaption("Leaf");
  leaf->SetLeafImage("/files/test-undescribed.gif");
  tree.Add(nullptr)->SetCaption("Second");
  struct Shown {
    std::string Name, Caption, Image, Alt;
    int Level;
    bool Selected;
    bool operator==(const Shown&) const = default;
  };
  const auto shown = [&] {
    TIWRenderContext ctx(nullptr);
    std::vector<Shown> out;
    for (const TIWTreeRow& r : TreeRowsIn(Render(tree, ctx), "tv"))
      out.push_back({r.Name, r.Caption, r.Image, r.Alt, r.Level, r.Selected});
    return out;
  };
  const auto described = [](bool leafSelected) {
    return std::vector<Shown>{{"tv0", "Top", "/files/test-kind.gif", "Folder", 0, false},
                              {"tv1", "Leaf", "/files/test-undescribed.gif", "", 1, leafSelected},
                              {"tv2", "Second", "", "", 0, false}};
  };
  EXPECT_TRUE(shown() == described(false));
  tree.SetSelected(leaf);
  EXPECT_TRUE(shown() == described(true));
  {
    TIWRenderContext ctx(nullptr);
    const std::string html = Render(tree, ctx);
    EXPECT_EQ(html.find("tabindex"), std::string::npos);  // the browser's to give
    EXPECT_NE(html.find(" role=\"tree\""), std::string::npos);
  }
  tree.SetEnabled(false);
  {
    TIWRenderContext ctx(nullptr);
    EXPECT_NE(Render(tree, ctx).find(" aria-disabled=\"true\""), std::string::npos);
  }
  SetImageDescription("/files/test-kind.gif", "");
  EXPECT_EQ(ImageDescription("/files/test-kind.gif"), "");
}

class PageAccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterGalleryFiles();  // the gallery's icon and its description
    server.SetLogSink([](const std::string&) {});
    server.SetMainFormFactory([] { return new TGalleryForm(nullptr); });
    driver.Start();
  }
  TIWServerController server;
  TIWTestDriver driver{server};
};

TEST_F(PageAccessibilityTest, ThePageIsAMainLandmarkHeadedByItsTitle) {
  const std::string& html = driver.Html();
  EXPECT_EQ(html.rfind("<main id=\"IWForm\" class=\"iw-form\"", 0), 0u) << html.substr(0, 80);
  EXPECT_NE(html.find("<h1 id=\"IWTitle\" class=\"iw-title\" tabindex=\"-1\">Gallery</h1>"),
            std::string::npos);
  EXPECT_EQ(html.substr(html.size() - 7), "</main>");
  // A handler's error is the page message, announced as an alert.
  driver.Click("btFail");
  EXPECT_NE(driver.Html().find("<div id=\"IWMessage\" class=\"iw-message\" role=\"alert\">"
                               "Something went wrong</div>"),
            std::string::npos);
}

TEST_F(PageAccessibilityTest, NoPositiveTabIndexAndNoFocusableWrapper) {
  std::string html = driver.Html();
  std::regex tabindex("tabindex=\"([^\"]*)\"");
  int count = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), tabindex);
       it != std::sregex_iterator(); ++it, ++count) {
    SCOPED_TRACE((*it)[0].str());
    EXPECT_TRUE((*it)[1] == "0" || (*it)[1] == "-1");
  }
  // The heading and two tabs (active 0, other -1); the tree's one stop is given by the browser,
  // which builds its rows (e2e/tests/accessibility.mjs counts it).
  EXPECT_EQ(count, 3);
  EXPECT_NE(
      html.find("<span id=\"cbFlag\" class=\"iw-checkbox\" style=\"position:absolute;left:8px;"
                "top:80px;width:120px;height:21px;\" data-iw-value=\"check\"><input "
                "type=\"checkbox\" id=\"cbFlag_box\"><label for=\"cbFlag_box\">Flag</label>"),
      std::string::npos)
      << html;
  // The gallery's captions name their fields.
  EXPECT_NE(html.find("<label id=\"lbName\""), std::string::npos);
  EXPECT_NE(html.find(" for=\"edName\">Name</label>"), std::string::npos);
  EXPECT_NE(html.find(" for=\"edDBPassword\">Password</label>"), std::string::npos);
}

TEST_F(PageAccessibilityTest, TabsHaveTheirRolesAndTheSelectedTab) {
  auto tabs = [this] {
    const std::string& html = driver.Html();
    std::size_t from = html.find("class=\"iw-tabbar\"");
    return html.substr(from, html.find("</div>", from) - from);
  };
  EXPECT_NE(tabs().find("role=\"tablist\""), std::string::npos);
  EXPECT_NE(
      tabs().find("class=\"iw-tab iw-tab-active\" role=\"tab\" aria-selected=\"true\" "
                  "tabindex=\"0\" aria-controls=\"pgFirst\" data-page=\"0\" id=\"pgFirst_tab\""),
      std::string::npos)
      << tabs();
  EXPECT_NE(tabs().find("class=\"iw-tab\" role=\"tab\" aria-selected=\"false\" tabindex=\"-1\" "
                        "aria-controls=\"pgSecond\" data-page=\"1\" id=\"pgSecond_tab\""),
            std::string::npos);
  EXPECT_NE(driver.Html().find("id=\"pgSecond\" class=\"iw-tabpage\" role=\"tabpanel\" "
                               "aria-labelledby=\"pgSecond_tab\" data-page=\"1\""),
            std::string::npos);
  // The hidden page has neither a tab nor a panel.
  EXPECT_EQ(driver.Html().find("pgHidden"), std::string::npos);
  driver.SelectTab("tcMain", 1);
  driver.Click("btInSecond");
  EXPECT_NE(tabs().find("role=\"tab\" aria-selected=\"true\" tabindex=\"0\" "
                        "aria-controls=\"pgSecond\""),
            std::string::npos);
}

TEST_F(PageAccessibilityTest, TheSelectedItemIsMarkedInTheTreesData) {
  driver.ClickItem("tvItems", "tvItems4");
  ASSERT_FALSE(driver.Refused());
  EXPECT_NE(driver.Html().find("<div id=\"tvItems\" class=\"iw-tree\""), std::string::npos);
  EXPECT_NE(driver.Html().find(" role=\"tree\""), std::string::npos);
  std::vector<std::string> selected;
  for (const TIWTreeRow& r : driver.TreeRows("tvItems")) {
    if (r.Selected) selected.push_back(r.Name);
    if (r.Name == "tvItems4") {
      EXPECT_EQ(r.Level, 1);
    }
    if (r.Name == "tvItems3") {
      EXPECT_TRUE(r.HasChildren);
      EXPECT_TRUE(r.Expanded);
      EXPECT_EQ(r.Level, 0);
      EXPECT_EQ(r.Caption, "Tools");
      EXPECT_EQ(r.Image, "/files/gallery.gif");
      EXPECT_EQ(r.Alt, "Group");
    }
  }
  EXPECT_EQ(selected, std::vector<std::string>{"tvItems4"});
}

}  // namespace
