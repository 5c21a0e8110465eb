// SPDX-License-Identifier: Apache-2.0
// Answers that carry only what changed: one control replaced with its unchanged children kept,
// tree items as ops on the tree's data, the whole form when nothing was sent of it, the replay
// of a repeated event, and the driver's page view that applies the ops and checks them.
#include <gtest/gtest.h>

#include "tests/web/Gallery.h"
#include "tests/web/GalleryTest.h"
#include <kalvo/platform/web/PageView.h>
#include <kalvo/platform/web/TestDriver.h>
#include <kalvo/platform/web/TreeView.h>
#include <kalvo/platform/web/server/EventGate.h>
#include <kalvo/platform/web/server/RenderContext.h>

using nlohmann::json;

namespace {

// The ops of an answer by kind, in order, as "kind id" ("alert" without an id).
std::vector<std::string> Kinds(const json& answer) {
  std::vector<std::string> out;
  for (const auto& op : answer["ops"]) {
    std::string s = op.value("op", "");
    if (op.contains("id")) s += " " + op["id"].get<std::string>();
    out.push_back(s);
  }
  return out;
}

const json& Op(const json& answer, const std::string& kind, const std::string& id) {
  for (const auto& op : answer["ops"])
    if (op.value("op", "") == kind && op.value("id", "") == id) return op;
  static const json none;
  ADD_FAILURE() << "no " << kind << " op for " << id << " in " << answer.dump();
  return none;
}

using Strings = std::vector<std::string>;

// Names in del, set and add of an items op.
Strings Names(const json& op, const char* member) {
  Strings out;
  for (const auto& v : op.value(member, json::array())) {
    if (v.is_string()) out.push_back(v.get<std::string>());
    if (v.is_array() && v[0].is_string()) out.push_back(v[0].get<std::string>());
    if (v.is_array() && v.size() == 2 && v[1].is_array())
      out.back() = v[0].get<std::string>() + ">" + v[1][0].get<std::string>();
  }
  return out;
}

class PartialAnswerTest : public TGalleryTest {
 protected:
  // Changes the form as a handler would, then sends an event that changes nothing itself.
  json ChangeAndAnswer(const std::function<void(TGalleryForm*)>& change) {
    driver.Run([&] { change(Gallery()); });
    return driver.Click("btAlert");
  }
};

class PartialDataTest : public PartialAnswerTest {};

TEST_F(PartialAnswerTest, AnEventThatChangesNothingAnswersNoReplace) {
  const json a = driver.Click("btAlert");
  EXPECT_EQ(Kinds(a), (Strings{"alert"}));
}

TEST_F(PartialAnswerTest, AButtonEnabledReplacesThatButtonOnly) {
  const json a = ChangeAndAnswer([](TGalleryForm* f) { f->btDisabled->SetEnabled(true); });
  EXPECT_EQ(Kinds(a), (Strings{"replace btDisabled", "alert"}));
  const std::string html = Op(a, "replace", "btDisabled")["html"];
  EXPECT_EQ(html.rfind("<button type=\"button\" id=\"btDisabled\"", 0), 0u) << html;
  EXPECT_EQ(html.find(" disabled"), std::string::npos) << html;
  EXPECT_LT(a.dump().size(), 1000u);
}

TEST_F(PartialAnswerTest, AContainerWhoseAttributeChangedKeepsItsUnchangedChildren) {
  const json a = ChangeAndAnswer([](TGalleryForm* f) { f->rgnHeader->SetColor(clRed); });
  EXPECT_EQ(Kinds(a), (Strings{"replace rgnHeader", "alert"}));
  const std::string html = Op(a, "replace", "rgnHeader")["html"];
  EXPECT_NE(html.find("background-color:#FF0000"), std::string::npos) << html;
  EXPECT_NE(html.find("<iw-keep data-id=\"imgLogo\"></iw-keep>"), std::string::npos) << html;
  EXPECT_NE(html.find("<iw-keep data-id=\"lbTitle\"></iw-keep>"), std::string::npos) << html;
}

TEST_F(PartialAnswerTest, AChangedChildInsideAKeptParentIsReplacedOnItsOwn) {
  // Both change: the region is replaced, the changed label in it inlined, the other one kept.
  const json a = ChangeAndAnswer([](TGalleryForm* f) {
    f->rgnHeader->SetColor(clRed);
    f->lbTitle->SetCaption("Renamed");
  });
  EXPECT_EQ(Kinds(a), (Strings{"replace rgnHeader", "alert"}));
  const std::string html = Op(a, "replace", "rgnHeader")["html"];
  EXPECT_NE(html.find("Renamed"), std::string::npos) << html;
  EXPECT_NE(html.find("<iw-keep data-id=\"imgLogo\"></iw-keep>"), std::string::npos) << html;
  // Only the label: the region is sent as kept (not at all).
  const json b = ChangeAndAnswer([](TGalleryForm* f) { f->lbTitle->SetCaption("Again"); });
  EXPECT_EQ(Kinds(b), (Strings{"replace lbTitle", "alert"}));
}

TEST_F(PartialAnswerTest, ATabSwitchReplacesTheTabControlAndKeepsThePagesControls) {
  driver.SelectTab("tcMain", 1);
  const json a = driver.Click("btInSecond");
  EXPECT_EQ(Kinds(a), (Strings{"replace lbStatus", "replace tcMain"}));
  const std::string html = Op(a, "replace", "tcMain")["html"];
  for (const char* kept : {"rgChoice", "cbFlag", "btInSecond"}) {
    SCOPED_TRACE(kept);
    EXPECT_NE(html.find("<iw-keep data-id=\"" + std::string(kept) + "\"></iw-keep>"),
              std::string::npos)
        << html;
  }
}

TEST_F(PartialAnswerTest, AVisibilityFlipReplacesTheParentWithTheOthersKept) {
  struct Case {
    bool renderInvisible;
  };
  for (const Case c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.renderInvisible ? "invisible controls sent hidden" : "left out");
    driver.Run([&] { Gallery()->SetRenderInvisibleControls(c.renderInvisible); });
    driver.Render();
    // A top-level control: its parent is the form, replaced whole with its title.
    json a = ChangeAndAnswer([](TGalleryForm* f) { f->rgnHidden->SetVisible(true); });
    EXPECT_EQ(Kinds(a), (Strings{"title", "replace IWForm", "alert"}));
    std::string html = Op(a, "replace", "IWForm")["html"];
    EXPECT_NE(html.find("<iw-keep data-id=\"btAdd\"></iw-keep>"), std::string::npos);
    // Sent hidden before, the region itself is the same: only its wrapper went.
    EXPECT_EQ(html.find("<iw-keep data-id=\"rgnHidden\"></iw-keep>") != std::string::npos,
              c.renderInvisible);
    EXPECT_NE(driver.Html().find("id=\"btInHiddenRegion\""), std::string::npos);
    // A control inside the region: the region alone.
    a = ChangeAndAnswer([](TGalleryForm* f) { f->btInHiddenRegion->SetVisible(false); });
    EXPECT_EQ(Kinds(a), (Strings{"replace rgnHidden", "alert"})) << a.dump();
    EXPECT_EQ(driver.Html().find("id=\"btInHiddenRegion\"") != std::string::npos,
              c.renderInvisible);
    a = ChangeAndAnswer([](TGalleryForm* f) {
      f->btInHiddenRegion->SetVisible(true);
      f->rgnHidden->SetVisible(false);
    });
    EXPECT_EQ(Kinds(a), (Strings{"title", "replace IWForm", "alert"}));
  }
}

