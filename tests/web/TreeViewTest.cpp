// The tree view's flat item list, item names and the selection that never outlives its item.
#include <gtest/gtest.h>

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

}  // namespace
