// The tree view's flat item list, item names and the selection that never outlives its item.
#include <gtest/gtest.h>

#include "platform/web/RenderContext.h"
#include "platform/web/TreeView.h"

namespace {

class TreeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.SetName("tv");
    a = tree.Add(nullptr);  // tv0
    a1 = tree.Add(a);       // tv1
    b = tree.Add(nullptr);  // tv2
    a1x = tree.Add(a1);     // tv3
    a2 = tree.Add(a);       // tv4
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> n;
    for (int i = 0; i < tree.Count(); ++i) n.push_back(tree.Items(i)->Name());
    return n;
  }
  TIWTreeView tree{nullptr};
  TIWTreeViewItem *a, *a1, *b, *a1x, *a2;
};

TEST_F(TreeViewTest, ItemsStayInOrderOfAddingWithIndexAndParent) {
  EXPECT_EQ(Names(), (std::vector<std::string>{"tv0", "tv1", "tv2", "tv3", "tv4"}));
  EXPECT_EQ(a2->Index(), 4);
  EXPECT_EQ(a1x->Parent(), a1);
  EXPECT_EQ(b->Parent(), nullptr);
  EXPECT_TRUE(a->HasChildren());
  EXPECT_FALSE(b->HasChildren());
  EXPECT_THROW(tree.Items(5), EListError);
}

TEST_F(TreeViewTest, DeleteTakesTheDescendantsAndKeepsTheOtherNames) {
  tree.Delete(1);  // a1 and a1x
  EXPECT_EQ(Names(), (std::vector<std::string>{"tv0", "tv2", "tv4"}));
  EXPECT_EQ(a2->Index(), 2);
  EXPECT_EQ(tree.Add(nullptr)->Name(), "tv5");
  tree.Clear();
  EXPECT_EQ(tree.Count(), 0);
  EXPECT_EQ(tree.Add(nullptr)->Name(), "tv0");
}