TEST_F(PartialAnswerTest, AValueAHandlerChangedGoesBackEvenWhereItsMarkupDidNotChange) {
  bool clear = true;
  driver.Run([&] {
    Gallery()->btNoHandler->SetOnClick([this, &clear](TObject*) {
      if (clear) Gallery()->edName->SetText("");
    });
  });
  driver.Render();  // the button now has a handler: the page shows it
  // Emptied by the handler: the markup is what was sent before, the browser shows "x".
  driver.SetValue("edName", "x");
  EXPECT_EQ(Kinds(driver.Click("btNoHandler")), Strings{"replace edName"});
  EXPECT_NE(driver.Html().find("id=\"edName\" class=\"iw-edit\""), std::string::npos);
  // Kept: sent once (its markup changed), then no more while it stays.
  clear = false;
  for (const Strings& ops : {Strings{"replace edName"}, Strings{}}) {
    driver.SetValue("edName", "kept");
    EXPECT_EQ(Kinds(driver.Click("btNoHandler")), ops);
  }
  // A password is never sent back: every answer empties it, as a fresh page would.
  driver.Run([&] { Gallery()->edName->SetPasswordPrompt(true); });
  driver.Render();
  for (const char* typed : {"secret", "secret"}) {
    driver.SetValue("edName", typed);
    EXPECT_EQ(Kinds(driver.Click("btNoHandler")), Strings{"replace edName"});
  }
  driver.SetValue("edName", "");
  EXPECT_EQ(Kinds(driver.Click("btNoHandler")), Strings{});
}

