// SPDX-License-Identifier: Apache-2.0
// The administration page's answers carry only what changed: a click on a tree item sends the
// items whose highlight moved and the buttons whose state changed; a grant adds one item, a
// revoke deletes one (trees sent as data, as the browser builds their rows).
#include "tests/admin/ActionsFixture.h"
#include <kalvo/platform/web/server/RenderContext.h>

using nlohmann::json;
using Strings = std::vector<std::string>;

namespace {

class AdminPartialAnswerTest : public AdminActionsTest {
 protected:
  void SetUp() override {
    Model.User("A");
    Model.User("B");
    Model.Grant("A", "p1");
    Model.Grant("B", "p1");
    Model.Perm("p1");
    Model.Perm("p2");
    Open();
  }
  // The ops of the answer, each "op id", and the items ops by tree.
  static Strings Kinds(const json& answer) {
    Strings out;
    for (const auto& op : answer["ops"])
      out.push_back(op.value("op", "") + " " + op.value("id", ""));
    return out;
  }
  static const json& Items(const json& answer, const std::string& tree) {
    for (const auto& op : answer["ops"])
      if (op.value("op", "") == "items" && op.value("id", "") == tree) return op;
    static const json none = json::object();
    ADD_FAILURE() << "no items op for " << tree << " in " << answer.dump();
    return none;
  }
  static Strings Names(const json& op, const char* member) {
    Strings out;
    for (const auto& v : op.value(member, json::array())) {
      if (v.is_string())
        out.push_back(v.get<std::string>());
      else if (v.size() == 2)
        out.push_back(v[0].get<std::string>() + ">" + v[1][0].get<std::string>());
      else
        out.push_back(v[0].get<std::string>());
    }
    return out;
  }
};

TEST_F(AdminPartialAnswerTest, ATreeItemClickSendsTheTwoHighlightsAndTheButtonsThatChanged) {
  Driver.ClickItem("tvUsers", 0);                 // A
  const json a = Driver.ClickItem("tvUsers", 2);  // B
  const json& op = Items(a, "tvUsers");
  EXPECT_EQ(Names(op, "set"), (Strings{"tvUsers0", "tvUsers2"}));
  EXPECT_FALSE(op.contains("full") || op.contains("add") || op.contains("del"));
  // Nothing else but buttons: the trees' shells and the form stay as they are.
  for (const std::string& kind : Kinds(a)) {
    SCOPED_TRACE(kind);
    EXPECT_TRUE(kind == "items tvUsers" || kind.rfind("replace bt", 0) == 0);
  }
  EXPECT_LT(Driver.LastAnswer().dump().size(), 4096u);
  // The same item again: its highlight is set again, nothing else.
  const json b = Driver.ClickItem("tvUsers", 2);
  EXPECT_EQ(Kinds(b), (Strings{"items tvUsers"}));
  EXPECT_EQ(Names(Items(b, "tvUsers"), "set"), (Strings{"tvUsers2"}));
}

TEST_F(AdminPartialAnswerTest, AGrantAddsOneItemAndARevokeDeletesOne) {
  Driver.ClickItem("tvUsers", 1);        // A's p1
  Driver.ClickItem("tvPermissions", 1);  // p2
  json a = Driver.Click("btAddPermisson");
  ASSERT_FALSE(Driver.Refused());
  const json& add = Items(a, "tvUsers");
  EXPECT_EQ(Names(add, "add"), (Strings{"tvUsers0>tvUsers4"}));
  EXPECT_FALSE(add.contains("full") || add.contains("del"));
  EXPECT_LT(Driver.LastAnswer().dump().size(), 4096u);

  Driver.ClickItem("tvUsers", 4);  // the new grant
  const unsigned generation = Page()->tvUsers->Generation();
  a = Driver.Click("btRemovePermission");
  ASSERT_FALSE(Driver.Refused());
  const json& del = Items(a, "tvUsers");
  EXPECT_EQ(Names(del, "del"), Strings{"tvUsers4"});
  EXPECT_FALSE(del.contains("full") || del.contains("add"));
  EXPECT_EQ(del["gen"], generation + 1);
}

}  // namespace