TEST_F(TreeViewTest, SelectionIsDroppedWithItsItem) {
  struct Case {
    const char* what;
    std::function<void()> change;
    bool kept;
  } cases[] = {
      {"delete another item", [&] { tree.Delete(2); }, true},
      {"delete the parent", [&] { tree.Delete(0); }, false},
      {"clear", [&] { tree.Clear(); }, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    tree.Clear();
    SetUp();
    tree.SetSelected(a1x);
    EXPECT_EQ(tree.SelectedName(), "tv3");
    c.change();
    EXPECT_EQ(tree.Selected(), c.kept ? a1x : nullptr);
    EXPECT_EQ(tree.SelectedName(), c.kept ? "tv3" : "");
  }
}

TEST_F(TreeViewTest, ItemsOfAnotherTreeAreRefused) {
  TIWTreeView other(nullptr);
  other.SetName("other");
  TIWTreeViewItem* foreign = other.Add(nullptr);
  EXPECT_THROW(tree.Add(foreign), EListError);
  EXPECT_THROW(tree.SetSelected(foreign), EListError);
  EXPECT_EQ(tree.IndexOf(foreign), -1);
}

// The markup of every item shape: expanded and collapsed parents with their images, leaves with
// and without an image, a font, escaped images and names, a caption that is its own markup.
TEST(TreeViewRenderTest, ItemsRenderTheirShapeImagesAndFont) {
  TIWTreeView tree(nullptr);
  tree.SetName("tv");
  tree.SetItemIndent(20);
  TIWTreeViewItem* open = tree.Add(nullptr);
  open->SetCaption("Open");
  open->SetImages("/files/a.gif");
  TIWTreeViewItem* leaf1 = tree.Add(open);
  leaf1->SetCaption("<b>one</b>");
  leaf1->SetLeafImage("/files/leaf.gif");
  TIWTreeViewItem* leaf2 = tree.Add(open);
  leaf2->SetCaption("two");
  leaf2->SetLeafImage("/files/other \"leaf\".gif");
  leaf2->Font()->SetColor(clWhite);
  TIWTreeViewItem* shut = tree.Add(nullptr);
  shut->SetCaption("Shut");
  shut->SetExpanded(false);
  shut->SetCollapsedImage("/files/c.gif");
  shut->SetExpandedImage("/files/e.gif");
  TIWTreeViewItem* inner = tree.Add(shut);
  inner->SetCaption("inner");
  inner->SetName("x&y");
  tree.Add(nullptr)->SetCaption("bare");
  EXPECT_EQ(leaf2->LeafImage(), "/files/other \"leaf\".gif");
  EXPECT_EQ(shut->CollapsedImage(), "/files/c.gif");
  EXPECT_EQ(inner->LeafImage(), "");
  TIWRenderContext ctx(nullptr);
  std::string out;
  tree.Render(ctx, out);
  EXPECT_EQ(
      out,
      "<div id=\"tv\" class=\"iw-tree\" "
      "style=\"position:absolute;left:0px;top:0px;overflow:auto;box-sizing:border-box;\" "
      "role=\"tree\"><ul class=\"iw-tree-list iw-tree-root\" role=\"none\"><li "
      "class=\"iw-tree-node\" "
      "role=\"none\"><span class=\"iw-tree-toggle\" aria-hidden=\"true\" "
      "data-img-expanded=\"/files/a.gif\" "
      "data-img-collapsed=\"/files/a.gif\"></span><a class=\"iw-tree-item\" role=\"treeitem\" "
      "aria-expanded=\"true\" tabindex=\"0\" aria-level=\"1\" id=\"tv0\" data-iw-item=\"tv0\">"
      "<img class=\"iw-tree-img\" width=\"16\" height=\"16\" alt=\"\" src=\"/files/a.gif\">"
      "Open</a><ul class=\"iw-tree-list\" role=\"group\" style=\"padding-left:20px\"><li "
      "class=\"iw-tree-node\" role=\"none\"><span class=\"iw-tree-spacer\"></span><a "
      "class=\"iw-tree-item\" "
      "role=\"treeitem\" aria-level=\"2\" id=\"tv1\" data-iw-item=\"tv1\"><img "
      "class=\"iw-tree-img\" "
      "width=\"16\" height=\"16\" alt=\"\" src=\"/files/leaf.gif\"><b>one</b></a></li><li "
      "class=\"iw-tree-node\" role=\"none\"><span class=\"iw-tree-spacer\"></span><a "
      "class=\"iw-tree-item\" "
      "role=\"treeitem\" aria-level=\"2\" id=\"tv2\" data-iw-item=\"tv2\" style=\"color:#FFFFFF;\">"
      "<img class=\"iw-tree-img\" width=\"16\" height=\"16\" alt=\"\" src=\"/files/other "
      "&quot;leaf&quot;.gif\">two</a></li></ul></li><li class=\"iw-tree-node iw-collapsed\" "
      "role=\"none\"><span class=\"iw-tree-toggle\" aria-hidden=\"true\" "
      "data-img-expanded=\"/files/e.gif\" "
      "data-img-collapsed=\"/files/c.gif\"></span><a class=\"iw-tree-item\" role=\"treeitem\" "
      "aria-expanded=\"false\" aria-level=\"1\" id=\"tv3\" data-iw-item=\"tv3\"><img "
      "class=\"iw-tree-img\" "
      "width=\"16\" height=\"16\" alt=\"\" src=\"/files/c.gif\">Shut</a><ul class=\"iw-tree-list\" "
      "role=\"group\" style=\"padding-left:20px\"><li class=\"iw-tree-node\" role=\"none\">"
      "<span class=\"iw-tree-spacer\"></span><a class=\"iw-tree-item\" role=\"treeitem\" "
      "aria-level=\"2\" id=\"x&amp;y\" data-iw-item=\"x&amp;y\">inner</a></li></ul></li>"
      "<li class=\"iw-tree-node\" role=\"none\"><span class=\"iw-tree-spacer\"></span><a "
      "class=\"iw-tree-item\" role=\"treeitem\" aria-level=\"1\" id=\"tv5\" data-iw-item=\"tv5\">"
      "bare</a></li></ul></div>");
}

// The browser keeps expand states per item id only while no item was removed: the tree tells it
// which generation of ids it renders.
TEST_F(TreeViewTest, RemovingItemsStartsANewGenerationOfIds) {
  auto rendered = [&] {
    TIWRenderContext ctx(nullptr);
    std::string out;
    tree.Render(ctx, out);
    const std::size_t at = out.find(" data-iw-gen=\"");
    if (at == std::string::npos) return std::string("none");
    return out.substr(at + 14, out.find('"', at + 14) - at - 14);
  };
  EXPECT_EQ(rendered(), "none");
  tree.Add(nullptr);  // adding keeps every id's item
  EXPECT_EQ(rendered(), "none");
  tree.Delete(a1->Index());
  EXPECT_EQ(rendered(), "1");
  tree.Clear();
  tree.Add(nullptr);
  EXPECT_EQ(rendered(), "2");
}

}  // namespace