TEST_F(PartialAnswerTest, APasswordThatKeepsItsTextGoesBackOnlyWhenAHandlerChangesIt) {
  bool clear = false;
  driver.Run([&] {
    Gallery()->edName->SetPasswordPrompt(true);
    Gallery()->edName->SetKeepsTypedText(true);
    Gallery()->btNoHandler->SetOnClick([this, &clear](TObject*) {
      if (clear) Gallery()->edName->SetText("");
    });
  });
  driver.Render();
  for (const char* typed : {"secret", "secret", "another"}) {
    SCOPED_TRACE(typed);
    driver.SetValue("edName", typed);
    EXPECT_EQ(Kinds(driver.Click("btNoHandler")), Strings{});
  }
  clear = true;
  driver.SetValue("edName", "secret");
  EXPECT_EQ(Kinds(driver.Click("btNoHandler")), Strings{"replace edName"});
  EXPECT_NE(driver.Html().find("id=\"edName\" class=\"iw-edit\" "), std::string::npos);
}

TEST_F(PartialAnswerTest, TheWholeFormGoesAfterAPageChangeAndAfterAReload) {
  json a = driver.Click("btShowSecond");
  EXPECT_EQ(Kinds(a), (Strings{"title", "replace IWForm"}));
  EXPECT_EQ(Op(a, "replace", "IWForm")["html"].get<std::string>().find("iw-keep"),
            std::string::npos);
  // Another page, then back: the form's old baseline belongs to another generation.
  driver.Run([&] { driver.ActiveForm()->Release(); });
  a = driver.Click("btAlert");
  EXPECT_EQ(Kinds(a), (Strings{"reload"}));  // the browser's page was closed under it
  a = driver.Click("btAlert");
  EXPECT_EQ(Kinds(a), (Strings{"alert"}));
}

TEST_F(PartialAnswerTest, ARepeatedSequenceReplaysTheAnswerWithoutRunningTheHandler) {
  const std::string body = driver.NextEventBody("btAlert", "click").dump();
  driver.SetCheckAnswers(false);
  const TWebResponse first = driver.PostRaw(body);
  const TWebResponse again = driver.PostRaw(body);
  EXPECT_EQ(again.Status, 200);
  EXPECT_EQ(again.Body, first.Body);
  EXPECT_EQ(Gallery()->Calls["btAlertClick"], 1);
}

TEST_F(PartialAnswerTest, ALargeAnswerIsNotKeptAndItsRepeatAnswersAReload) {
  driver.Run([&] {
    for (int i = 0; i < 3000; ++i)
      Gallery()->tvItems->Add(nullptr)->SetCaption("an item " + std::to_string(i));
  });
  const std::string body = driver.NextEventBody("btAlert", "click").dump();
  const TWebResponse first = driver.PostRaw(body);
  ASSERT_GT(first.Body.size(), TIWGate::kMaxReplayBytes);
  const TWebResponse again = driver.PostRaw(body);
  EXPECT_EQ(json::parse(again.Body)["ops"], json::array({json{{"op", "reload"}}}));
  EXPECT_EQ(Gallery()->Calls["btAlertClick"], 1);
  EXPECT_NE(
      std::find(log.begin(), log.end(),
                "repeated sequence " + std::to_string(driver.Seq()) + ": its answer was not kept"),
      log.end());
  // The driver followed the reload: its page is the fresh one, and the next event is partial.
  EXPECT_NE(driver.Html().find("an item 2999"), std::string::npos);
  EXPECT_EQ(Kinds(driver.Click("btAlert")), (Strings{"alert"}));
}

