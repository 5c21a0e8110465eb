// SPDX-License-Identifier: Apache-2.0
// A tree filter state: what stays shown as texts and the tree's items change, including the
// empty texts it skips without visiting the items.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <kalvo/admin/internal/TreeFilter.h>
#include <kalvo/admin/internal/TreeItems.h>
#include <kalvo/platform/web/TreeView.h>

using kalvo::admin::BuildItem;
using kalvo::admin::TTreeFilterState;
using Strings = std::vector<std::string>;

namespace {

Strings Shown(const TIWTreeView& tree) {
  Strings out;
  for (int i = 0; i < tree.Count(); ++i)
    if (!tree.Items(i)->FilteredOut()) out.push_back(kalvo::admin::PlainCaption(tree.Items(i)));
  return out;
}

}  // namespace

TEST(TreeFilterStateTest, EveryItemIsShownAfterAnEmptyTextWhateverCameBefore) {
  TIWTreeView tree(nullptr);
  tree.SetName("t");
  TTreeFilterState state;
  const auto build = [&](const Strings& names) {
    tree.Clear();
    for (const std::string& n : names) BuildItem(&tree, nullptr, n, "", false);
  };
  build({"alpha", "beta"});
  const struct {
    const char* Step;
    std::function<void()> Change;
    const char* Text;
    Strings Shown;
  } steps[] = {
      {"first, empty", [] {}, "", {"alpha", "beta"}},
      {"narrowed", [] {}, "ALP", {"alpha"}},
      {"an item added under the filter",
       [&] { BuildItem(&tree, nullptr, "gamma", "", false); },
       "alp",
       {"alpha"}},
      {"cleared", [] {}, "", {"alpha", "beta", "gamma"}},
      {"rebuilt, still empty",
       [&] {
         build({"delta", "alpha"});
       },
       "",
       {"delta", "alpha"}},
      {"an item added, still empty",
       [&] { BuildItem(&tree, nullptr, "epsilon", "", false); },
       "",
       {"delta", "alpha", "epsilon"}},
      {"nothing matches", [] {}, "zz", {}},
      {"rebuilt under the filter",
       [&] {
         build({"zz top", "omega"});
       },
       "zz",
       {"zz top"}},
      {"an item deleted, then empty", [&] { tree.Delete(0); }, "", {"omega"}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Step);
    s.Change();
    state.Apply(&tree, s.Text);
    EXPECT_EQ(Shown(tree), s.Shown);
  }
}
