// SPDX-License-Identifier: Apache-2.0
// The tree view's flat item list, item names and the selection that never outlives its item.
#include <gtest/gtest.h>

#include <kalvo/platform/web/ImageText.h>
#include <kalvo/platform/web/TestDriver.h>
#include <kalvo/platform/web/TreeView.h>
#include <kalvo/platform/web/server/RenderContext.h>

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
  // The images in the order first given, each once; every record names all three of its own.
  EXPECT_EQ(
      out,
      "<div id=\"tv\" class=\"iw-tree\" "
      "style=\"position:absolute;left:0px;top:0px;overflow:auto;box-sizing:border-box;\" "
      "role=\"tree\"><script type=\"application/json\" class=\"iw-tree-data\">"
      "{\"gen\":0,\"indent\":20,\"img\":[[\"/files/a.gif\",\"\"],[\"/files/leaf.gif\",\"\"],"
      "[\"/files/other \\\"leaf\\\".gif\",\"\"],[\"/files/c.gif\",\"\"],[\"/files/e.gif\",\"\"]],"
      "\"items\":[[\"tv0\",0,\"Open\",\"\",0,0,0,1],"
      "[\"tv1\",1,\"\\u003cb>one\\u003c/b>\",\"\",1,-1,-1,1],"
      "[\"tv2\",1,\"two\",\"color:#FFFFFF;\",2,-1,-1,1],"
      "[\"tv3\",0,\"Shut\",\"\",-1,4,3,0],"
      "[\"x&y\",1,\"inner\",\"\",-1,-1,-1,1],"
      "[\"tv5\",0,\"bare\",\"\",-1,-1,-1,1]]}</script></div>");
  // What the browser shows of it.
  const std::vector<TIWTreeRow> rows = TreeRowsIn(out, "tv");
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].Image, "/files/a.gif");
  EXPECT_TRUE(rows[0].HasChildren);
  EXPECT_EQ(rows[2].Image, "/files/other \"leaf\".gif");
  EXPECT_EQ(rows[3].Image, "/files/c.gif");  // collapsed
  EXPECT_FALSE(rows[3].Expanded);
  EXPECT_EQ(rows[4].Name, "x&y");
  EXPECT_EQ(rows[4].Image, "");
  EXPECT_EQ(rows[5].Level, 0);
}

// Captions are HTML as given, and the data block stays one script whatever they hold: no "<"
// leaves it as such, quotes, backslashes and control characters are JSON escapes.
TEST(TreeViewRenderTest, TheDataBlockHoldsAnyCaptionAndDescription) {
  SetImageDescription("/files/test-quoted.gif", "A \"quoted\" </script> icon");
  TIWTreeView tree(nullptr);
  tree.SetName("tv");
  const std::string captions[] = {
      "</script><script>alert(1)</script>", "say \"hi\" \\ now", "tab\there\nline\x01",
      "<!-- not a comment", "caf\xC3\xA9 &amp; <span style=\"background-color:blue\">x</span>"};
  for (const std::string& c : captions) {
    TIWTreeViewItem* item = tree.Add(nullptr);
    item->SetCaption(c);
    item->SetLeafImage("/files/test-quoted.gif");
  }
  TIWRenderContext ctx(nullptr);
  std::string out;
  tree.Render(ctx, out);
  const std::string open = "<script type=\"application/json\" class=\"iw-tree-data\">";
  const std::size_t body = out.find(open) + open.size();
  const std::size_t end = out.size() - std::string("</script></div>").size();
  ASSERT_EQ(out.compare(end, std::string::npos, "</script></div>"), 0);
  EXPECT_EQ(out.find('<', body), end) << out;
  EXPECT_NE(out.find("\"say \\\"hi\\\" \\\\ now\""), std::string::npos);
  EXPECT_NE(out.find("\"tab\\u0009here\\u000aline\\u0001\""), std::string::npos);
  const std::vector<TIWTreeRow> rows = TreeRowsIn(out, "tv");
  ASSERT_EQ(rows.size(), std::size(captions));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(captions[i]);
    EXPECT_EQ(rows[i].Caption, captions[i]);
    EXPECT_EQ(rows[i].Alt, "A \"quoted\" </script> icon");
  }
  SetImageDescription("/files/test-quoted.gif", "");
}

