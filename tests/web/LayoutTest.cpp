// SPDX-License-Identifier: Apache-2.0
// Where the framework places a form's controls: at their design places, kept at their distances
// to the edges their anchors name as the container grows; and where the form sits in the window.
#include <gtest/gtest.h>

#include "tests/web/Gallery.h"
#include <kalvo/platform/web/TestDriver.h>
#include <kalvo/platform/web/server/RenderContext.h>

namespace {

TEST(AnchorsTest, AnAnchoredEdgeKeepsItsDistanceToTheContainersEdge) {
  struct Case {
    const char* what;
    TAnchors anchors;
    const char* css;
  };
  // A 100 x 50 button at (10, 20) in a 300 x 200 region: 190 px to its right edge, 130 px below.
  const Case cases[] = {
      {"left and top (default)", {akLeft, akTop}, "left:10px;top:20px;width:100px;height:50px;"},
      {"right and bottom grow with the container",
       {akLeft, akTop, akRight, akBottom},
       "left:10px;top:20px;right:190px;bottom:130px;"},
      {"right only moves with the right edge",
       {akTop, akRight},
       "top:20px;right:190px;width:100px;height:50px;"},
      {"bottom only moves with the bottom edge",
       {akLeft, akBottom},
       "left:10px;bottom:130px;width:100px;height:50px;"},
      {"no edge keeps its place", {}, "left:10px;top:20px;width:100px;height:50px;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TIWRegion region(nullptr);
    region.SetWidth(300);
    region.SetHeight(200);
    TIWButton button(nullptr);
    button.SetName("bt");
    button.SetLeft(10);
    button.SetTop(20);
    button.SetWidth(100);
    button.SetHeight(50);
    button.SetAnchors(c.anchors);
    button.SetParent(&region);
    TIWRenderContext ctx(nullptr);
    std::string out;
    button.Render(ctx, out);
    EXPECT_NE(out.find(std::string("style=\"position:absolute;") + c.css), std::string::npos)
        << out;
  }
}

TEST(AnchorsTest, WithoutAContainerSizeAFarEdgeHasNothingToKeepTo) {
  TIWButton button(nullptr);
  button.SetName("bt");
  button.SetLeft(10);
  button.SetTop(20);
  button.SetWidth(100);
  button.SetHeight(50);
  button.SetAnchors({akLeft, akTop, akRight, akBottom});
  TIWRenderContext ctx(nullptr);
  std::string out;
  button.Render(ctx, out);
  EXPECT_NE(out.find("style=\"position:absolute;left:10px;top:20px;width:100px;height:50px;"),
            std::string::npos)
      << out;
}

TEST(AnchorsTest, ATabPagesAreaIsItsTabControlBelowTheTabs) {
  TIWTabControl tabs(nullptr);
  tabs.SetWidth(400);
  tabs.SetHeight(300);
  TIWTabPage page(nullptr);
  page.SetParent(&tabs);
  EXPECT_EQ(page.ClientWidth(), 400);
  EXPECT_EQ(page.ClientHeight(), 300 - 24);
  TIWButton button(nullptr);
  button.SetName("bt");
  button.SetLeft(300);
  button.SetTop(200);
  button.SetWidth(90);
  button.SetHeight(25);
  button.SetAnchors({akRight, akBottom});
  button.SetParent(&page);
  TIWRenderContext ctx(nullptr);
  std::string out;
  button.Render(ctx, out);
  EXPECT_NE(out.find("style=\"position:absolute;right:10px;bottom:51px;width:90px;height:25px;"),
            std::string::npos)
      << out;
}

class FormPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterGalleryFiles();
    server.SetLogSink([](const std::string&) {});
    server.SetMainFormFactory([] { return new TGalleryForm(nullptr); });
    driver.Start();
  }
  TIWServerController server;
  TIWTestDriver driver{server};
};

TEST_F(FormPlaceTest, APositionSaysWhereTheFormSits) {
  struct Case {
    TIWFormPosition position;
    const char* attribute;  // "" for none
    const char* size;
  };
  const Case cases[] = {
      {fpDesigned, "", "width:"},
      {fpCentered, " data-position=\"centered\"", "width:"},
      // A working page grows with the window from its design size.
      {fpFullWindow, " data-position=\"full\"", "min-width:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    TIWAppForm* form = driver.Application()->ActiveForm();
    form->SetPosition(c.position);
    const std::string html = driver.Render();
    const std::size_t main = html.find("<main ");
    ASSERT_NE(main, std::string::npos);
    const std::string open = html.substr(main, html.find('>', main) - main);
    EXPECT_EQ(open.find(" data-position="),
              *c.attribute ? open.find(c.attribute) : std::string::npos)
        << open;
    EXPECT_NE(open.find(std::string("style=\"position:relative;") + c.size +
                        std::to_string(form->Width()) + "px;"),
              std::string::npos)
        << open;
  }
}

}  // namespace
