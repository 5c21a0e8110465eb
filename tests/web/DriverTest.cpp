// SPDX-License-Identifier: Apache-2.0
// The gallery through the in-process driver: events, values, forms, messages.
#include <gtest/gtest.h>

#include "tests/web/Gallery.h"
#include "tests/web/GalleryTest.h"
#include <kalvo/platform/web/TestDriver.h>

namespace {

using DriverTest = TGalleryTest;

TEST_F(DriverTest, FirstRenderShowsTheMainFormWithItsControlsById) {
  ASSERT_NE(Gallery(), nullptr);
  EXPECT_EQ(driver.Title(), "Gallery");
  for (const char* id :
       {"id=\"btAdd\"", "id=\"tvItems\"", "id=\"tcMain\"", "id=\"rgChoice\"", "id=\"edDBName\""}) {
    SCOPED_TRACE(id);
    EXPECT_NE(driver.Html().find(id), std::string::npos);
  }
  // The tree's items are its data, by the ids the browser gives their rows.
  const std::vector<TIWTreeRow> rows = driver.TreeRows("tvItems");
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows.front().Name, "tvItems0");
  EXPECT_EQ(rows.back().Name, "tvItems5");
  // Invisible controls are not sent at all; a disabled one carries the attribute.
  EXPECT_EQ(driver.Html().find("btInHiddenRegion"), std::string::npos);
  EXPECT_EQ(driver.Html().find("btInHiddenPage"), std::string::npos);
  EXPECT_NE(driver.Html().find("id=\"btAdd\" class=\"iw-button\""), std::string::npos);
  EXPECT_NE(driver.Html().find("disabled data-iw-events=\"click\">Add</button>"),
            std::string::npos);
  EXPECT_EQ(Gallery()->Calls["GalleryFormRender"], 1);
}

TEST_F(DriverTest, KeyUpEnablesAButtonThatThenAddsAnItem) {
  driver.KeyUp("edName", "Pear <b>");
  EXPECT_FALSE(driver.Refused());
  EXPECT_TRUE(Gallery()->btAdd->Enabled());
  EXPECT_EQ(Gallery()->edName->Text(), "Pear <b>");
  driver.SetValue("edName", "Pear <b>");
  driver.Click("btAdd");
  EXPECT_FALSE(driver.Refused());
  TIWTreeView* tv = Gallery()->tvItems;
  ASSERT_EQ(tv->Count(), 7);
  EXPECT_EQ(tv->Items(6)->Caption(), "Pear &lt;b&gt;");
  EXPECT_EQ(Gallery()->lbStatus->Caption(), "Added Pear <b>");
  EXPECT_EQ(driver.TreeRows("tvItems").back().Caption, "Pear &lt;b&gt;");
}

TEST_F(DriverTest, TreeItemClickHighlightsAndSelects) {
  driver.ClickItem("tvItems", 1);
  driver.ClickItem("tvItems", "tvItems4");
  TIWTreeView* tv = Gallery()->tvItems;
  EXPECT_EQ(tv->Items(1)->Caption(), "Fruit 1");
  EXPECT_EQ(tv->Items(1)->Font()->Color(), clBlue);
  EXPECT_EQ(tv->Items(4)->Caption(), "<span style=\"background-color:blue\">Tools 1</span>");
  EXPECT_EQ(tv->Items(4)->Font()->Color(), clWhite);
  EXPECT_EQ(tv->SelectedName(), "tvItems4");
  EXPECT_EQ(Gallery()->SelectedIndex, 4);
  EXPECT_TRUE(Gallery()->btRemove->Enabled());
  driver.Click("btRemove");
  EXPECT_EQ(tv->Count(), 5);
  EXPECT_EQ(tv->Selected(), nullptr);
  EXPECT_EQ(Gallery()->lbStatus->Caption(), "Removed Tools 1");
}

TEST_F(DriverTest, TabSwitchIsReportedWithTheNextEvent) {
  driver.SelectTab("tcMain", 1);
  driver.Click("btInSecond");
  EXPECT_FALSE(driver.Refused());
  EXPECT_EQ(Gallery()->tcMain->ActivePage(), 1);
  EXPECT_EQ(Gallery()->Calls["btCountClick:btInSecond"], 1);
  EXPECT_NE(
      driver.Html().find("class=\"iw-tabpage\" role=\"tabpanel\" aria-labelledby=\"pgSecond_tab\" "
                         "data-page=\"1\" style=\"top:24px;left:0px;\">"),
      std::string::npos);
}