// Filtered-out items are not sent, nor is anything under them; levels follow what is sent, the
// selected item is flagged, and the indent is the tree's (none without AutoIndent).
TEST(TreeViewRenderTest, TheDataBlockHasTheShownItemsWithLevelsAndTheSelection) {
  TIWTreeView tree(nullptr);
  tree.SetName("t");
  TIWTreeViewItem* top = tree.Add(nullptr);   // t0
  TIWTreeViewItem* gone = tree.Add(top);      // t1, filtered out
  tree.Add(gone);                             // t2, under it
  TIWTreeViewItem* kept = tree.Add(top);      // t3
  TIWTreeViewItem* deep = tree.Add(kept);     // t4
  tree.Add(nullptr)->SetFilteredOut(true);    // t5
  TIWTreeViewItem* last = tree.Add(nullptr);  // t6
  TIWTreeViewItem* late = tree.Add(top);      // t7: added last, shown among top's children
  gone->SetFilteredOut(true);
  deep->SetExpanded(false);
  tree.SetSelected(deep);
  tree.SetAutoIndent(false);
  (void)last;
  (void)late;
  TIWRenderContext ctx(nullptr);
  std::string out;
  tree.Render(ctx, out);
  EXPECT_NE(
      out.find("{\"gen\":0,\"indent\":0,\"img\":[],\"items\":[[\"t0\",0,\"\",\"\",-1,-1,-1,1],"
               "[\"t3\",1,\"\",\"\",-1,-1,-1,1],[\"t4\",2,\"\",\"\",-1,-1,-1,2],"
               "[\"t7\",1,\"\",\"\",-1,-1,-1,1],[\"t6\",0,\"\",\"\",-1,-1,-1,1]]}"),
      std::string::npos)
      << out;
  std::vector<std::string> names;
  for (const TIWTreeRow& r : TreeRowsIn(out, "t")) names.push_back(r.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"t0", "t3", "t4", "t7", "t6"}));
  // A deletion counts the generation up in the data as on the element.
  tree.Delete(tree.IndexOf(kept));
  out.clear();
  tree.Render(ctx, out);
  EXPECT_NE(out.find(" data-iw-gen=\"1\"><script"), std::string::npos);
  EXPECT_NE(out.find("{\"gen\":1,"), std::string::npos);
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

namespace {

// The size hint reserves the page's room once: it covers what a tree renders, without reserving
// many times that.
TEST(TreeViewRenderTest, TheSizeHintCoversTheRenderedTree) {
  for (bool fonts : {false, true}) {
    SCOPED_TRACE(fonts ? "with fonts" : "without fonts");
    TIWTreeView tree(nullptr);
    tree.SetName("tvUsers");
    TIWTreeViewItem* parent = nullptr;
    for (int i = 0; i < 2000; ++i) {
      TIWTreeViewItem* item = tree.Add(i % 6 == 0 ? nullptr : parent);
      if (i % 6 == 0) parent = item;
      item->SetCaption("user" + std::to_string(i));
      item->SetImages(i % 6 == 0 ? "/files/user.gif" : "/files/permission.gif");
      if (fonts) item->Font()->SetColor(clBlue);
    }
    const std::size_t hint = tree.RenderSizeHint();
    TIWRenderContext ctx(nullptr);
    std::string out;
    tree.Render(ctx, out);
    EXPECT_GE(hint, out.size());
    EXPECT_LE(hint, 2 * out.size());
  }
}

}  // namespace

namespace {

// The pieces an answer's `items` op is made of, on their own: one record at the level the caller
// gives (the tree's selection and the item's state in its flags), and the image table.
TEST(TreeViewRenderTest, ARecordAndTheImageTableAlone) {
  SetImageDescription("/files/test-piece.gif", "Piece");
  TIWTreeView tree(nullptr);
  tree.SetName("tv");
  TIWTreeViewItem* top = tree.Add(nullptr);
  top->SetImages("/files/test-piece.gif");
  TIWTreeViewItem* item = tree.Add(top);
  item->SetCaption("<i>x</i>");
  item->SetLeafImage("/files/other.gif");
  item->SetExpanded(false);
  item->Font()->SetStyle(TFontStyles{fsBold});
  std::string out = "[";
  tree.AppendItemRecord(out, *item, 3);
  EXPECT_EQ(out, "[[\"tv1\",3,\"\\u003ci>x\\u003c/i>\",\"font-weight:bold;\",1,-1,-1,0]");
  tree.SetSelected(item);
  item->SetExpanded(true);
  out.clear();
  tree.AppendItemRecord(out, *item, 1);
  EXPECT_EQ(out, "[\"tv1\",1,\"\\u003ci>x\\u003c/i>\",\"font-weight:bold;\",1,-1,-1,3]");
  out.clear();
  tree.AppendImageTable(out);
  EXPECT_EQ(out, "[[\"/files/test-piece.gif\",\"Piece\"],[\"/files/other.gif\",\"\"]]");
  // Clear empties the table: indexes start again.
  tree.Clear();
  tree.Add(nullptr)->SetLeafImage("/files/other.gif");
  out.clear();
  tree.AppendImageTable(out);
  EXPECT_EQ(out, "[[\"/files/other.gif\",\"\"]]");
  out.clear();
  tree.AppendItemRecord(out, *tree.Items(0), 0);
  EXPECT_EQ(out, "[\"tv0\",0,\"\",\"\",0,-1,-1,1]");
  SetImageDescription("/files/test-piece.gif", "");
}

}  // namespace