TEST_F(PartialDataTest, TreeItemClicksSendTheItemsWhoseLookChanged) {
  json a = driver.ClickItem("tvItems", 1);
  EXPECT_EQ(Kinds(a), (Strings{"replace btRemove", "replace lbStatus", "items tvItems"}));
  const json& first = Op(a, "items", "tvItems");
  EXPECT_EQ(Names(first, "set"), (Strings{"tvItems1"}));
  EXPECT_FALSE(first.contains("full"));
  a = driver.ClickItem("tvItems", 4);
  EXPECT_EQ(Kinds(a), (Strings{"replace lbStatus", "items tvItems"}));
  const json& second = Op(a, "items", "tvItems");
  EXPECT_EQ(Names(second, "set"), (Strings{"tvItems1", "tvItems4"}));
  // The record: name, level, caption, css, images, flags (2: selected, 1: expanded).
  const json& rec = second["set"][1];
  EXPECT_EQ(rec[1], 1);
  EXPECT_EQ(rec[2], "<span style=\"background-color:blue\">Tools 1</span>");
  EXPECT_EQ(rec[3], "color:#FFFFFF;");
  EXPECT_EQ(rec[7], 3);
  EXPECT_EQ(second["set"][0][7], 1);
}

TEST_F(PartialDataTest, AddAndDeleteAreOneOpEach) {
  driver.SetValue("edName", "Pear");
  driver.KeyUp("edName", "Pear");
  driver.SetValue("edName", "Pear");
  json a = driver.Click("btAdd");
  const json& add = Op(a, "items", "tvItems");
  EXPECT_EQ(Names(add, "add"), (Strings{">tvItems6"}));
  EXPECT_FALSE(add.contains("set") || add.contains("del") || add.contains("full"));
  EXPECT_EQ(add["add"][0][1][2], "Pear");
  // A child of an item: added under its parent.
  a = ChangeAndAnswer(
      [](TGalleryForm* f) { f->tvItems->Add(f->tvItems->Items(0))->SetCaption("x"); });
  EXPECT_EQ(Names(Op(a, "items", "tvItems"), "add"), (Strings{"tvItems0>tvItems7"}));
  driver.ClickItem("tvItems", 0);
  a = driver.Click("btRemove");
  const json& del = Op(a, "items", "tvItems");
  // The group goes with its children; the generation moves with it.
  EXPECT_EQ(Names(del, "del"), (Strings{"tvItems0"}));
  EXPECT_FALSE(del.contains("set") || del.contains("add") || del.contains("full"));
  EXPECT_EQ(del["gen"], 1);
  EXPECT_NE(driver.Html().find("data-iw-gen=\"1\""), std::string::npos);
}