TEST_F(DriverTest, DataAwareControlsWriteIntoTheRecord) {
  EXPECT_NE(driver.Html().find("value=\"Ada\""), std::string::npos);
  driver.SetValue("edDBName", "Grace");
  driver.SetValue("edDBPassword", "");
  driver.SetValue("cbDBActive", true);
  driver.SetValue("cbDBEnabled", true);
  driver.Click("btPost");
  ASSERT_FALSE(driver.Refused());
  TMemDataSet* ds = Gallery()->People;
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Grace");
  EXPECT_EQ(ds->FieldByName("Password")->AsString(), "stored-secret");
  EXPECT_TRUE(ds->FieldByName("Active")->AsBoolean());
  EXPECT_EQ(ds->FieldByName("Enabled")->AsString(), "yes");
  EXPECT_EQ(Gallery()->lbRecord->Caption(), "Name=Grace; Active=True; Enabled=yes");

  driver.SetValue("edDBPassword", "new-secret");
  driver.SetValue("cbDBEnabled", false);
  driver.Click("btPost");
  EXPECT_EQ(ds->FieldByName("Password")->AsString(), "new-secret");
  EXPECT_EQ(ds->FieldByName("Enabled")->AsString(), "no");
  EXPECT_EQ(driver.Html().find("new-secret"), std::string::npos);
}

TEST_F(DriverTest, ASecondFormIsShownAndReleasedBack) {
  long long page = driver.Page();
  driver.Click("btShowSecond");
  ASSERT_NE(driver.ActiveForm<TGallerySecondForm>(), nullptr);
  EXPECT_EQ(driver.Title(), "Second");
  EXPECT_GT(driver.Page(), page);
  EXPECT_EQ(driver.Application()->FormStack().size(), 2u);
  driver.Click("btBack");
  EXPECT_FALSE(driver.Refused());
  ASSERT_NE(Gallery(), nullptr);
  EXPECT_EQ(driver.Application()->Forms().size(), 1u);
  EXPECT_EQ(driver.Title(), "Gallery");
}

TEST_F(DriverTest, AHandlerExceptionIsShownOnThePageAndTheSessionGoesOn) {
  driver.Click("btFail");
  EXPECT_EQ(driver.LastStatus(), 200);
  EXPECT_EQ(driver.PageMessage(), "Something went wrong");
  EXPECT_NE(driver.Html().find("<div id=\"IWMessage\" class=\"iw-message\" role=\"alert\">"
                               "Something went wrong</div>"),
            std::string::npos);
  EXPECT_NE(std::find(log.begin(), log.end(), "error in a handler: Something went wrong"),
            log.end());
  driver.Click("btAlert");
  EXPECT_EQ(driver.PageMessage(), "");
  EXPECT_EQ(driver.Alerts(), std::vector<std::string>{"Hello from the server"});
}

TEST_F(DriverTest, RadioGroupValueArrivesWithItsClick) {
  driver.SetValue("rgChoice", 1);
  driver.Click("rgChoice");
  EXPECT_EQ(Gallery()->rgChoice->ItemIndex(), 1);
  EXPECT_EQ(Gallery()->lbStatus->Caption(), "Choice 1");
}

TEST_F(DriverTest, RotatingTheSessionIdChangesCookieAndToken) {
  std::string id = driver.SessionId(), csrf = driver.CsrfToken();
  driver.Click("btRotate");
  EXPECT_NE(driver.SessionId(), id);
  EXPECT_NE(driver.CsrfToken(), csrf);
  EXPECT_EQ(driver.SessionId().size(), 64u);
  EXPECT_EQ(server.Session(id), nullptr);
  driver.Click("btAlert");
  EXPECT_EQ(driver.Alerts(), std::vector<std::string>{"Hello from the server"});
}

TEST_F(DriverTest, FormsAreReachableByNameThroughTheTypeInformation) {
  TIWAppForm* f = Gallery();
  EXPECT_TRUE(IsPublishedProp(f->FindControl("rgChoice"), "RawText"));
  EXPECT_TRUE(IsPublishedProp(f->FindControl("edDBName"), "ReadOnly"));
  EXPECT_EQ(GetPropValue(f->FindControl("btAdd"), "Enabled"), "False");
  EXPECT_EQ(GetPropValue(Gallery()->lbTitle->Font(), "Style"), "[fsBold]");
  SetBoolProp(f->FindControl("btAdd"), "Visible", false);
  EXPECT_FALSE(Gallery()->btAdd->Visible());
}

TEST_F(DriverTest, AWordWrappedLabelBreaksIntoLines) {
  TIWLabel* label = Gallery()->lbStatus;
  label->SetCaption("a caption long enough to need a second line");
  for (bool wrap : {false, true}) {
    SCOPED_TRACE(wrap);
    SetBoolProp(label, "WordWrap", wrap);
    std::string html = driver.Render();
    std::size_t at = html.find("id=\"lbStatus\"");
    ASSERT_NE(at, std::string::npos);
    std::size_t end = html.find('>', at);
    EXPECT_EQ(html.substr(at, end - at).find("white-space:normal;") != std::string::npos, wrap)
        << html.substr(at, end - at);
  }
}

}  // namespace
