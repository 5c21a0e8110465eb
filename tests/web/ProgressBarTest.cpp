// SPDX-License-Identifier: Apache-2.0
// The progress bar: what it tells assistive technology, and that only a bar that polls is asked.
#include <gtest/gtest.h>

#include "tests/web/Gallery.h"
#include <kalvo/platform/web/ProgressBar.h>
#include <kalvo/platform/web/TestDriver.h>

namespace {

class ProgressBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.SetLogSink([](const std::string&) {});
    server.SetMainFormFactory([] { return new TGalleryForm(nullptr); });
    driver.Start();
    driver.Run([&] {
      bar = new TIWProgressBar(driver.ActiveForm());
      bar->SetName("pbTask");
      bar->SetCaption("Copying <files>");
      bar->SetOnPoll([this](TObject*) { ++polls; });
    });
  }
  TIWServerController server;
  TIWTestDriver driver{server};
  TIWProgressBar* bar = nullptr;
  int polls = 0;
};

TEST_F(ProgressBarTest, ItSaysItsRangeAndPositionClampedAndItsName) {
  struct Case {
    long long position, max;
    const char* now;
    const char* high;
    const char* text;
  };
  const Case cases[] = {{0, 100, "0", "100", "0%"},
                        {25, 200, "25", "200", "12%"},
                        {300, 200, "200", "200", "100%"},
                        {-5, 10, "0", "10", "0%"},
                        {3, 0, "0", "0", "0%"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + " of " + std::to_string(c.max));
    bar->SetPosition(c.position);
    bar->SetMax(c.max);
    const std::string html = driver.Render();
    EXPECT_NE(html.find("role=\"progressbar\" aria-valuemin=\"0\" aria-valuemax=\"" +
                        std::string(c.high) + "\" aria-valuenow=\"" + c.now +
                        "\" aria-label=\"Copying &lt;files&gt;\""),
              std::string::npos)
        << html;
    EXPECT_NE(html.find(std::string("Copying &lt;files&gt; ") + c.text + "</span>"),
              std::string::npos);
  }
}

TEST_F(ProgressBarTest, OnlyABarWithAnIntervalIsPolled) {
  std::string html = driver.Render();
  EXPECT_EQ(html.find("data-iw-poll"), std::string::npos);
  driver.Fire("pbTask", "poll");
  EXPECT_TRUE(driver.Refused());
  EXPECT_EQ(polls, 0);

  bar->SetPollInterval(250);
  html = driver.Render();
  EXPECT_NE(html.find("data-iw-events=\"poll\" data-iw-poll=\"250\""), std::string::npos);
  driver.Fire("pbTask", "poll");
  EXPECT_FALSE(driver.Refused());
  EXPECT_EQ(polls, 1);

  // Hidden, it is not asked either (the gate's rule for every control).
  bar->SetVisible(false);
  driver.Render();
  driver.Fire("pbTask", "poll");
  EXPECT_TRUE(driver.Refused());
  EXPECT_EQ(polls, 1);
}

}  // namespace