TEST_F(PartialDataTest, ClearAFilterOrManyChangesSendTheWholeData) {
  struct Case {
    const char* what;
    std::function<void(TIWTreeView*)> change;
  };
  const Case cases[] = {
      {"clear and refill",
       [](TIWTreeView* t) {
         t->Clear();
         t->Add(nullptr)->SetCaption("only");
       }},
      {"filter", [](TIWTreeView* t) { t->Items(0)->SetFilteredOut(true); }},
      {"indent", [](TIWTreeView* t) { t->SetItemIndent(20); }},
      {"many",
       [](TIWTreeView* t) {
         for (int i = 0; i < 100; ++i) t->Add(nullptr)->SetCaption("n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const json a = ChangeAndAnswer([&](TGalleryForm* f) { c.change(f->tvItems); });
    const json& op = Op(a, "items", "tvItems");
    ASSERT_TRUE(op.contains("full")) << op.dump();
    EXPECT_EQ(op["full"]["items"].size(),
              Gallery()->tvItems->Count() - (Gallery()->tvItems->Items(0)->FilteredOut() ? 1 : 0));
  }
}

TEST_F(PartialDataTest, AnItemRenamedAfterItWasSentSendsTheWholeData) {
  const json a = ChangeAndAnswer([](TGalleryForm* f) { f->tvItems->Items(2)->SetName("renamed"); });
  EXPECT_TRUE(Op(a, "items", "tvItems").contains("full"));
  EXPECT_NE(driver.Html().find("\"renamed\""), std::string::npos);
}

TEST_F(PartialDataTest, ATreeWhoseShellChangedIsReplacedWithItsData) {
  const json a = ChangeAndAnswer([](TGalleryForm* f) {
    f->tvItems->SetEnabled(false);
    f->tvItems->Items(1)->SetCaption("changed");
  });
  EXPECT_EQ(Kinds(a), (Strings{"replace tvItems", "alert"}));
  const std::string html = Op(a, "replace", "tvItems")["html"];
  EXPECT_NE(html.find("class=\"iw-tree-data\">{\"gen\":0,"), std::string::npos) << html;
  EXPECT_NE(html.find("changed"), std::string::npos);
}

// The names of a tree's logged items, "+" before an added one.
Strings Logged(const TIWTreeView& tree) {
  Strings out;
  for (const TIWTreeViewItem* it : tree.LoggedItems())
    out.push_back((it->LogState() == TIWTreeViewItem::kLogAdded ? "+" : "") + it->Name());
  return out;
}

TEST(TreeChangeLogTest, LogsWhatChangedSinceSentAndNothingWhileAWholeCopyIsDue) {
  TIWServerController server;
  TIWTestDriver driver{server};
  server.SetMainFormFactory([] { return new TGalleryForm(nullptr); });
  driver.Start();
  driver.Run([&] {
    TIWTreeView tree(nullptr);
    tree.SetName("t");
    // Made and filled, nothing sent yet: a whole copy is due and no item is logged.
    for (int i = 0; i < 4; ++i) tree.Add(i == 3 ? tree.Items(0) : nullptr)->SetCaption("c");
    EXPECT_TRUE(tree.ItemsChangedWhole());
    EXPECT_TRUE(tree.ItemsChanged());
    EXPECT_EQ(Logged(tree), Strings{});
    tree.ItemsSent();
    EXPECT_FALSE(tree.ItemsChanged());
    // Setting what an item already shows is no change; a change is logged once.
    tree.Items(1)->SetCaption("c");
    tree.Items(1)->SetExpanded(true);
    tree.Items(1)->SetImages("");
    EXPECT_FALSE(tree.ItemsChanged());
    tree.Items(1)->SetCaption("d");
    tree.Items(1)->SetCaption("e");
    tree.Items(2)->Font();  // handed out for writing
    tree.SetSelected(tree.Items(0));
    tree.SetSelected(tree.Items(1));
    tree.Add(nullptr);
    EXPECT_EQ(Logged(tree), (Strings{"t1", "t2", "t0", "+t4"}));
    // A deleted item the browser has goes by name; one it never saw just goes, and so do the
    // logged items under a deleted one.
    tree.Delete(4);
    tree.Items(3)->SetCaption("child");
    tree.Delete(0);
    EXPECT_EQ(Logged(tree), (Strings{"t1", "t2"}));
    EXPECT_EQ(tree.DeletedNames(), Strings{"t0"});
    EXPECT_FALSE(tree.ItemsChangedWhole());
    // A filter change, a renamed item and Clear need the whole copy (Clear with items logged:
    // the log lets go of them before they go).
    tree.ItemsSent();
    tree.Items(1)->SetCaption("logged");
    tree.Add(tree.Items(1));
    tree.Clear();
    EXPECT_EQ(Logged(tree), Strings{});
    EXPECT_TRUE(tree.ItemsChangedWhole());
    for (int i = 0; i < 3; ++i) tree.Add(nullptr);
    for (const auto& whole : std::vector<std::function<void()>>{
             [&] { tree.Items(0)->SetFilteredOut(true); }, [&] { tree.Items(0)->SetName("other"); },
             [&] { tree.Clear(); }}) {
      tree.ItemsSent();
      whole();
      EXPECT_TRUE(tree.ItemsChangedWhole());
      EXPECT_EQ(Logged(tree), Strings{});
      EXPECT_EQ(tree.DeletedNames(), Strings{});
    }
  });
}

TEST(PageViewTest, ReplaceMovesKeptElementsAndItemsOpsApplyToTheData) {
  std::string view =
      "<main id=\"IWForm\"><div id=\"r\" class=\"a\"><span id=\"s\">old <b>s</b></span>"
      "<div id=\"t\"><script type=\"application/json\" class=\"iw-tree-data\">"
      "{\"gen\":0,\"indent\":16,\"img\":[],\"items\":[[\"t0\",0,\"a\",\"\",-1,-1,-1,1],"
      "[\"t1\",1,\"b\",\"\",-1,-1,-1,1],[\"t2\",0,\"c\",\"\",-1,-1,-1,1]]}</script></div>"
      "</div><input id=\"e\"></main>";
  IWViewReplace(view, "r",
                "<div id=\"r\" class=\"b\"><iw-keep data-id=\"s\"></iw-keep>"
                "<iw-keep data-id=\"t\"></iw-keep></div>");
  EXPECT_NE(view.find("<div id=\"r\" class=\"b\"><span id=\"s\">old <b>s</b></span><div id=\"t\">"),
            std::string::npos)
      << view;
  IWViewReplace(view, "e", "<input id=\"e\" value=\"x\">");
  EXPECT_NE(view.find("<input id=\"e\" value=\"x\"></main>"), std::string::npos) << view;
  IWViewItems(view, json::parse(R"({"op":"items","id":"t","gen":1,"del":["t0"],
      "set":[["t2",5,"C","",-1,-1,-1,3]],"add":[["t2",["t3",0,"d","",-1,-1,-1,1]],["",["t4",0,"e","",-1,-1,-1,1]]]})"));
  EXPECT_NE(
      view.find("<div id=\"t\" data-iw-gen=\"1\"><script type=\"application/json\" "
                "class=\"iw-tree-data\">{\"gen\":1,\"indent\":16,\"img\":[],\"items\":[[\"t2\","
                "0,\"C\",\"\",-1,-1,-1,3],[\"t3\",1,\"d\",\"\",-1,-1,-1,1],[\"t4\",0,\"e\""),
      std::string::npos)
      << view;
  // What the browser could not apply is an error naming it.
  EXPECT_THROW(IWViewReplace(view, "nope", "<b></b>"), Exception);
  EXPECT_THROW(IWViewReplace(view, "r", "<div id=\"r\"><iw-keep data-id=\"gone\"></iw-keep></div>"),
               Exception);
  EXPECT_THROW(IWViewItems(view, json::parse(R"({"op":"items","id":"t","set":[["t9",0,"",
      "",-1,-1,-1,0]]})")),
               Exception);
}

TEST(PageViewTest, TheDifferenceNamesWhereAPageAndAFreshRenderingPart) {
  const std::string data = "<script type=\"application/json\" class=\"iw-tree-data\">";
  EXPECT_EQ(IWViewDifference("<p>a</p>" + data + "{\"a\":1,\"b\":2}</script>",
                             "<p>a</p>" + data + "{\"b\":2, \"a\":1}</script>"),
            "");
  const std::string html = IWViewDifference("<p>one</p>", "<p>two</p>");
  EXPECT_NE(html.find("at offset 3"), std::string::npos) << html;
  EXPECT_NE(html.find("page:  ...<p>one</p>"), std::string::npos) << html;
  const std::string json =
      IWViewDifference(data + "{\"a\":1}</script>", data + "{\"a\":2}</script>");
  EXPECT_NE(json.find("tree data block 0"), std::string::npos) << json;
}

}  // namespace
